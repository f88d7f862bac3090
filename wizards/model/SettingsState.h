#pragma once
// The settings wizard's pages as plain values: what each control holds, plus the few facts
// earlier pages decided (the management applied on page 2, whether the selection supports
// differential backups). The dialog copies its controls into a TSettingsState, asks the
// functions of SettingsFlow.h and SettingsConfig.h, and shows the answer; no widget keeps a
// rule of its own. Plain value; a default-made state is a new dialog's.
#include <array>
#include <string>

inline constexpr int kSettingsPageCount = 10;
enum TSettingsPage : int {
  spLogin,
  spVMachines,
  spBackupType,
  spBackupSpecs,
  spOffsiteFull,
  spOffsiteDiffIncr,
  spFormatSpecs,
  spCompression,
  spEncryption,
  spOptions,
};

// The five radio buttons of page 2 (None: none checked).
enum class TBackupManagement { None, FullNoRotation, FullDiffSame, FullDiffOther, FullIncSame, FullIncOther };
// The eight radio buttons of page 6.
enum class TFormatChoice {
  None,
  VMDKSingle,
  VMDKMulti,
  VMDKCompressed,
  VMDK_ESX,
  VHD,
  QCOW2Single,
  QCOW2Compressed,
  QCOW2Encrypted,
};
// The two radio buttons for a full-backups folder that cannot be reached.
enum class TFullFolderAction { None, CreateDiff, Terminate };

// Combo items of the storage panels.
enum TStorageKindItem : int { skiWindowsFolder = 0, skiSFTPFolder = 1 };
enum TAuthTypeItem : int { atiPassword = 0, atiPrivateKey = 1 };

// One offsite storage panel (pages 4 and 5).
struct TStoragePanelState {
  int Kind = skiSFTPFolder;
  std::string Folder;
  std::string Host, Port, User;
  int AuthType = atiPrivateKey;
  std::string KeyFile;
  std::string Pass;
  std::string Fingerprint;
};

struct TSettingsState {
  int Page = spLogin;

  // Page 0. The certificate pin belongs to PinAddr: it is used while the address typed equals it.
  std::string Addr, User, Password;
  std::string InitialPassword;
  std::string PinAddr, Pin;

  // Decided by Next on page 1: the four differential / incremental choices, the differential
  // history and the maximum size follow it.
  bool DiffIncrSupported = true;

  // Page 2. Applied is what the last Next on page 2 applied to the following pages (None: never).
  TBackupManagement Management = TBackupManagement::None;
  TBackupManagement Applied = TBackupManagement::None;
  bool OffsiteBkp = true;

  // Page 3.
  std::string BackupsFolder;
  int HistoryFull = 3;      // "1 full" .. "21 full"
  int HistoryDiff = 4;      // "no differential", "1 differential" .. "21 differential"
  int HistoryMonths = 3;    // "none", "1 month" .. "12 months"
  int HistoryMonthDay = 15; // "none", "1. of month" .. "31. of month"
  std::string MaxDiffSize = "50";
  int MaxDiffSizeUnit = 0;  // "% of full bkp.", "MB", "GB", "TB"
  std::string FullBackupsFolder;
  bool AutoPurgeFBFolder = true;
  TFullFolderAction IfNoFullFolder = TFullFolderAction::CreateDiff;
  // Set by Next on page 3: the differential compression and encryption boxes.
  bool DiffBoxesEnabled = true;

  // Page 4.
  std::string TransportPath;
  std::string TransPathFullCnt = "1";
  TStoragePanelState FullStorage;

  // Page 5.
  TStoragePanelState DiffStorage;
  bool SFTPDiffSameAsFull = false;
  bool DiffLimitSpeed = false;
  std::string DiffLimitSpeedText = "1";
  int DiffLimitUnit = 1;  // OffsiteDiffLimitUnitItems

  // Page 6.
  TFormatChoice Format = TFormatChoice::None;

  // Page 7.
  bool CompressFull = true, CompressDiff = true;
  int LevelFull = 1, LevelDiff = 4;

  // Page 8.
  bool EncryptFull = true, EncryptDiff = true, SameDiffPassAsFull = true;
  std::string FullPassA, FullPassB, DiffPassA, DiffPassB;
  int FullCipher = 0, DiffCipher = 0;  // QCOW2EncryptionChoices

  // Page 9.
  bool PowerOffBefore = false;
  bool QuiescedSnapshot = true;
  bool CreateMountableDiff = true;
  bool OVFFailLogError = false;
  bool LimitSpeed = false;
  std::string LimitSpeedText = "1";
  int LimitUnit = 1;   // TransferLimitUnitNames
  int LimitScope = 0;  // "for Full and ... backup", "only for ... backup"
};

// Items of the combos.
inline constexpr int kHistoryFullItems = 21, kHistoryDiffItems = 22, kHistoryMonthsItems = 13,
                     kHistoryMonthDayItems = 32;
inline constexpr std::array<const char*, 4> MaxDiffSizeUnitItems = {"% of full bkp.", "MB", "GB", "TB"};
inline constexpr std::array<const char*, 5> OffsiteDiffLimitUnitItems = {"kB/s", "MB/s", "GB/s", "kBit/s",
                                                                         "MBit/s"};
inline constexpr std::array<const char*, 2> StorageKindItems = {"Windows folder", "SFTP folder"};
inline constexpr std::array<const char*, 2> AuthTypeItems = {"By password", "By private key"};

// Stands in the password edit for the stored host password, which never enters the edit.
inline constexpr const char* KeepPasswordPlaceholder = "*-*-*-*-*-*-*-*-*";
