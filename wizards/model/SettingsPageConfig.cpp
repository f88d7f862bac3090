/*
 * Translates between the values a job stores and what the wizard's controls hold. Several choices
 * have no field of their own in a job: offsite backup, other location, key login and the
 * compressed or encrypted formats are told from which paths, levels and passwords are filled, so a
 * reader and the writers behind it must change together. The writers look at choices of other
 * pages too, chiefly S.Management and S.Format, and leave through Fail at the first bad value. The
 * page 5 writer reads what the page 4 writer put into the job, so it has to run after it.
 */
#include "wizards/model/SettingsPageConfig.h"

#include <algorithm>

#include "foundation/TextUtils.h"
#include "records/TransferLimits.h"
#include "storage/disks/DiskEncryptionDesc.h"
#include "wizards/model/SettingsFlow.h"

namespace {

using M = TBackupManagement;

// Returns false so that a writer can set the message and leave in a single return statement.
bool Fail(std::string& ErrorDesc, std::string Text) {
  ErrorDesc = std::move(Text);
  return false;
}

// -1 (nothing selected) for a value outside the combo's items.
int Clamp(int Value, int Items) { return Value < -1 || Value > Items - 1 ? -1 : Value; }

// Compares without regard to ASCII case. The -1 for an unknown name is the combo's "nothing
// selected", which the limit writers refuse while the limit is on.
int UnitItemIndex(const char* const* Items, std::size_t Count, const std::string& Name) {
  for (std::size_t i = 0; i < Count; ++i)
    if (SameTextAscii(Items[i], Name)) return static_cast<int>(i);
  return -1;
}

// -1 when the text is no integer.
int IntOrMinus1(const std::string& Text) {
  // The text "-1" and a text that is no number give the same result, so callers can refuse both
  // with one lower-bound test.
  std::int32_t v = -1;
  return TryStrToInt(TrimText(Text), v) ? v : -1;
}

// The offsite pages show a job's storages only with rotation and a transport medium folder.
bool OffsiteStored(const TBackupConfig& C) { return C.BackupsRotation && !C.OffsiteTransportPath.Original.empty(); }
// And write them only with rotation and "Offsite backup".
bool OffsiteChosen(const TSettingsState& S) { return IsRotation(S.Management) && S.OffsiteBkp; }

// Fills only the fields of the storage's kind and leaves the panel alone for any other kind.
// Callers therefore assign a fresh TStoragePanelState first, or values of the job loaded before
// would stay visible.
void LoadStorage(TStoragePanelState& P, const TStorageSettings& St) {
  if (St.Kind == skWinPath) {
    P.Kind = skiWindowsFolder;
    P.Folder = St.Folder;
  } else if (St.Kind == skSFTP) {
    P.Kind = skiSFTPFolder;
    P.Folder = St.Folder;
    P.Host = St.Host;
    // A negative port means none is set and shows as an empty edit; StoreStorage turns text that
    // is no number back into -1.
    P.Port = St.Port >= 0 ? std::to_string(St.Port) : std::string();
    P.User = St.User;
    P.Pass = St.Pass;
    // The login method is not stored in the job: a key file name means login by key, its absence
    // login by password.
    P.AuthType = St.PrivateKeyFile.empty() ? atiPassword : atiPrivateKey;
    P.KeyFile = St.PrivateKeyFile;
    P.Fingerprint = St.ServerFingerprint;
  }
}

// The reverse of LoadStorage. For a Windows folder only the folder and the kind are written; the
// host and login fields of St stay as they were.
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
  // With password login the key file is dropped even if the panel still holds one, because
  // LoadStorage would otherwise select key login the next time.
  St.PrivateKeyFile = P.AuthType == atiPrivateKey ? P.KeyFile : std::string();
  St.ServerFingerprint = P.Fingerprint;
}

