/*
 * Checks that a backup job loaded into the wizard's state comes back out of it as the same job,
 * and that edits made in between have the expected effect. A test usually builds RotatedJob,
 * spreads it over a TSettingsState and a TVMSelection with InitFromConfig, gives the selection an
 * Inventory, and collects the result with GetConfig. PassPages can go in between, because Next
 * itself may change the state. SameJob compares the two jobs and gathers the names of the fields
 * that differ. Server addresses and the cipher list are tested on their own, without a job.
 */
#include <gtest/gtest.h>

#include "wizards/model/SettingsConfig.h"

namespace {

// A rotated job with both offsite storages over SFTP, encrypted QCOW2 and a selection that the
// inventory below carries.
TBackupConfig RotatedJob() {
  TBackupConfig c;
  // Gives the fields not set below a defined value. SameJob compares some of them too, such as
  // LimitFileSizeTo2GB, PowerOffBeforeBackup and the two compression levels.
  ClearBackupConfig(c);
  c.vCenterAddr = "vc.example";
  c.vCenterThumbprint = "AA:BB";
  c.vCenterUser = "admin;#<>|";
  // The bytes C3 A4 are one UTF-8 letter. The s behind them ends the hex escape; a digit or a
  // letter from a to f in that place would be read as part of it.
  c.vCenterPass = "p\xC3\xA4ss;#";
  c.BackupsRotation = true;
  c.IncrementalBkp = true;
  c.BackupsFolder.Original = "/b/%USERNAME%#1";
  c.FullBackupsFolder.Original = "/full";
  c.AutoPurgeFullBackupsFolder = false;
  c.FBFolderNotAvailAct = fbfnaaError;
  c.BR_Full = 3;
  c.BR_Diff = 5;
  c.BR_Months = 6;
  c.BR_MonthDay = 2;
  // The size case of GetConfigTexts relies on the unit being GB here, since its expected text
  // names the range 1..9999 GB.
  c.MaxDiffSizeValue = 700;
  c.MaxDiffSizeUnit = "GB";
  c.OffsiteTransportPath.Original = "/media/usb";
  c.OffsiteTransPathFullCnt = 2;
  c.OffsiteFullStorage.Kind = skSFTP;
  c.OffsiteFullStorage.Folder = "/srv/full";
  c.OffsiteFullStorage.Host = "sftp.example";
  c.OffsiteFullStorage.Port = 2222;
  c.OffsiteFullStorage.User = "u";
  c.OffsiteFullStorage.Pass = "pp";
  c.OffsiteFullStorage.PrivateKeyFile = "/keys/id";
  c.OffsiteFullStorage.ServerFingerprint = "(MD5):aa";
  // Copying host, port, user, password, key file and fingerprint is what makes InitFromConfig set
  // SFTPDiffSameAsFull. The folder and the transfer limit changed below do not stand in its way.
  c.OffsiteDiffStorage = c.OffsiteFullStorage;
  c.OffsiteDiffStorage.Folder = "/srv/diff";
  c.OffsiteDiffStorage.TransferLimitValue = 30;
  c.OffsiteDiffStorage.TransferLimitUnit = tluMbitps;
  c.DiskFileFormat = bffQCOW2;
  c.FullDiskEnc = {"full-pass", "aes128-xts-plain64", "sha512"};
  c.DiffDiskEnc = {"diff-pass", "aes256-cbc-essiv:sha256", "sha512"};
  c.CreateMountableEmptyDisk = true;
  c.QuiescedSnapshots = true;
  c.IfOVFDescRetrievingFail = lmkError;
  c.TransferLimitScope = tlsDiffIncr;
  c.TransferLimitValue = 12;
  c.TransferLimitUnit = tlukBps;
  c.BackupAllVM = true;
  TBackupVM vm;
  vm.Text = "vm-1";
  vm.Type_ = "VirtualMachine";
  vm.VMName = "one";
  vm.VMPath = "[ds] one/one.vmx";
  vm.VMSMBIOSID = "s1";
  vm.BackupAllDisks = false;
  // Path, capacity, type, device key and UUID are the ones Inventory builds for its first VM, so
  // change both places together.
  vm.Disks.push_back({"[ds] one/one.vmdk", "[ds] one/one.vmdk", 1024, "flat", 2000, "uuid-1", true});
  c.BackupVM.push_back(vm);
  TDisabledVM off;
  off.Text = "vm-2";
  off.Type_ = "VirtualMachine";
  off.VMName = "two";
  off.VMPath = "[ds] two/two.vmx";
  off.VMSMBIOSID = "s2";
  // The second inventory VM is listed as disabled while BackupAllVM is on, so the round trip has
  // to bring back both lists.
  c.DisabledVM.push_back(off);
  return c;
}

// The inventory a login would give for the job's VMs.
TObjContentInfoList Inventory() {
  TObjContentInfoList list;
  // 1 gives vm-1, "one", s1 and uuid-1, the VM the job backs up; 2 gives vm-2, "two" and s2, the
  // one it disables. The names, paths and IDs must stay in step with RotatedJob.
  for (int i : {1, 2}) {
    auto o = std::make_unique<TObjContentInfo>(TObjectContent{});
    o->PVMI = std::make_unique<TVMInfo>();
    // Refers to the object owned by o. Moving o into the list at the end of the pass hands over
    // the pointer and leaves the object where it is.
    TVMInfo& v = *o->PVMI;
    v.Text = "vm-" + std::to_string(i);
    v.Type_ = "VirtualMachine";
    v.VMName = i == 1 ? "one" : "two";
    v.VMPath = "[ds] " + v.VMName + "/" + v.VMName + ".vmx";
    v.VMSMBIOSID = "s" + std::to_string(i);
    // The round trip expects 5 differentials back. A selection check that reported no support for
    // them would make Next set HistoryDiff to 0.
    v.changeTrackingSupported = true;
    TVMDiskInfo d;
    d.FileName = d.RootFileName = "[ds] " + v.VMName + "/" + v.VMName + ".vmdk";
    d.CapacitykB_x64 = 1024;
    d.DiskType = "flat";
    d.DeviceKey = 2000;
    d.DiskUUID = "uuid-" + std::to_string(i);
    d.CanBackup = d.ChangeIDAvail = true;
    v.DisksInfo.push_back(d);
    list.push_back(std::move(o));
  }
  return list;
}

// Pages visited as a user pressing Next would, so the decisions of Next hold.
void PassPages(TSettingsState& s, TVMSelection& sel) {
  // Starts behind the login page, so no connection is needed. The inventory must already be in
  // sel, because its check is passed to each Next.
  s.Page = spVMachines;
  while (s.Page != spOptions) {
    const TWizardStep r = GoNext(s, sel.Check());
    // A refused page would otherwise repeat without end. The assertion leaves just this helper:
    // the test is marked as failed, but its caller carries on with GetConfig.
    ASSERT_TRUE(r.Moved) << s.Page << ": " << r.Error;
  }
}

// Declared early for the first test and defined further down. Both unnamed namespaces are the same
// one within a source file, so this is the same function.
bool SameJob(const TBackupConfig& a, const TBackupConfig& b, std::string& diff);

}  // namespace

