#include "wizards/model/SettingsConfig.h"

#include <algorithm>

#include "foundation/TextUtils.h"
#include "records/TransferLimits.h"
#include "storage/disks/DiskEncryptionDesc.h"

const TDiskEncryptionCBArray& QCOW2EncryptionChoices() {
  static const TDiskEncryptionCBArray choices = {{0, "aes256-xts-plain64", "sha512"},
                                                 {1, "aes128-xts-plain64", "sha512"},
                                                 {2, "aes256-cbc-essiv:sha256", "sha512"},
                                                 {3, "aes128-cbc-essiv:sha256", "sha512"},
                                                 {4, "", ""}};
  return choices;
}

std::vector<std::string> QCOW2EncryptionTexts() {
  std::vector<std::string> texts;
  for (const TDiskEncryptionCB& c : QCOW2EncryptionChoices()) {
    TDiskEncryption e;
    e.Cipher = c.Cipher;
    e.Hash = c.Hash;
    texts.push_back(GetDiskEncryptionDesc(bffQCOW2, e, true));
  }
  return texts;
}

int SelectDiskEncryptionCB(const TDiskEncryption& Enc, const TDiskEncryptionCBArray& Choices) {
  for (const TDiskEncryptionCB& c : Choices)
    if (SameTextAscii(c.Cipher, Enc.Cipher) && SameTextAscii(c.Hash, Enc.Hash)) {
      if (c.Cipher.empty() && c.Hash.empty() && Enc.Password.empty()) return -1;
      return c.Index;
    }
  return -1;
}

bool GetDiskEncryptionFromCB(TDiskEncryption& Enc, const TDiskEncryptionCBArray& Choices, int Index) {
  if (Index < 0) return false;
  for (const TDiskEncryptionCB& c : Choices)
    if (c.Index == Index) {
      Enc.Cipher = c.Cipher;
      Enc.Hash = c.Hash;
      return true;
    }
  return false;
}

std::string PinnedThumbprintFor(const TSettingsState& S) {
  return !S.PinAddr.empty() && SameTextAscii(TrimText(S.Addr), TrimText(S.PinAddr)) ? S.Pin : std::string();
}

std::string LoginPassword(const TSettingsState& S) {
  return S.Password == KeepPasswordPlaceholder ? S.InitialPassword : S.Password;
}

namespace {

bool IsHostChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c >= 0x80;
}

bool IsIPv6Char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool ValidPort(const std::string& P) {
  if (P.empty() || P.size() > 5) return false;
  if (!std::all_of(P.begin(), P.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int v = std::stoi(P);
  return v >= 1 && v <= 65535;
}

}  // namespace

bool CheckServerAddress(const std::string& Addr, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // Not trimmed: the address goes into the URL exactly as checked.
  const std::string& a = Addr;
  std::string host, port;
  bool ok = !a.empty();
  if (ok && a.front() == '[') {
    const auto close = a.find(']');
    ok = close != std::string::npos && close > 1;
    if (ok) {
      host = a.substr(1, close - 1);
      ok = std::all_of(host.begin(), host.end(), [](unsigned char c) { return IsIPv6Char(c); }) &&
           host.find(':') != std::string::npos;
      const std::string rest = a.substr(close + 1);
      if (ok && !rest.empty()) ok = rest.front() == ':' && ValidPort(rest.substr(1));
    }
  } else if (ok) {
    const auto colon = a.find(':');
    host = a.substr(0, colon);
    if (colon != std::string::npos) {
      port = a.substr(colon + 1);
      ok = ValidPort(port);
    }
    ok = ok && !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) { return IsHostChar(c); });
  }
  if (!ok)
    ErrorDesc = "Invalid server address \"" + Addr +
                "\".\r\n\r\nEnter a host name, an IPv4 address or an IPv6 address in brackets, optionally "
                "followed by \":\" and a port.";
  return ok;
}