// Finds the page 6 radio button for a job. One compression level above 0 is enough, and
// compression is tested first: bffVMDK with FullCompression 0 and DiffCompression 4 gives
// VMDKCompressed whatever LimitFileSizeTo2GB says, and a QCOW2 job with a level and a password
// counts as compressed.
TFormatChoice FormatChoiceOf(const TBackupConfig& C) {
  const bool compressed = C.FullCompression > 0 || C.DiffCompression > 0;
  switch (C.DiskFileFormat) {
    case bffVMDK:
      return compressed               ? TFormatChoice::VMDKCompressed
             : C.LimitFileSizeTo2GB   ? TFormatChoice::VMDKMulti
                                      : TFormatChoice::VMDKSingle;
    case bffVMDK_ESX: return TFormatChoice::VMDK_ESX;
    case bffVHD: return TFormatChoice::VHD;
    case bffQCOW2:
      return compressed ? TFormatChoice::QCOW2Compressed
             : !C.FullDiskEnc.Password.empty() || !C.DiffDiskEnc.Password.empty() ? TFormatChoice::QCOW2Encrypted
                                                                                   : TFormatChoice::QCOW2Single;
    default: return TFormatChoice::None;
  }
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference may be
// kept. Index must equal the position in the list, since the combo's texts are made in list order
// while the lookups compare Index.
const TDiskEncryptionCBArray& QCOW2EncryptionChoices() {
  static const TDiskEncryptionCBArray choices = {{0, "aes256-xts-plain64", "sha512"},
                                                 {1, "aes128-xts-plain64", "sha512"},
                                                 {2, "aes256-cbc-essiv:sha256", "sha512"},
                                                 {3, "aes128-cbc-essiv:sha256", "sha512"},
                                                 {4, "", ""}};
  return choices;
}

// Makes the texts from the same table the lookups use, so a choice added there appears in the
// combo without a second list to maintain.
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

// Leaves Enc.Password alone, so the caller has to set it. On false Enc is unchanged.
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

// A pin vouches for one host only, so another address yields an empty pin. Spaces around either
// address are ignored, and an empty PinAddr matches nothing, not even an empty address.
std::string PinnedThumbprintFor(const TSettingsState& S) {
  return !S.PinAddr.empty() && SameTextAscii(TrimText(S.Addr), TrimText(S.PinAddr)) ? S.Pin : std::string();
}

// An emptied edit is a real answer and gives an empty password; only the exact placeholder text
// brings back the job's.
std::string LoginPassword(const TSettingsState& S) {
  return S.Password == KeepPasswordPlaceholder ? S.InitialPassword : S.Password;
}

// ---- page 0 ----

void LoginFromConfig(TSettingsState& S, const TBackupConfig& C) {
  S.Addr = C.vCenterAddr;
  S.User = C.vCenterUser;
  S.InitialPassword = C.vCenterPass;
  // The placeholder appears only when the job has a password, so an empty edit tells the user that
  // none is stored.
  S.Password = C.vCenterPass.empty() ? std::string() : KeepPasswordPlaceholder;
  S.PinAddr = C.vCenterAddr;
  S.Pin = C.vCenterThumbprint;
}

// Goes through LoginPassword and PinnedThumbprintFor, so the placeholder is never written as a
// password, and a changed address stores an empty thumbprint instead of the old host's.
bool LoginToConfig(const TSettingsState& S, TBackupConfig& C, std::string&) {
  C.vCenterAddr = S.Addr;
  C.vCenterUser = S.User;
  C.vCenterPass = LoginPassword(S);
  C.vCenterThumbprint = PinnedThumbprintFor(S);
  return true;
}

// ---- page 1 ----

void VMachinesFromConfig(TVMSelection& Selection, const TBackupConfig& C) {
  Selection.BackupAllVM = C.BackupAllVM;
  Selection.InitialBackupAllVM = C.BackupAllVM;
  Selection.InitialBackupVM = C.BackupVM;
  Selection.InitialDisabledVM = C.DisabledVM;
}

bool VMachinesToConfig(const TVMSelection& Selection, TBackupConfig& C, std::string&) {
  Selection.WriteTo(C);
  return true;
}

// ---- page 2 ----

void BackupTypeFromConfig(TSettingsState& S, const TBackupConfig& C) {
  // Rotation is tested first, so a full backups folder left in a job without rotation has no
  // effect. With rotation, a filled folder and IncrementalBkp false, the result is FullDiffOther.
  if (!C.BackupsRotation)
    S.Management = M::FullNoRotation;
  else if (!C.FullBackupsFolder.Original.empty())
    S.Management = C.IncrementalBkp ? M::FullIncOther : M::FullDiffOther;
  else
    S.Management = C.IncrementalBkp ? M::FullIncSame : M::FullDiffSame;
  S.OffsiteBkp = OffsiteStored(C);
}

// Same or other location and "Offsite backup" are not written here: the reader tells them from
// FullBackupsFolder and OffsiteTransportPath, which the writers of pages 3 and 4 fill.
bool BackupTypeToConfig(const TSettingsState& S, TBackupConfig& C, std::string&) {
  C.BackupsRotation = IsRotation(S.Management);
  C.IncrementalBkp = IsIncremental(S.Management);
  return true;
}

// ---- page 3 ----

void BackupSpecsFromConfig(TSettingsState& S, const TBackupConfig& C) {
  S.BackupsFolder = C.BackupsFolder.Original;
  if (C.BackupsRotation && !C.FullBackupsFolder.Original.empty()) {
    S.FullBackupsFolder = C.FullBackupsFolder.Original;
    S.AutoPurgeFBFolder = C.AutoPurgeFullBackupsFolder;
    S.IfNoFullFolder =
        C.FBFolderNotAvailAct == fbfnaaCreateDiff ? TFullFolderAction::CreateDiff : TFullFolderAction::Terminate;
  } else {
    S.FullBackupsFolder.clear();
    S.AutoPurgeFBFolder = true;
    S.IfNoFullFolder = TFullFolderAction::CreateDiff;
  }
  if (C.BackupsRotation) {
    // The first item is "1 full", so the index is one less than the count: 4 backups give index 3,
    // and 22 give 21, which is past the last item and becomes -1. The other three lists start with
    // a "no" or "none" item, so there count and index are equal.
    S.HistoryFull = Clamp(C.BR_Full - 1, kHistoryFullItems);
    S.HistoryDiff = Clamp(C.BR_Diff, kHistoryDiffItems);
    S.HistoryMonthDay = Clamp(C.BR_MonthDay, kHistoryMonthDayItems);
    S.HistoryMonths = Clamp(C.BR_Months, kHistoryMonthsItems);
    S.MaxDiffSize = std::to_string(C.MaxDiffSizeValue);
    const std::string unit = TrimText(C.MaxDiffSizeUnit);
    S.MaxDiffSizeUnit = unit == "%" ? 0 : unit == "MB" ? 1 : unit == "GB" ? 2 : unit == "TB" ? 3 : -1;
  } else {
    // A job without rotation shows the values of a new dialog: "4 full", "4 differential", "15. of
    // month", "3 months" and 50 %.
    S.HistoryFull = 3;
    S.HistoryDiff = 4;
    S.HistoryMonthDay = 15;
    S.HistoryMonths = 3;
    S.MaxDiffSize = "50";
    S.MaxDiffSizeUnit = 0;
  }
}

bool BackupSpecsToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc) {
  C.BackupsFolder.Original = S.BackupsFolder;
  if (!IsRotation(S.Management)) return true;
  // Undoes the shift made in reading: index 3 becomes 4 backups. Nothing selected (-1) becomes 1,
  // so at least one full backup is kept.
  C.BR_Full = std::max(S.HistoryFull + 1, 1);
  C.BR_Diff = std::max(S.HistoryDiff, 0);
  C.BR_Months = S.HistoryMonths;
  C.BR_MonthDay = S.HistoryMonthDay;
  // Monthly backups need both a number of months and a day. If either is "none" or unselected,
  // both are stored as 0: 3 months with day 0 gives 0 and 0.
  if (C.BR_Months < 1 || C.BR_MonthDay < 1) C.BR_Months = C.BR_MonthDay = 0;

  const std::string sizeText = S.MaxDiffSize;
  C.MaxDiffSizeValue = IntOrMinus1(sizeText);
  // With the size shown a unit must be chosen: a job's "B" or "KB" loads as no unit and must
  // not silently turn into a percentage.
  if (MaxDiffSizeVisible(S) && (S.MaxDiffSizeUnit < 0 || S.MaxDiffSizeUnit > 3))
    return Fail(ErrorDesc, "Max differential / incremental backup size unit is not selected");
  // An unselected unit gets this far only while the size is hidden, and is then stored as "%".
  C.MaxDiffSizeUnit = S.MaxDiffSizeUnit == 1 ? "MB" : S.MaxDiffSizeUnit == 2 ? "GB" : S.MaxDiffSizeUnit == 3 ? "TB" : "%";
  // The range depends on the unit: 150 passes as MB but not as a percentage. It is checked even
  // when the size is hidden, so the state must hold a valid number then too.
  if (S.MaxDiffSizeUnit > 0) {
    if (C.MaxDiffSizeValue < 1 || C.MaxDiffSizeValue > 9999)
      return Fail(ErrorDesc, "Max differential / incremental backup size \"" + sizeText + "\" not in range 1..9999 " +
                                 C.MaxDiffSizeUnit);
  } else if (C.MaxDiffSizeValue < 1 || C.MaxDiffSizeValue > 99) {
    return Fail(ErrorDesc, "Max differential / incremental backup size \"" + sizeText + "\" not in range 1..99%");
  }

  if (IsOtherLocation(S.Management)) {
    C.FullBackupsFolder.Original = S.FullBackupsFolder;
    C.AutoPurgeFullBackupsFolder = S.AutoPurgeFBFolder;
    // Any value but CreateDiff, including no button checked, is stored as the error action.
    C.FBFolderNotAvailAct = S.IfNoFullFolder == TFullFolderAction::CreateDiff ? fbfnaaCreateDiff : fbfnaaError;
  }
  return true;
}