// Loads the job, presses Next through the pages and saves without an edit. Any difference
// therefore comes from loading, from a decision of Next or from saving.
TEST(SettingsConfig, RotatedJobRoundTripsInEveryField) {
  const TBackupConfig job = RotatedJob();
  TSettingsState s;
  TVMSelection sel;
  InitFromConfig(s, sel, job);
  // The state shows a placeholder instead of the stored password. Left untouched, it makes
  // GetConfig return the password of the loaded job, which SameJob confirms below.
  EXPECT_EQ(s.Password, KeepPasswordPlaceholder);
  EXPECT_EQ(std::string(KeepPasswordPlaceholder).size(), 17u);
  EXPECT_TRUE(s.SFTPDiffSameAsFull);
  EXPECT_EQ(s.DiffLimitUnit, 4);  // "MBit/s"
  sel.TakeInventory(Inventory());
  PassPages(s, sel);
  TBackupConfig out;
  std::string error;
  ASSERT_TRUE(GetConfig(s, sel, out, error)) << error;
  std::string diff;
  EXPECT_TRUE(SameJob(job, out, diff)) << diff;
}

TEST(SettingsConfig, PasswordPlaceholderAndPinFollowTheEdits) {
  TBackupConfig job = RotatedJob();
  TSettingsState s;
  TVMSelection sel;
  InitFromConfig(s, sel, job);
  sel.TakeInventory(Inventory());
  TBackupConfig out;
  std::string error;
  s.Addr = "VC.EXAMPLE";  // the same host, spelt otherwise: the pin holds
  ASSERT_TRUE(GetConfig(s, sel, out, error)) << error;
  EXPECT_EQ(out.vCenterThumbprint, "AA:BB");
  EXPECT_EQ(out.vCenterPass, job.vCenterPass);
  // Another host drops the stored thumbprint, since it belonged to the old server. An empty
  // password is an edit like any other and is saved as empty; it does not stand for the stored
  // one.
  s.Addr = "other.example";
  s.Password = "";
  // out still holds "AA:BB" and the old password from the first call, so both have to be
  // overwritten, not just left alone.
  ASSERT_TRUE(GetConfig(s, sel, out, error));
  EXPECT_EQ(out.vCenterThumbprint, "");
  EXPECT_EQ(out.vCenterPass, "");
}