namespace {

int Clamp(int Value, int Items) { return Value < -1 || Value > Items - 1 ? -1 : Value; }

int UnitItemIndex(const char* const* Items, std::size_t Count, const std::string& Name) {
  for (std::size_t i = 0; i < Count; ++i)
    if (SameTextAscii(Items[i], Name)) return static_cast<int>(i);
  return -1;
}

void ResetStorage(TStoragePanelState& P) { P = TStoragePanelState{}; }

void LoadStorage(TStoragePanelState& P, const TStorageSettings& St) {
  if (St.Kind == skWinPath) {
    P.Kind = skiWindowsFolder;
    P.Folder = St.Folder;
  } else if (St.Kind == skSFTP) {
    P.Kind = skiSFTPFolder;
    P.Folder = St.Folder;
    P.Host = St.Host;
    P.Port = St.Port >= 0 ? std::to_string(St.Port) : std::string();
    P.User = St.User;
    P.Pass = St.Pass;
    P.AuthType = St.PrivateKeyFile.empty() ? atiPassword : atiPrivateKey;
    P.KeyFile = St.PrivateKeyFile;
    P.Fingerprint = St.ServerFingerprint;
  }
}

void StoreStorage(const TStoragePanelState& P, TStorageSettings& St) {
  St.Folder = P.Folder;
  if (P.Kind == skiWindowsFolder) {
    St.Kind = skWinPath;
    return;
  }
  St.Kind = skSFTP;
  St.Host = P.Host;
  std::int32_t port = -1;
  St.Port = TryStrToInt(TrimText(P.Port), port) ? port : -1;
  St.User = P.User;
  St.Pass = P.Pass;
  St.PrivateKeyFile = P.AuthType == atiPrivateKey ? P.KeyFile : std::string();
  St.ServerFingerprint = P.Fingerprint;
}

// -1 when the text is no integer.
int IntOrMinus1(const std::string& Text) {
  std::int32_t v = -1;
  return TryStrToInt(TrimText(Text), v) ? v : -1;
}

}  // namespace