// ---- page 4 ----

void OffsiteFullFromConfig(TSettingsState& S, const TBackupConfig& C) {
  S.TransportPath.clear();
  S.TransPathFullCnt = "0";
  // The panel starts afresh because LoadStorage does not touch the fields of the other storage
  // kind.
  S.FullStorage = TStoragePanelState{};
  if (!OffsiteStored(C)) return;
  S.TransportPath = C.OffsiteTransportPath.Original;
  // A count outside 0..20 is shown as the nearest limit: 35 becomes "20".
  S.TransPathFullCnt = std::to_string(std::clamp(C.OffsiteTransPathFullCnt, 0, 20));
  LoadStorage(S.FullStorage, C.OffsiteFullStorage);
}

bool OffsiteFullToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc) {
  if (!OffsiteChosen(S)) return true;
  C.OffsiteTransportPath.Original = S.TransportPath;
  const std::string cnt = TrimText(S.TransPathFullCnt);
  if (cnt.empty()) return Fail(ErrorDesc, "\"Other full backups kept in transport medium folder\" not specified.");
  C.OffsiteTransPathFullCnt = IntOrMinus1(cnt);
  // Catches text that is no number as well as negative counts. Zero is allowed and keeps no other
  // full backups there.
  if (C.OffsiteTransPathFullCnt < 0)
    return Fail(ErrorDesc, "Invalid \"Other full backups kept in transport medium folder\" \"" + cnt + "\".");
  StoreStorage(S.FullStorage, C.OffsiteFullStorage);
  return true;
}