TEST(SettingsConfig, PlainJobShowsFixedRotationAndStoresNone) {
  TBackupConfig job = RotatedJob();
  job.BackupsRotation = false;
  job.FullBackupsFolder.Original.clear();
  job.OffsiteTransportPath.Original.clear();
  job.DiskFileFormat = bffVMDK;
  job.FullDiskEnc = job.DiffDiskEnc = {};
  job.TransferLimitValue = 0;
  TSettingsState s;
  TVMSelection sel;
  InitFromConfig(s, sel, job);
  // The job still carries 5 differentials, day 2, 6 months and 700 GB. Getting 4, 15, 3 and "50"
  // shows that the stored values are passed over when rotation is off; 3 full backups would fit
  // either way.
  EXPECT_EQ(s.HistoryFull, 3);
  EXPECT_EQ(s.HistoryDiff, 4);
  EXPECT_EQ(s.HistoryMonthDay, 15);
  EXPECT_EQ(s.HistoryMonths, 3);
  EXPECT_EQ(s.MaxDiffSize, "50");
  EXPECT_EQ(s.Format, TFormatChoice::VMDKSingle);
  sel.TakeInventory(Inventory());
  PassPages(s, sel);
  TBackupConfig out;
  std::string error;
  ASSERT_TRUE(GetConfig(s, sel, out, error)) << error;
  // The values shown on the page are for display in a plain job: the saved one has 0 and an empty
  // unit, not 3 and "50". The SFTP server still present in the loaded job is not saved either.
  EXPECT_EQ(out.BR_Full, 0);
  EXPECT_EQ(out.MaxDiffSizeValue, 0);
  EXPECT_EQ(out.MaxDiffSizeUnit, "");
  EXPECT_EQ(out.OffsiteFullStorage.Kind, skNone);
}

// A plain job switched to a compressed or encrypted format: single backups disable the full
// boxes, which must then count as checked or pages 7 and 8 never let the user on.
TEST(SettingsConfig, PlainJobSwitchedToCompressedOrEncryptedFinishes) {
  for (TFormatChoice f : {TFormatChoice::VMDKCompressed, TFormatChoice::QCOW2Encrypted}) {
    TBackupConfig job = RotatedJob();
    job.BackupsRotation = false;
    job.DiskFileFormat = bffVMDK;
    job.FullDiskEnc = job.DiffDiskEnc = {};
    // Level 0 loads as an unchecked CompressFull. Nothing below checks the box, so the saved level
    // 1 comes from the rule for single backups.
    job.FullCompression = job.DiffCompression = 0;
    TSettingsState s;
    TVMSelection sel;
    InitFromConfig(s, sel, job);
    EXPECT_FALSE(s.CompressFull);
    sel.TakeInventory(Inventory());
    s.Format = f;
    s.FullPassA = s.FullPassB = "x";
    // An empty password selects cipher -1 in SelectDiskEncryptionCB, and both Next and GetConfig
    // refuse -1, so the encrypted run needs a real index.
    s.FullCipher = 0;
    PassPages(s, sel);
    TBackupConfig out;
    std::string error;
    ASSERT_TRUE(GetConfig(s, sel, out, error)) << error;
    if (f == TFormatChoice::VMDKCompressed) EXPECT_EQ(out.FullCompression, 1);
    else EXPECT_EQ(out.FullDiskEnc.Password, "x");
  }
}