void InitFromConfig(TSettingsState& S, TVMSelection& Selection, const TBackupConfig& C) {
  using M = TBackupManagement;
  S.Addr = C.vCenterAddr;
  S.User = C.vCenterUser;
  S.InitialPassword = C.vCenterPass;
  S.Password = C.vCenterPass.empty() ? std::string() : KeepPasswordPlaceholder;
  S.PinAddr = C.vCenterAddr;
  S.Pin = C.vCenterThumbprint;

  S.OffsiteBkp = false;
  S.TransportPath.clear();
  S.TransPathFullCnt = "0";
  ResetStorage(S.FullStorage);
  ResetStorage(S.DiffStorage);
  S.SFTPDiffSameAsFull = false;
  S.DiffLimitSpeed = false;
  S.DiffLimitSpeedText = "1";
  S.DiffLimitUnit = 1;

  S.BackupsFolder = C.BackupsFolder.Original;
  if (C.BackupsRotation) {
    if (!C.FullBackupsFolder.Original.empty()) {
      S.Management = C.IncrementalBkp ? M::FullIncOther : M::FullDiffOther;
      S.FullBackupsFolder = C.FullBackupsFolder.Original;
      S.AutoPurgeFBFolder = C.AutoPurgeFullBackupsFolder;
      S.IfNoFullFolder =
          C.FBFolderNotAvailAct == fbfnaaCreateDiff ? TFullFolderAction::CreateDiff : TFullFolderAction::Terminate;
    } else {
      S.Management = C.IncrementalBkp ? M::FullIncSame : M::FullDiffSame;
      S.FullBackupsFolder.clear();
      S.AutoPurgeFBFolder = true;
      S.IfNoFullFolder = TFullFolderAction::CreateDiff;
    }
    S.HistoryFull = Clamp(C.BR_Full - 1, kHistoryFullItems);
    S.HistoryDiff = Clamp(C.BR_Diff, kHistoryDiffItems);
    S.HistoryMonthDay = Clamp(C.BR_MonthDay, kHistoryMonthDayItems);
    S.HistoryMonths = Clamp(C.BR_Months, kHistoryMonthsItems);
    S.MaxDiffSize = std::to_string(C.MaxDiffSizeValue);
    const std::string unit = TrimText(C.MaxDiffSizeUnit);
    S.MaxDiffSizeUnit = unit == "%" ? 0 : unit == "MB" ? 1 : unit == "GB" ? 2 : unit == "TB" ? 3 : -1;
    if (!C.OffsiteTransportPath.Original.empty()) {
      S.OffsiteBkp = true;
      S.TransportPath = C.OffsiteTransportPath.Original;
      S.TransPathFullCnt = std::to_string(std::clamp(C.OffsiteTransPathFullCnt, 0, 20));
      LoadStorage(S.FullStorage, C.OffsiteFullStorage);
      LoadStorage(S.DiffStorage, C.OffsiteDiffStorage);
      const TStorageSettings &f = C.OffsiteFullStorage, &d = C.OffsiteDiffStorage;
      // Key files compare exactly: on a case-sensitive filesystem another spelling is another key.
      S.SFTPDiffSameAsFull = f.Kind == skSFTP && d.Kind == skSFTP && SameTextAscii(f.Host, d.Host) &&
                             f.PrivateKeyFile == d.PrivateKeyFile &&
                             SameTextAscii(f.ServerFingerprint, d.ServerFingerprint) && f.Port == d.Port &&
                             f.User == d.User && f.Pass == d.Pass;
      if (d.TransferLimitValue > 0) {
        S.DiffLimitSpeed = true;
        S.DiffLimitSpeedText = std::to_string(std::min(d.TransferLimitValue, 100000));
        S.DiffLimitUnit = UnitItemIndex(OffsiteDiffLimitUnitItems.data(), OffsiteDiffLimitUnitItems.size(),
                                        TransferLimitUnitNames[std::min<std::size_t>(d.TransferLimitUnit, 5)]);
      }
    }
  } else {
    S.Management = M::FullNoRotation;
    S.FullBackupsFolder.clear();
    S.AutoPurgeFBFolder = true;
    S.IfNoFullFolder = TFullFolderAction::CreateDiff;
    S.HistoryFull = 3;
    S.HistoryDiff = 4;
    S.HistoryMonthDay = 15;
    S.HistoryMonths = 3;
    S.MaxDiffSize = "50";
    S.MaxDiffSizeUnit = 0;
  }

  const bool compressed = C.FullCompression > 0 || C.DiffCompression > 0;
  switch (C.DiskFileFormat) {
    case bffVMDK:
      S.Format = compressed               ? TFormatChoice::VMDKCompressed
                 : C.LimitFileSizeTo2GB   ? TFormatChoice::VMDKMulti
                                          : TFormatChoice::VMDKSingle;
      break;
    case bffVMDK_ESX: S.Format = TFormatChoice::VMDK_ESX; break;
    case bffVHD: S.Format = TFormatChoice::VHD; break;
    case bffQCOW2:
      S.Format = compressed ? TFormatChoice::QCOW2Compressed
                 : !C.FullDiskEnc.Password.empty() || !C.DiffDiskEnc.Password.empty() ? TFormatChoice::QCOW2Encrypted
                                                                                       : TFormatChoice::QCOW2Single;
      break;
    default: S.Format = TFormatChoice::None; break;
  }

  S.CompressFull = C.FullCompression >= 1;
  S.LevelFull = S.CompressFull ? std::clamp(C.FullCompression, 1, 9) : 1;
  S.CompressDiff = C.DiffCompression >= 1;
  S.LevelDiff = S.CompressDiff ? std::clamp(C.DiffCompression, 1, 9) : 4;

  S.EncryptFull = !C.FullDiskEnc.Password.empty();
  S.FullPassA = S.FullPassB = C.FullDiskEnc.Password;
  S.EncryptDiff = !C.DiffDiskEnc.Password.empty();
  S.DiffPassA = S.DiffPassB = C.DiffDiskEnc.Password;
  if (S.Format == TFormatChoice::QCOW2Encrypted) {
    S.FullCipher = SelectDiskEncryptionCB(C.FullDiskEnc, QCOW2EncryptionChoices());
    S.DiffCipher = SelectDiskEncryptionCB(C.DiffDiskEnc, QCOW2EncryptionChoices());
  } else {
    S.FullCipher = S.DiffCipher = -1;
  }
  S.SameDiffPassAsFull = C.FullDiskEnc.Password == C.DiffDiskEnc.Password &&
                         C.FullDiskEnc.Cipher == C.DiffDiskEnc.Cipher && C.FullDiskEnc.Hash == C.DiffDiskEnc.Hash;

  S.CreateMountableDiff = C.CreateMountableEmptyDisk;
  S.PowerOffBefore = C.PowerOffBeforeBackup;
  S.QuiescedSnapshot = C.QuiescedSnapshots;
  S.OVFFailLogError = C.IfOVFDescRetrievingFail == lmkError;

  if (C.TransferLimitValue < 1) {
    S.LimitSpeed = false;
    S.LimitSpeedText = "1";
    S.LimitUnit = 1;
    S.LimitScope = 0;
  } else {
    S.LimitSpeed = true;
    S.LimitUnit = UnitItemIndex(TransferLimitUnitNames.data(), TransferLimitUnitNames.size(),
                                TransferLimitUnitNames[std::min<std::size_t>(C.TransferLimitUnit, 5)]);
    S.LimitSpeedText = std::to_string(std::min(C.TransferLimitValue, 100000));
    S.LimitScope = C.TransferLimitScope == tlsDiffIncr ? 1 : 0;
  }

  Selection.BackupAllVM = C.BackupAllVM;
  Selection.InitialBackupAllVM = C.BackupAllVM;
  Selection.InitialBackupVM = C.BackupVM;
  Selection.InitialDisabledVM = C.DisabledVM;
}