// ---- page 5 ----

void OffsiteDiffIncrFromConfig(TSettingsState& S, const TBackupConfig& C) {
  S.DiffStorage = TStoragePanelState{};
  S.SFTPDiffSameAsFull = false;
  S.DiffLimitSpeed = false;
  S.DiffLimitSpeedText = "1";
  S.DiffLimitUnit = 1;
  if (!OffsiteStored(C)) return;
  LoadStorage(S.DiffStorage, C.OffsiteDiffStorage);
  // The folder is left out of the comparison on purpose: "same server" covers host and login only,
  // and the writer below likewise keeps the differential storage's own folder.
  const TStorageSettings &f = C.OffsiteFullStorage, &d = C.OffsiteDiffStorage;
  // Key files compare exactly: on a case-sensitive filesystem another spelling is another key.
  S.SFTPDiffSameAsFull = f.Kind == skSFTP && d.Kind == skSFTP && SameTextAscii(f.Host, d.Host) &&
                         f.PrivateKeyFile == d.PrivateKeyFile &&
                         SameTextAscii(f.ServerFingerprint, d.ServerFingerprint) && f.Port == d.Port &&
                         f.User == d.User && f.Pass == d.Pass;
  if (d.TransferLimitValue > 0) {
    S.DiffLimitSpeed = true;
    S.DiffLimitSpeedText = std::to_string(std::min(d.TransferLimitValue, 100000));
    // The index is capped at 5 to stay inside the name table. The offsite combo has fewer items
    // than that table, so a unit it lacks loads as -1 and the user has to choose one.
    S.DiffLimitUnit = UnitItemIndex(OffsiteDiffLimitUnitItems.data(), OffsiteDiffLimitUnitItems.size(),
                                    TransferLimitUnitNames[std::min<std::size_t>(d.TransferLimitUnit, 5)]);
  }
}