// KB has no entry in the unit list, so it loads as -1. Falling back to index 0, which is percent,
// would turn 50 KB into 50%, and 50 lies within 1..99, so no range check would notice.
TEST(SettingsConfig, ByteUnitsLoadWithoutUnitAndAreNotTurnedIntoPercent) {
  TBackupConfig job = RotatedJob();
  job.MaxDiffSizeValue = 50;
  job.MaxDiffSizeUnit = "KB";
  TSettingsState s;
  TVMSelection sel;
  InitFromConfig(s, sel, job);
  EXPECT_EQ(s.MaxDiffSizeUnit, -1);
  sel.TakeInventory(Inventory());
  TBackupConfig out;
  std::string error;
  EXPECT_FALSE(GetConfig(s, sel, out, error));
  EXPECT_EQ(error, "Max differential / incremental backup size unit is not selected");
  // Next on the page and GetConfig at the end both refuse the missing unit, with the same text.
  s.Page = spBackupSpecs;
  EXPECT_EQ(GoNext(s).Error, "Max differential / incremental backup size unit is not selected");
}

// GetConfig is called without walking the pages, so it must find each mistake by itself. Some
// texts differ from those Next gives for the same mistake: here "1..9999 GB", there "1..9999GB".
TEST(SettingsConfig, GetConfigTexts) {
  struct TCase {
    const char* Name;
    std::function<void(TSettingsState&)> Set;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {"size", [](TSettingsState& s) { s.MaxDiffSize = "0"; },
       "Max differential / incremental backup size \"0\" not in range 1..9999 GB"},
      {"percent",
       [](TSettingsState& s) {
         // 100 would pass as GB. With unit index 0 it is a percentage, where 99 is the limit.
         s.MaxDiffSize = "100";
         s.MaxDiffSizeUnit = 0;
       },
       "Max differential / incremental backup size \"100\" not in range 1..99%"},
      {"count", [](TSettingsState& s) { s.TransPathFullCnt = "x"; },
       "Invalid \"Other full backups kept in transport medium folder\" \"x\"."},
      {"diff limit", [](TSettingsState& s) { s.DiffLimitSpeedText = ""; },
       "Offsite differential / incremental transfer speed limit not specified."},
      {"diff unit", [](TSettingsState& s) { s.DiffLimitUnit = -1; },
       "Differential / incremental transfer speed limit unit is not selected"},
      {"format", [](TSettingsState& s) { s.Format = TFormatChoice::None; }, "File format not specified"},
      {"cipher", [](TSettingsState& s) { s.FullCipher = -1; }, "Encryption algorithm is not selected"},
      {"limit", [](TSettingsState& s) { s.LimitSpeedText = "-3"; }, "Invalid transfer speed limit \"-3\"."},
      {"scope", [](TSettingsState& s) { s.LimitScope = -1; }, "Transfer speed limit scope is not selected"},
  };
  for (const TCase& c : cases) {
    // Each case starts from a freshly loaded, valid job, so the one spoiled field decides the
    // error.
    TSettingsState s;
    TVMSelection sel;
    InitFromConfig(s, sel, RotatedJob());
    sel.TakeInventory(Inventory());
    c.Set(s);
    TBackupConfig out;
    std::string error;
    EXPECT_FALSE(GetConfig(s, sel, out, error)) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
  }
  TSettingsState s;
  TVMSelection sel;
  // Setting a format rules out the format error tested above, which leaves the empty selection as
  // the reported problem.
  s.Format = TFormatChoice::VHD;
  TBackupConfig out;
  std::string error;
  EXPECT_FALSE(GetConfig(s, sel, out, error));
  EXPECT_EQ(error, "None virtual machine is selected");
}

// Paths are compared with their case, host names without it. Full and differential storage count
// as one server just when the key files match exactly.
TEST(SettingsConfig, KeyFilesOfAnotherSpellingAreNotTheSameServer) {
  TBackupConfig job = RotatedJob();
  job.OffsiteDiffStorage.PrivateKeyFile = "/KEYS/id";
  TSettingsState s;
  TVMSelection sel;
  InitFromConfig(s, sel, job);
  EXPECT_FALSE(s.SFTPDiffSameAsFull);
  job.OffsiteDiffStorage.PrivateKeyFile = "/keys/id";
  job.OffsiteDiffStorage.Host = "SFTP.example";
  // Loads into the same state again, so the false from the first load has to be replaced.
  InitFromConfig(s, sel, job);
  EXPECT_TRUE(s.SFTPDiffSameAsFull);
}