bool GetConfig(const TSettingsState& S, const TVMSelection& Selection, TBackupConfig& C, std::string& ErrorDesc) {
  ClearBackupConfig(C);
  ErrorDesc.clear();
  auto fail = [&](std::string Text) {
    ErrorDesc = std::move(Text);
    return false;
  };

  C.vCenterAddr = S.Addr;
  C.vCenterUser = S.User;
  C.vCenterPass = LoginPassword(S);
  C.vCenterThumbprint = PinnedThumbprintFor(S);

  C.BackupsRotation = IsRotation(S.Management);
  C.IncrementalBkp = IsIncremental(S.Management);
  C.BackupsFolder.Original = S.BackupsFolder;

  if (C.BackupsRotation) {
    C.BR_Full = std::max(S.HistoryFull + 1, 1);
    C.BR_Diff = std::max(S.HistoryDiff, 0);
    C.BR_Months = S.HistoryMonths;
    C.BR_MonthDay = S.HistoryMonthDay;
    if (C.BR_Months < 1 || C.BR_MonthDay < 1) C.BR_Months = C.BR_MonthDay = 0;

    const std::string sizeText = S.MaxDiffSize;
    C.MaxDiffSizeValue = IntOrMinus1(sizeText);
    // With the size shown a unit must be chosen: a job's "B" or "KB" loads as no unit and must
    // not silently turn into a percentage.
    if (MaxDiffSizeVisible(S) && (S.MaxDiffSizeUnit < 0 || S.MaxDiffSizeUnit > 3))
      return fail("Max differential / incremental backup size unit is not selected");
    C.MaxDiffSizeUnit = S.MaxDiffSizeUnit == 1 ? "MB" : S.MaxDiffSizeUnit == 2 ? "GB" : S.MaxDiffSizeUnit == 3 ? "TB" : "%";
    if (S.MaxDiffSizeUnit > 0) {
      if (C.MaxDiffSizeValue < 1 || C.MaxDiffSizeValue > 9999)
        return fail("Max differential / incremental backup size \"" + sizeText + "\" not in range 1..9999 " +
                    C.MaxDiffSizeUnit);
    } else if (C.MaxDiffSizeValue < 1 || C.MaxDiffSizeValue > 99) {
      return fail("Max differential / incremental backup size \"" + sizeText + "\" not in range 1..99%");
    }

    if (IsOtherLocation(S.Management)) {
      C.FullBackupsFolder.Original = S.FullBackupsFolder;
      C.AutoPurgeFullBackupsFolder = S.AutoPurgeFBFolder;
      C.FBFolderNotAvailAct = S.IfNoFullFolder == TFullFolderAction::CreateDiff ? fbfnaaCreateDiff : fbfnaaError;
    }

    if (S.OffsiteBkp) {
      C.OffsiteTransportPath.Original = S.TransportPath;
      const std::string cnt = TrimText(S.TransPathFullCnt);
      if (cnt.empty()) return fail("\"Other full backups kept in transport medium folder\" not specified.");
      C.OffsiteTransPathFullCnt = IntOrMinus1(cnt);
      if (C.OffsiteTransPathFullCnt < 0)
        return fail("Invalid \"Other full backups kept in transport medium folder\" \"" + cnt + "\".");
      StoreStorage(S.FullStorage, C.OffsiteFullStorage);
      StoreStorage(S.DiffStorage, C.OffsiteDiffStorage);
      if (C.OffsiteFullStorage.Kind == skSFTP && C.OffsiteDiffStorage.Kind == skSFTP && SameAsFullVisible(S) &&
          S.SFTPDiffSameAsFull) {
        TStorageSettings& d = C.OffsiteDiffStorage;
        const TStorageSettings& f = C.OffsiteFullStorage;
        d.Host = f.Host;
        d.Port = f.Port;
        d.User = f.User;
        d.Pass = f.Pass;
        d.PrivateKeyFile = f.PrivateKeyFile;
        d.ServerFingerprint = f.ServerFingerprint;
      }
      C.OffsiteDiffStorage.TransferLimitValue = 0;
      C.OffsiteDiffStorage.TransferLimitUnit = tluMBps;
      if (S.DiffLimitSpeed) {
        const std::string t = TrimText(S.DiffLimitSpeedText);
        if (t.empty()) return fail("Offsite differential / incremental transfer speed limit not specified.");
        C.OffsiteDiffStorage.TransferLimitValue = IntOrMinus1(t);
        if (C.OffsiteDiffStorage.TransferLimitValue < 0)
          return fail("Invalid differential / incremental transfer speed limit \"" + t + "\".");
        if (S.DiffLimitUnit < 0) return fail("Differential / incremental transfer speed limit unit is not selected");
        if (S.DiffLimitUnit >= static_cast<int>(OffsiteDiffLimitUnitItems.size()) ||
            !StrToTransferLimitUnit(OffsiteDiffLimitUnitItems[S.DiffLimitUnit], C.OffsiteDiffStorage.TransferLimitUnit))
          return fail("Differential / incremental transfer speed limit unit is invalid");
      }
    }
  }

  switch (S.Format) {
    case TFormatChoice::VMDKSingle:
    case TFormatChoice::VMDKMulti:
    case TFormatChoice::VMDKCompressed: C.DiskFileFormat = bffVMDK; break;
    case TFormatChoice::VMDK_ESX: C.DiskFileFormat = bffVMDK_ESX; break;
    case TFormatChoice::VHD: C.DiskFileFormat = bffVHD; break;
    case TFormatChoice::QCOW2Single:
    case TFormatChoice::QCOW2Compressed:
    case TFormatChoice::QCOW2Encrypted: C.DiskFileFormat = bffQCOW2; break;
    case TFormatChoice::None: return fail("File format not specified");
  }
  C.LimitFileSizeTo2GB = S.Format == TFormatChoice::VMDKMulti;
  C.FullCompression = C.DiffCompression = 0;
  if (S.Format == TFormatChoice::VMDKCompressed || S.Format == TFormatChoice::QCOW2Compressed) {
    if (S.CompressFull) C.FullCompression = S.LevelFull;
    if (S.CompressDiff && DiffCompressionVisible(S)) C.DiffCompression = S.LevelDiff;
  }

  ClearDiskEncryption(C.FullDiskEnc);
  ClearDiskEncryption(C.DiffDiskEnc);
  if (S.Format == TFormatChoice::QCOW2Encrypted) {
    if (S.EncryptFull) {
      if (!GetDiskEncryptionFromCB(C.FullDiskEnc, QCOW2EncryptionChoices(), S.FullCipher))
        return fail("Encryption algorithm is not selected");
      C.FullDiskEnc.Password = S.FullPassA;
    }
    if (DiffCompressionVisible(S) && S.EncryptDiff) {
      if (S.SameDiffPassAsFull && S.EncryptFull) {
        C.DiffDiskEnc = C.FullDiskEnc;
      } else {
        if (!GetDiskEncryptionFromCB(C.DiffDiskEnc, QCOW2EncryptionChoices(), S.DiffCipher))
          return fail("Encryption algorithm is not selected");
        C.DiffDiskEnc.Password = S.DiffPassA;
      }
    }
  }

  C.CreateMountableEmptyDisk = S.CreateMountableDiff;
  C.PowerOffBeforeBackup = S.PowerOffBefore;
  C.QuiescedSnapshots = S.QuiescedSnapshot;
  C.IfOVFDescRetrievingFail = S.OVFFailLogError ? lmkError : lmkWarning;

  C.TransferLimitScope = tlsAll;
  C.TransferLimitValue = 0;
  C.TransferLimitUnit = tluMBps;
  if (S.LimitSpeed) {
    const std::string t = TrimText(S.LimitSpeedText);
    if (t.empty()) return fail("Transfer speed limit not specified.");
    C.TransferLimitValue = IntOrMinus1(t);
    if (C.TransferLimitValue < 0) return fail("Invalid transfer speed limit \"" + t + "\".");
    if (S.LimitUnit < 0) return fail("Transfer speed limit unit is not selected");
    if (S.LimitUnit >= static_cast<int>(TransferLimitUnitNames.size()) ||
        !StrToTransferLimitUnit(TransferLimitUnitNames[S.LimitUnit], C.TransferLimitUnit))
      return fail("Transfer speed limit unit is invalid");
    if (LimitScopeVisible(S)) {
      if (S.LimitScope < 0 || S.LimitScope > 1) return fail("Transfer speed limit scope is not selected");
      C.TransferLimitScope = S.LimitScope == 1 ? tlsDiffIncr : tlsAll;
    }
  }

  Selection.WriteTo(C);
  if (!C.BackupAllVM && C.BackupVM.empty()) return fail("None virtual machine is selected");
  return true;
}