bool OffsiteDiffIncrToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc) {
  if (!OffsiteChosen(S)) return true;
  StoreStorage(S.DiffStorage, C.OffsiteDiffStorage);
  // Both kinds are read from the job, so page 4 must have been written and StoreStorage called
  // before this test; otherwise the login of an earlier full storage would be copied.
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
  // Cleared before the box is looked at, so that unchecking it removes a limit the job had.
  C.OffsiteDiffStorage.TransferLimitValue = 0;
  C.OffsiteDiffStorage.TransferLimitUnit = tluMBps;
  if (!S.DiffLimitSpeed) return true;
  const std::string t = TrimText(S.DiffLimitSpeedText);
  if (t.empty()) return Fail(ErrorDesc, "Offsite differential / incremental transfer speed limit not specified.");
  C.OffsiteDiffStorage.TransferLimitValue = IntOrMinus1(t);
  // A limit of 0 passes and is stored, and the reader shows it as no limit.
  if (C.OffsiteDiffStorage.TransferLimitValue < 0)
    return Fail(ErrorDesc, "Invalid differential / incremental transfer speed limit \"" + t + "\".");
  if (S.DiffLimitUnit < 0) return Fail(ErrorDesc, "Differential / incremental transfer speed limit unit is not selected");
  // The index is tested before it is used as a subscript; the line above has already refused
  // negative ones.
  if (S.DiffLimitUnit >= static_cast<int>(OffsiteDiffLimitUnitItems.size()) ||
      !StrToTransferLimitUnit(OffsiteDiffLimitUnitItems[S.DiffLimitUnit], C.OffsiteDiffStorage.TransferLimitUnit))
    return Fail(ErrorDesc, "Differential / incremental transfer speed limit unit is invalid");
  return true;
}

// ---- page 6 ----

void FormatSpecsFromConfig(TSettingsState& S, const TBackupConfig& C) { S.Format = FormatChoiceOf(C); }

// Compressed and encrypted variants store the same file format as the plain one. What sets them
// apart are the levels and passwords written by pages 7 and 8, so QCOW2Compressed with both boxes
// unchecked loads again as QCOW2Single.
bool FormatSpecsToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc) {
  switch (S.Format) {
    case TFormatChoice::VMDKSingle:
    case TFormatChoice::VMDKMulti:
    case TFormatChoice::VMDKCompressed: C.DiskFileFormat = bffVMDK; break;
    case TFormatChoice::VMDK_ESX: C.DiskFileFormat = bffVMDK_ESX; break;
    case TFormatChoice::VHD: C.DiskFileFormat = bffVHD; break;
    case TFormatChoice::QCOW2Single:
    case TFormatChoice::QCOW2Compressed:
    case TFormatChoice::QCOW2Encrypted: C.DiskFileFormat = bffQCOW2; break;
    case TFormatChoice::None: return Fail(ErrorDesc, "File format not specified");
  }
  C.LimitFileSizeTo2GB = S.Format == TFormatChoice::VMDKMulti;
  return true;
}

// ---- page 7 ----

void CompressionFromConfig(TSettingsState& S, const TBackupConfig& C) {
  S.CompressFull = C.FullCompression >= 1;
  // An unchecked box gets the starting level of a new dialog, 1 here and 4 for differential, so
  // checking it offers a usable level. A stored level of 12 shows as 9.
  S.LevelFull = S.CompressFull ? std::clamp(C.FullCompression, 1, 9) : 1;
  S.CompressDiff = C.DiffCompression >= 1;
  S.LevelDiff = S.CompressDiff ? std::clamp(C.DiffCompression, 1, 9) : 4;
}

bool CompressionToConfig(const TSettingsState& S, TBackupConfig& C, std::string&) {
  // Zeroed first, so a change to a format without compression drops the old levels, which
  // FormatChoiceOf would otherwise still read as compressed.
  C.FullCompression = C.DiffCompression = 0;
  if (S.Format == TFormatChoice::VMDKCompressed || S.Format == TFormatChoice::QCOW2Compressed) {
    if (S.CompressFull) C.FullCompression = S.LevelFull;
    // A box can stay checked while hidden, hence the visibility test beside it.
    if (S.CompressDiff && DiffCompressionVisible(S)) C.DiffCompression = S.LevelDiff;
  }
  return true;
}

// ---- page 8 ----