TEST(SettingsConfig, ServerAddresses) {
  std::string error;
  for (const char* ok : {"vc.example", "10.0.0.1", "10.0.0.1:8443", "[::1]", "[fe80::1]:443", "host_1-a"})
    EXPECT_TRUE(CheckServerAddress(ok, error)) << ok;
  // An IPv6 address needs brackets, because the colons of a bare "::1" could not be told from the
  // one before a port. Port 0, 99999 and an empty port are refused, as is anything behind the
  // closing bracket other than a port.
  for (const char* bad : {"", "a/b", "user@host", "h?x", "h#x", "h x", "h\n", " h", "::1", "h:0", "h:99999", "[::1",
                          "[::1]x", "h:80:80", "h:"})
    EXPECT_FALSE(CheckServerAddress(bad, error)) << bad;
  // error is shared by all the calls above, so this sees what is left after the last one, "h:".
  EXPECT_NE(error.find("Invalid server address"), std::string::npos);
}

TEST(SettingsConfig, CipherChoices) {
  const auto& c = QCOW2EncryptionChoices();
  // Cipher and hash match in any case. A password without a cipher selects entry 4, while no
  // password or an unknown cipher selects nothing.
  EXPECT_EQ(SelectDiskEncryptionCB({"p", "AES128-XTS-PLAIN64", "SHA512"}, c), 1);
  EXPECT_EQ(SelectDiskEncryptionCB({"p", "", ""}, c), 4);
  EXPECT_EQ(SelectDiskEncryptionCB({"", "", ""}, c), -1);
  EXPECT_EQ(SelectDiskEncryptionCB({"p", "twofish", ""}, c), -1);
  TDiskEncryption e{"keep", "", ""};
  // Fills in the cipher of entry 2 and keeps the password; index -1 is refused.
  EXPECT_TRUE(GetDiskEncryptionFromCB(e, c, 2));
  EXPECT_EQ(e.Cipher, "aes256-cbc-essiv:sha256");
  EXPECT_EQ(e.Password, "keep");
  EXPECT_FALSE(GetDiskEncryptionFromCB(e, c, -1));
  EXPECT_EQ(QCOW2EncryptionTexts().size(), 5u);
}

namespace {

// Compares exactly, so a host that came back in another case counts as a difference, unlike in
// SFTPDiffSameAsFull.
bool SameStorage(const TStorageSettings& a, const TStorageSettings& b) {
  return a.Kind == b.Kind && a.Folder == b.Folder && a.Host == b.Host && a.Port == b.Port && a.User == b.User &&
         a.Pass == b.Pass && a.PrivateKeyFile == b.PrivateKeyFile && a.ServerFingerprint == b.ServerFingerprint &&
         a.TransferLimitValue == b.TransferLimitValue && a.TransferLimitUnit == b.TransferLimitUnit;
}

bool SameEnc(const TDiskEncryption& a, const TDiskEncryption& b) {
  return a.Password == b.Password && a.Cipher == b.Cipher && a.Hash == b.Hash;
}

// Returns whether diff is empty, so the caller must pass an empty string; text left in it would
// count as a difference.
bool SameJob(const TBackupConfig& a, const TBackupConfig& b, std::string& diff) {
// Each use is a complete if block, which is why the uses follow one another without semicolons. #x
// turns the field into its name for the message.
#define BG_CMP(x)        \
  if (!(a.x == b.x)) {   \
    diff += #x " ";      \
  }
  // A new field of TBackupConfig is compared once it is added to this list or to the checks below.
  BG_CMP(vCenterAddr) BG_CMP(vCenterThumbprint) BG_CMP(vCenterUser) BG_CMP(vCenterPass) BG_CMP(BackupsRotation)
  BG_CMP(IncrementalBkp) BG_CMP(BackupsFolder.Original) BG_CMP(BR_Full) BG_CMP(BR_Diff) BG_CMP(BR_Months)
  BG_CMP(BR_MonthDay) BG_CMP(MaxDiffSizeValue) BG_CMP(MaxDiffSizeUnit) BG_CMP(FullBackupsFolder.Original)
  BG_CMP(AutoPurgeFullBackupsFolder) BG_CMP(FBFolderNotAvailAct) BG_CMP(OffsiteTransportPath.Original)
  BG_CMP(OffsiteTransPathFullCnt) BG_CMP(DiskFileFormat) BG_CMP(LimitFileSizeTo2GB) BG_CMP(FullCompression)
  BG_CMP(DiffCompression) BG_CMP(CreateMountableEmptyDisk) BG_CMP(PowerOffBeforeBackup) BG_CMP(QuiescedSnapshots)
  BG_CMP(IfOVFDescRetrievingFail) BG_CMP(TransferLimitScope) BG_CMP(TransferLimitValue) BG_CMP(TransferLimitUnit)
  BG_CMP(BackupAllVM) BG_CMP(BackupVM.size()) BG_CMP(DisabledVM.size())
#undef BG_CMP
  if (!SameStorage(a.OffsiteFullStorage, b.OffsiteFullStorage)) diff += "OffsiteFullStorage ";
  if (!SameStorage(a.OffsiteDiffStorage, b.OffsiteDiffStorage)) diff += "OffsiteDiffStorage ";
  if (!SameEnc(a.FullDiskEnc, b.FullDiskEnc)) diff += "FullDiskEnc ";
  if (!SameEnc(a.DiffDiskEnc, b.DiffDiskEnc)) diff += "DiffDiskEnc ";
  // Stops at the shorter list to stay in bounds. A difference in length has already been noted
  // through the size() entries above.
  for (std::size_t i = 0; i < std::min(a.BackupVM.size(), b.BackupVM.size()); ++i) {
    const TBackupVM &x = a.BackupVM[i], &y = b.BackupVM[i];
    if (x.VMName != y.VMName || x.BackupAllDisks != y.BackupAllDisks || x.Disks.size() != y.Disks.size())
      diff += "BackupVM ";
    for (std::size_t k = 0; k < std::min(x.Disks.size(), y.Disks.size()); ++k)
      if (x.Disks[k].DoBackup != y.Disks[k].DoBackup || x.Disks[k].DiskUUID != y.Disks[k].DiskUUID)
        diff += "Disks ";
  }
  for (std::size_t i = 0; i < std::min(a.DisabledVM.size(), b.DisabledVM.size()); ++i)
    if (a.DisabledVM[i].VMName != b.DisabledVM[i].VMName) diff += "DisabledVM ";
  return diff.empty();
}

}  // namespace

TEST(SettingsConfig, OddCredentialsAndFoldersRoundTripExactly) {
  // Covers separators, non-ASCII UTF-8, 300 characters, percent and backslash, and a line break.
  // None may be trimmed, expanded or cut on the way through the state.
  const std::vector<std::string> texts = {"a;#<>|,b", "\xC3\xA4\xE2\x82\xAC p\xC3\xA4ss", std::string(300, 'x'),
                                          "%X%\\#1", "line\nbreak"};
  for (const std::string& t : texts) {
    TBackupConfig job = RotatedJob();
    job.vCenterUser = job.vCenterPass = t;
    job.BackupsFolder.Original = job.FullBackupsFolder.Original = t;
    job.OffsiteFullStorage.Pass = job.OffsiteFullStorage.User = t;
    job.OffsiteDiffStorage.Pass = job.OffsiteDiffStorage.User = t;
    job.FullDiskEnc.Password = t;
    TSettingsState s;
    TVMSelection sel;
    InitFromConfig(s, sel, job);
    sel.TakeInventory(Inventory());
    TBackupConfig out;
    std::string error;
    ASSERT_TRUE(GetConfig(s, sel, out, error)) << error;
    EXPECT_EQ(out.vCenterUser, t);
    EXPECT_EQ(out.vCenterPass, t);
    EXPECT_EQ(out.BackupsFolder.Original, t);
    EXPECT_EQ(out.FullBackupsFolder.Original, t);
    EXPECT_EQ(out.OffsiteFullStorage.Pass, t);
    EXPECT_EQ(out.OffsiteDiffStorage.User, t);
    EXPECT_EQ(out.FullDiskEnc.Password, t);
    // The text also serves as a password here, so it must not turn up in error.
    EXPECT_EQ(error.find(t), std::string::npos);
  }
}