void EncryptionFromConfig(TSettingsState& S, const TBackupConfig& C) {
  // A stored password is what marks a backup as encrypted. It fills both entry fields, so the
  // repeated entry matches until the user edits one.
  S.EncryptFull = !C.FullDiskEnc.Password.empty();
  S.FullPassA = S.FullPassB = C.FullDiskEnc.Password;
  S.EncryptDiff = !C.DiffDiskEnc.Password.empty();
  S.DiffPassA = S.DiffPassB = C.DiffDiskEnc.Password;
  if (FormatChoiceOf(C) == TFormatChoice::QCOW2Encrypted) {
    S.FullCipher = SelectDiskEncryptionCB(C.FullDiskEnc, QCOW2EncryptionChoices());
    S.DiffCipher = SelectDiskEncryptionCB(C.DiffDiskEnc, QCOW2EncryptionChoices());
  } else {
    S.FullCipher = S.DiffCipher = -1;
  }
  // Two backups without encryption also count as the same, so the box is checked for such a job.
  S.SameDiffPassAsFull = C.FullDiskEnc.Password == C.DiffDiskEnc.Password &&
                         C.FullDiskEnc.Cipher == C.DiffDiskEnc.Cipher && C.FullDiskEnc.Hash == C.DiffDiskEnc.Hash;
}

bool EncryptionToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc) {
  // Both are cleared before the format is tested, so a job that leaves the encrypted format keeps
  // no old password or cipher.
  ClearDiskEncryption(C.FullDiskEnc);
  ClearDiskEncryption(C.DiffDiskEnc);
  if (S.Format != TFormatChoice::QCOW2Encrypted) return true;
  if (S.EncryptFull) {
    if (!GetDiskEncryptionFromCB(C.FullDiskEnc, QCOW2EncryptionChoices(), S.FullCipher))
      return Fail(ErrorDesc, "Encryption algorithm is not selected");
    // Only the first entry is stored; the repeated one, FullPassB, is not compared here.
    C.FullDiskEnc.Password = S.FullPassA;
  }
  if (DiffCompressionVisible(S) && S.EncryptDiff) {
    // "Same as full" counts only while full backups are encrypted, because the copy takes the
    // cipher and password filled in just above. Otherwise the differential fields are used, even
    // with the box checked.
    if (S.SameDiffPassAsFull && S.EncryptFull) {
      C.DiffDiskEnc = C.FullDiskEnc;
    } else {
      if (!GetDiskEncryptionFromCB(C.DiffDiskEnc, QCOW2EncryptionChoices(), S.DiffCipher))
        return Fail(ErrorDesc, "Encryption algorithm is not selected");
      C.DiffDiskEnc.Password = S.DiffPassA;
    }
  }
  return true;
}

// ---- page 9 ----

void OptionsFromConfig(TSettingsState& S, const TBackupConfig& C) {
  S.CreateMountableDiff = C.CreateMountableEmptyDisk;
  S.PowerOffBefore = C.PowerOffBeforeBackup;
  S.QuiescedSnapshot = C.QuiescedSnapshots;
  S.OVFFailLogError = C.IfOVFDescRetrievingFail == lmkError;
  // Values below 1 mean no limit. The fields then get a new dialog's values, so nothing of a job
  // loaded before remains.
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
}

bool OptionsToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc) {
  C.CreateMountableEmptyDisk = S.CreateMountableDiff;
  C.PowerOffBeforeBackup = S.PowerOffBefore;
  C.QuiescedSnapshots = S.QuiescedSnapshot;
  C.IfOVFDescRetrievingFail = S.OVFFailLogError ? lmkError : lmkWarning;

  // The unlimited defaults go in first, so the early return below also removes a limit the job
  // had.
  C.TransferLimitScope = tlsAll;
  C.TransferLimitValue = 0;
  C.TransferLimitUnit = tluMBps;
  if (!S.LimitSpeed) return true;
  const std::string t = TrimText(S.LimitSpeedText);
  if (t.empty()) return Fail(ErrorDesc, "Transfer speed limit not specified.");
  C.TransferLimitValue = IntOrMinus1(t);
  if (C.TransferLimitValue < 0) return Fail(ErrorDesc, "Invalid transfer speed limit \"" + t + "\".");
  if (S.LimitUnit < 0) return Fail(ErrorDesc, "Transfer speed limit unit is not selected");
  if (S.LimitUnit >= static_cast<int>(TransferLimitUnitNames.size()) ||
      !StrToTransferLimitUnit(TransferLimitUnitNames[S.LimitUnit], C.TransferLimitUnit))
    return Fail(ErrorDesc, "Transfer speed limit unit is invalid");
  // While the scope is hidden, a choice left in S.LimitScope is ignored and the tlsAll set above
  // stands.
  if (LimitScopeVisible(S)) {
    if (S.LimitScope < 0 || S.LimitScope > 1) return Fail(ErrorDesc, "Transfer speed limit scope is not selected");
    C.TransferLimitScope = S.LimitScope == 1 ? tlsDiffIncr : tlsAll;
  }
  return true;
}
