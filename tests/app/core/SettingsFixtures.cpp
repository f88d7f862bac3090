/*
 * Builds one sample backup job in two forms, a filled config and the settings text that describes
 * it, so that reading and writing settings can be tested against known data. The two forms and the
 * list of stored password texts are written by hand and meet only in the password constants, so a
 * change to one has to be repeated in the others. Two more builders give the text of a job with
 * few settings and a text padded to a chosen size. The comparison walks two configs field by field
 * and returns one line of text per difference, so an empty result means that no compared field
 * differs.
 */
#include "SettingsFixtures.h"

#include <algorithm>
#include <sstream>

// These texts stand on the password lines of the settings text where FullJob holds the plain
// password, for example "vc-Pass;1" for the vCenter. None of them contains ";" or "#", so they go
// between the separators as they are, without an escape.
const char* const kStoredVCenterPass = "A9%-z5khKNUkvUUM:6U=MjFhpWc1He:OWkT?%uzMav3y2:xQ";
const char* const kStoredFullEncPass = "Av:O23cS&1Kb(BcLQ0zR/jvxsUK6U+^ssTz:&a67F/GiY)?hO%D%";
const char* const kStoredDiffEncPass = "cKEXd&WfFR0.qy^=p=E[T[ebJzMrDdb9%[d20F_3p7GiiHDMxyGe";
const char* const kStoredOffsiteFullPass = "6o/oc]Ja:pkfWsc]k:K-bws=J:QR.(T*qJ?8*q2k2(z5d=TxTZFm1iVC3.2:";
const char* const kStoredOffsiteDiffPass = "pZ(MK]WxADPHGE.[v&P@JTpg.JpCAQ.+^_zlbWq76D?dAx6qd0Fv(PMdTg2E";

// Sets most fields to something the default job text does not have, such as BR_Diff 6 against 4
// and BR_MonthDay 1 against 15, so a setting that gets lost on the way shows up as a difference.
// The compression fields are left as TBackupConfig initializes them; the job text has 0 for both.
TBackupConfig FullJob() {
  TBackupConfig c;
  c.vCenterAddr = "vc.example.test";
  c.vCenterUser = "administrator@vsphere.local";
  c.vCenterPass = "vc-Pass;1";
  c.vCenterThumbprint = "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:11:22:33";
  c.BackupsRotation = true;
  c.IncrementalBkp = true;
  // The ";" would end the value in the settings text, where it appears as "#3B".
  c.BackupsFolder.Original = "/backups/incr; daily";
  // This value appears nowhere in the job text, and ConfigDifference looks only at Original, so
  // the two paths differ on purpose: an expanded path that reached the file would be noticed.
  c.BackupsFolder.Expanded = "/never/written";
  c.BR_Full = 3;
  c.BR_Diff = 6;
  c.BR_Months = 2;
  c.BR_MonthDay = 1;
  c.MaxDiffSizeValue = 20;
  c.MaxDiffSizeUnit = "GB";
  // Here the escape character itself needs an escape: "#" becomes "#23", and with the "1" behind
  // it the text reads "/mnt/full #231". A reader must take exactly two digits after the "#" to get
  // "#1" back.
  c.FullBackupsFolder.Original = "/mnt/full #1";
  c.AutoPurgeFullBackupsFolder = false;
  c.FBFolderNotAvailAct = fbfnaaCreateDiff;
  c.OffsiteTransportPath.Original = "/media/transport";
  c.OffsiteTransPathFullCnt = 2;
  // A reference, so the assignments below land in the config itself. This storage has a port but
  // no key file and no transfer limit, and the job text has no lines for those two.
  TStorageSettings& full = c.OffsiteFullStorage;
  full.Kind = skSFTP;
  full.Folder = "/srv/full";
  full.Host = "sftp.example.test";
  full.Port = 2222;
  full.User = "backup";
  full.Pass = "sftp|full";
  full.ServerFingerprint = "(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
  // The counterpart of the full storage: a key file and a transfer limit are set and the port is
  // not, so the text has no OffsiteDiffPort line. Between them the two storages cover the optional
  // lines both present and absent.
  TStorageSettings& diff = c.OffsiteDiffStorage;
  diff.Kind = skSFTP;
  diff.Folder = "/srv/diff";
  diff.Host = "sftp2.example.test";
  diff.User = "offsite";
  diff.Pass = "sftp<diff>";
  diff.PrivateKeyFile = "/root/.ssh/id_ed25519";
  diff.ServerFingerprint = "(MD5):ff:ee:dd:cc:bb:aa:99:88:77:66:55:44:33:22:11:00";
  diff.TransferLimitValue = 5;
  diff.TransferLimitUnit = tluMbitps;
  c.DiskFileFormat = bffQCOW2;
  c.LimitFileSizeTo2GB = false;
  // The values go in by position: password, cipher, hash. The "#" in the password never shows in
  // the job text, as the password line carries the stored form.
  c.FullDiskEnc = {"enc#Full", "aes-xts-plain64", "sha256"};
  c.DiffDiskEnc = {"enc-Diff", "aes-cbc-essiv", "sha1"};
  c.CreateMountableEmptyDisk = true;
  c.PowerOffBeforeBackup = true;
  c.QuiescedSnapshots = false;
  c.IfOVFDescRetrievingFail = lmkError;
  c.TransferLimitValue = 100;
  c.TransferLimitUnit = tluMBps;
  c.TransferLimitScope = tlsDiffIncr;
  c.BackupAllVM = true;

  // Has a GuestName and no GuestDesc, while the second machine has it the other way round; the
  // text leaves out the line of the empty one. BackupAllDisks is not set here and is expected as
  // an empty value, "VMI[0]BackupAllDisks;;".
  TBackupVM web;
  web.GuestName = "Debian GNU/Linux 12 (64-bit)";
  web.Text = "vm-42";
  web.Type_ = "VirtualMachine";
  web.VMName = "web01";
  web.VMPath = "[datastore1] web01/web01.vmx";
  web.VMSMBIOSID = "4204c1b2-8b1d-2a3c-9f1e-0123456789ab";
  web.VMInstanceID = "5004c1b2-8b1d-2a3c-9f1e-0123456789ab";
  // By position: file name, root file name, capacity in kB (16777216 is 16 GiB), disk type, device
  // key, UUID and whether to back the disk up. The file name differs from the root file name only
  // on this disk, so swapping the two would be noticed here.
  web.Disks.push_back({"[datastore1] web01/web01-000001.vmdk", "[datastore1] web01/web01.vmdk", 16777216,
                       "flatVer2", 2000, "6000C29a-1111-2222-3333-444455556666", true});
  web.Disks.push_back({"[datastore1] web01/web01_1.vmdk", "[datastore1] web01/web01_1.vmdk", 1048576, "flatVer2",
                       2001, "6000C29a-7777-8888-9999-aaaabbbbcccc", false});
  // Its description and name hold a comma, angle brackets and a bar, which the text has as "#2C",
  // "#3C", "#3E" and "#7C". It has no VMInstanceID, and so no line for it.
  TBackupVM db;
  db.GuestDesc = "Windows, <SQL>";
  db.Text = "vm-43";
  db.Type_ = "VirtualMachine";
  db.VMName = "db 01 | prod";
  db.VMPath = "[datastore2] db/db.vmx";
  db.VMSMBIOSID = "4204c1b2-0000-0000-0000-0123456789ab";
  db.BackupAllDisks = true;
  db.Disks.push_back({"[datastore2] db/db.vmdk", "[datastore2] db/db.vmdk", 8388608, "sparseVer2", 2000,
                      "6000C29b-0000-1111-2222-333344445555", true});
  // The machines are copied, so their disks must be complete by now. Their order gives the indexes
  // in the text: web is VMI[0], db is VMI[1].
  c.BackupVM = {web, db};
  TDisabledVM test;
  test.Text = "vm-7";
  test.Type_ = "VirtualMachine";
  test.VMName = "test,lab";
  test.VMPath = "[datastore1] test/test.vmx";
  test.VMSMBIOSID = "4204c1b2-7777-7777-7777-0123456789ab";
  c.DisabledVM = {test};
  return c;
}

// The order is positional and differs from that of the job text, where both offsite passwords come
// before the two encryption passwords.
TStoredPasswordTexts FullJobCaches() {
  return {kStoredVCenterPass, kStoredFullEncPass, kStoredDiffEncPass, kStoredOffsiteFullPass, kStoredOffsiteDiffPass};
}

namespace {
// Ends each line with CR LF, the last one included, so the result can be compared byte for byte
// with a file's content.
std::string Lines(std::initializer_list<std::string> AList) {
  std::string text;
  for (const std::string& l : AList) text += l + "\r\n";
  return text;
}
}  // namespace

// The text that belongs to FullJob. A line is "name;value;", with "X" for true and nothing for
// false, and enums appear as short codes, such as "CDI" for fbfnaaCreateDiff. List entries carry
// zero-based indexes: VMI[i] follows BackupVM, DI[j] the disks of that machine and NBVM[i]
// DisabledVM. The order of the lines counts for any comparison of whole texts.
std::string FullJobFileText() {
  return Lines({
      "Q-Brontavex Settings VER #1.00",
      "vCenterAddr;vc.example.test;",
      "vCenterUser;administrator@vsphere.local;",
      std::string("vCenterPass;") + kStoredVCenterPass + ";",
      "vCenterThumbprint;0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:11:22:33;",
      "BackupsRotation;X;",
      "IncrementalBkp;X;",
      "BackupsFolder;/backups/incr#3B daily;",
      "BR_Full;3;",
      "BR_Diff;6;",
      "BR_Months;2;",
      "BR_MonthDay;1;",
      "MaxDiffSizeV;20;",
      "MaxDiffSizeU;GB;",
      "FullBackupsFolder;/mnt/full #231;",
      "AutoPurgeFullBackupsFolder;;",
      "OffsiteTransportPath;/media/transport;",
      "OffsiteTransPathFullCnt;2;",
      "OffsiteFullKind;SFTP;",
      "OffsiteFullFolder;/srv/full;",
      "OffsiteFullHost;sftp.example.test;",
      "OffsiteFullPort;2222;",
      "OffsiteFullUser;backup;",
      std::string("OffsiteFullPass;") + kStoredOffsiteFullPass + ";",
      "OffsiteFullFingerprint;(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff;",
      "OffsiteDiffKind;SFTP;",
      "OffsiteDiffFolder;/srv/diff;",
      "OffsiteDiffHost;sftp2.example.test;",
      "OffsiteDiffUser;offsite;",
      std::string("OffsiteDiffPass;") + kStoredOffsiteDiffPass + ";",
      "OffsiteDiffPrivKeyFile;/root/.ssh/id_ed25519;",
      "OffsiteDiffFingerprint;(MD5):ff:ee:dd:cc:bb:aa:99:88:77:66:55:44:33:22:11:00;",
      "OffsiteDiffTransferLimitValue;5;",
      "OffsiteDiffTransferLimitUnit;Mbit/s;",
      "FBFolderNotAvailAct;CDI;",
      "DiskFileFormat;QCOW2;",
      "LimitFileSizeTo2GB;;",
      "FullCompression;0;",
      "DiffCompression;0;",
      std::string("FullPass;") + kStoredFullEncPass + ";",
      "FullCipher;aes-xts-plain64;",
      "FullHash;sha256;",
      std::string("DiffPass;") + kStoredDiffEncPass + ";",
      "DiffCipher;aes-cbc-essiv;",
      "DiffHash;sha1;",
      "CreateMountableEmptyDisk;X;",
      "PowerOffBeforeBackup;X;",
      "QuiescedSnapshots;;",
      "IfOVFDescRetrievingFail;LE;",
      "TransferLimitValue;100;",
      "TransferLimitUnit;MB/s;",
      "TransferLimitScope;DI;",
      "BackupAllVM;X;",
      "VMI[0]GuestName;Debian GNU/Linux 12 (64-bit);",
      "VMI[0]Text;vm-42;",
      "VMI[0]Type;VirtualMachine;",
      "VMI[0]VMName;web01;",
      "VMI[0]VMPath;[datastore1] web01/web01.vmx;",
      "VMI[0]VMSMBIOSID;4204c1b2-8b1d-2a3c-9f1e-0123456789ab;",
      "VMI[0]VMInstanceID;5004c1b2-8b1d-2a3c-9f1e-0123456789ab;",
      "VMI[0]BackupAllDisks;;",
      "VMI[0]DI[0]FileName;[datastore1] web01/web01-000001.vmdk;",
      "VMI[0]DI[0]RootFileName;[datastore1] web01/web01.vmdk;",
      "VMI[0]DI[0]CapacitykB;16777216;",
      "VMI[0]DI[0]DiskType;flatVer2;",
      "VMI[0]DI[0]DeviceKey;2000;",
      "VMI[0]DI[0]DiskUUID;6000C29a-1111-2222-3333-444455556666;",
      "VMI[0]DI[0]DoBackup;X;",
      "VMI[0]DI[1]FileName;[datastore1] web01/web01_1.vmdk;",
      "VMI[0]DI[1]RootFileName;[datastore1] web01/web01_1.vmdk;",
      "VMI[0]DI[1]CapacitykB;1048576;",
      "VMI[0]DI[1]DiskType;flatVer2;",
      "VMI[0]DI[1]DeviceKey;2001;",
      "VMI[0]DI[1]DiskUUID;6000C29a-7777-8888-9999-aaaabbbbcccc;",
      "VMI[0]DI[1]DoBackup;;",
      "VMI[1]GuestDesc;Windows#2C #3CSQL#3E;",
      "VMI[1]Text;vm-43;",
      "VMI[1]Type;VirtualMachine;",
      "VMI[1]VMName;db 01 #7C prod;",
      "VMI[1]VMPath;[datastore2] db/db.vmx;",
      "VMI[1]VMSMBIOSID;4204c1b2-0000-0000-0000-0123456789ab;",
      "VMI[1]BackupAllDisks;X;",
      "VMI[1]DI[0]FileName;[datastore2] db/db.vmdk;",
      "VMI[1]DI[0]RootFileName;[datastore2] db/db.vmdk;",
      "VMI[1]DI[0]CapacitykB;8388608;",
      "VMI[1]DI[0]DiskType;sparseVer2;",
      "VMI[1]DI[0]DeviceKey;2000;",
      "VMI[1]DI[0]DiskUUID;6000C29b-0000-1111-2222-333344445555;",
      "VMI[1]DI[0]DoBackup;X;",
      "NBVM[0]Text;vm-7;",
      "NBVM[0]Type;VirtualMachine;",
      "NBVM[0]VMName;test#2Clab;",
      "NBVM[0]VMPath;[datastore1] test/test.vmx;",
      "NBVM[0]VMSMBIOSID;4204c1b2-7777-7777-7777-0123456789ab;",
  });
}

// A job without addresses, folders, passwords or machines: such lines are absent rather than
// empty, while false flags and zero numbers keep theirs. With a TransferLimitValue of 0 there is
// no unit or scope line either.
std::string DefaultJobFileText() {
  return Lines({
      "Q-Brontavex Settings VER #1.00", "BackupsRotation;;", "IncrementalBkp;;", "BR_Full;3;", "BR_Diff;4;",
      "BR_Months;2;", "BR_MonthDay;15;", "MaxDiffSizeV;50;", "MaxDiffSizeU;%;", "AutoPurgeFullBackupsFolder;X;",
      "FBFolderNotAvailAct;ERR;", "LimitFileSizeTo2GB;;", "FullCompression;0;", "DiffCompression;0;",
      "CreateMountableEmptyDisk;X;", "PowerOffBeforeBackup;;", "QuiescedSnapshots;X;", "IfOVFDescRetrievingFail;LW;",
      "TransferLimitValue;0;", "BackupAllVM;;",
  });
}

// Returns exactly ABytes bytes, unless the header and ABody are already longer; then they come
// back uncut. ABody should end with a line break, or the first filler joins its last line. With an
// empty ABody and ABytes 100, the header takes 32 bytes, eleven fillers of 6 bytes bring it to 98,
// and two "z" complete it.
std::string PaddedSettingsFileText(const std::string& ABody, std::size_t ABytes) {
  std::string text = "Q-Brontavex Settings VER #1.00\r\n" + ABody;
  while (text.size() + 6 <= ABytes) text += "x;y;\r\n";
  // At most five bytes are left for this. The test also keeps the unsigned subtraction from
  // wrapping when the text is already longer than ABytes.
  if (text.size() < ABytes) text.append(ABytes - text.size(), 'z');  // a last piece without ";": no line
  return text;
}

namespace {

// Collects the differences in FText in the order of the calls; equal fields leave no trace.
class TDiff {
 public:
  // Both values must have the same type, as T is deduced from each of them. The type needs == and,
  // unless it is a string, an output operator.
  template <class T>
  void Field(const std::string& AName, const T& A, const T& B) {
    if (A == B) return;
    std::ostringstream s;
    s << AName << ": " << Show(A) << " != " << Show(B) << "\n";
    FText += s.str();
  }
  // Takes the base fields that both lists have in common: ConfigDifference also passes its
  // TBackupVM entries here and compares their disks itself.
  void Identity(const std::string& P, const TDisabledVM& A, const TDisabledVM& B) {
    Field(P + "GuestName", A.GuestName, B.GuestName);
    Field(P + "GuestDesc", A.GuestDesc, B.GuestDesc);
    Field(P + "Text", A.Text, B.Text);
    Field(P + "Type_", A.Type_, B.Type_);
    Field(P + "VMName", A.VMName, B.VMName);
    Field(P + "VMPath", A.VMPath, B.VMPath);
    Field(P + "VMSMBIOSID", A.VMSMBIOSID, B.VMSMBIOSID);
    Field(P + "VMInstanceID", A.VMInstanceID, B.VMInstanceID);
  }
  void Storage(const std::string& P, const TStorageSettings& A, const TStorageSettings& B) {
    // Enums are compared as int, so the report shows their numbers, not the codes of the settings
    // text.
    Field(P + "Kind", int(A.Kind), int(B.Kind));
    Field(P + "Folder", A.Folder, B.Folder);
    Field(P + "Host", A.Host, B.Host);
    Field(P + "Port", A.Port, B.Port);
    Field(P + "User", A.User, B.User);
    Field(P + "Pass", A.Pass, B.Pass);
    Field(P + "PrivateKeyFile", A.PrivateKeyFile, B.PrivateKeyFile);
    Field(P + "ServerFingerprint", A.ServerFingerprint, B.ServerFingerprint);
    Field(P + "TransferLimitValue", A.TransferLimitValue, B.TransferLimitValue);
    Field(P + "TransferLimitUnit", int(A.TransferLimitUnit), int(B.TransferLimitUnit));
  }
  std::string Text() const { return FText; }

 private:
  // For strings this overload wins over the template. The quotes make an empty value or a trailing
  // blank visible, as in Host: "" != "a".
  static std::string Show(const std::string& S) { return "\"" + S + "\""; }
  template <class T>
  static T Show(const T& V) {
    return V;
  }
  std::string FText;
};

}  // namespace

// Each field is listed by hand, so a field added to the config goes unnoticed until it gets a line
// here. Passwords are compared in their plain form, not as stored texts.
std::string ConfigDifference(const TBackupConfig& A, const TBackupConfig& B) {
  TDiff d;
  d.Field("vCenterAddr", A.vCenterAddr, B.vCenterAddr);
  d.Field("vCenterThumbprint", A.vCenterThumbprint, B.vCenterThumbprint);
  d.Field("vCenterUser", A.vCenterUser, B.vCenterUser);
  d.Field("vCenterPass", A.vCenterPass, B.vCenterPass);
  d.Field("BackupsRotation", A.BackupsRotation, B.BackupsRotation);
  d.Field("IncrementalBkp", A.IncrementalBkp, B.IncrementalBkp);
  // Only the path as entered counts; a difference in Expanded is not reported, here or for the two
  // other folders.
  d.Field("BackupsFolder", A.BackupsFolder.Original, B.BackupsFolder.Original);
  d.Field("BR_Full", A.BR_Full, B.BR_Full);
  d.Field("BR_Diff", A.BR_Diff, B.BR_Diff);
  d.Field("BR_Months", A.BR_Months, B.BR_Months);
  d.Field("BR_MonthDay", A.BR_MonthDay, B.BR_MonthDay);
  d.Field("MaxDiffSizeValue", A.MaxDiffSizeValue, B.MaxDiffSizeValue);
  d.Field("MaxDiffSizeUnit", A.MaxDiffSizeUnit, B.MaxDiffSizeUnit);
  d.Field("FullBackupsFolder", A.FullBackupsFolder.Original, B.FullBackupsFolder.Original);
  d.Field("AutoPurgeFullBackupsFolder", A.AutoPurgeFullBackupsFolder, B.AutoPurgeFullBackupsFolder);
  d.Field("FBFolderNotAvailAct", int(A.FBFolderNotAvailAct), int(B.FBFolderNotAvailAct));
  d.Field("OffsiteTransportPath", A.OffsiteTransportPath.Original, B.OffsiteTransportPath.Original);
  d.Field("OffsiteTransPathFullCnt", A.OffsiteTransPathFullCnt, B.OffsiteTransPathFullCnt);
  d.Storage("OffsiteFull.", A.OffsiteFullStorage, B.OffsiteFullStorage);
  d.Storage("OffsiteDiff.", A.OffsiteDiffStorage, B.OffsiteDiffStorage);
  d.Field("DiskFileFormat", int(A.DiskFileFormat), int(B.DiskFileFormat));
  d.Field("LimitFileSizeTo2GB", A.LimitFileSizeTo2GB, B.LimitFileSizeTo2GB);
  d.Field("FullCompression", A.FullCompression, B.FullCompression);
  d.Field("DiffCompression", A.DiffCompression, B.DiffCompression);
  auto encryption = [&d](const std::string& P, const TDiskEncryption& a, const TDiskEncryption& b) {
    d.Field(P + "Password", a.Password, b.Password);
    d.Field(P + "Cipher", a.Cipher, b.Cipher);
    d.Field(P + "Hash", a.Hash, b.Hash);
  };
  encryption("FullDiskEnc.", A.FullDiskEnc, B.FullDiskEnc);
  encryption("DiffDiskEnc.", A.DiffDiskEnc, B.DiffDiskEnc);
  d.Field("CreateMountableEmptyDisk", A.CreateMountableEmptyDisk, B.CreateMountableEmptyDisk);
  d.Field("PowerOffBeforeBackup", A.PowerOffBeforeBackup, B.PowerOffBeforeBackup);
  d.Field("QuiescedSnapshots", A.QuiescedSnapshots, B.QuiescedSnapshots);
  d.Field("IfOVFDescRetrievingFail", int(A.IfOVFDescRetrievingFail), int(B.IfOVFDescRetrievingFail));
  d.Field("TransferLimitScope", int(A.TransferLimitScope), int(B.TransferLimitScope));
  d.Field("TransferLimitValue", A.TransferLimitValue, B.TransferLimitValue);
  d.Field("TransferLimitUnit", int(A.TransferLimitUnit), int(B.TransferLimitUnit));
  d.Field("BackupAllVM", A.BackupAllVM, B.BackupAllVM);
  // The sizes are reported first because the loop below stops at the shorter list: with 2 machines
  // against 1, the extra one shows only as "BackupVM.size: 2 != 1".
  d.Field("BackupVM.size", A.BackupVM.size(), B.BackupVM.size());
  // Entries are matched by position, not by identity, so the same machines in another order count
  // as different. The prefix leads to the spot, as in "BackupVM[0].Disks[1].DoBackup: 0 != 1".
  for (std::size_t i = 0; i < std::min(A.BackupVM.size(), B.BackupVM.size()); ++i) {
    const std::string p = "BackupVM[" + std::to_string(i) + "].";
    const TBackupVM &a = A.BackupVM[i], &b = B.BackupVM[i];
    d.Identity(p, a, b);
    d.Field(p + "BackupAllDisks", a.BackupAllDisks, b.BackupAllDisks);
    d.Field(p + "Disks.size", a.Disks.size(), b.Disks.size());
    for (std::size_t j = 0; j < std::min(a.Disks.size(), b.Disks.size()); ++j) {
      const std::string q = p + "Disks[" + std::to_string(j) + "].";
      const TBackupVMDisk &x = a.Disks[j], &y = b.Disks[j];
      d.Field(q + "FileName", x.FileName, y.FileName);
      d.Field(q + "RootFileName", x.RootFileName, y.RootFileName);
      d.Field(q + "CapacitykB_x64", x.CapacitykB_x64, y.CapacitykB_x64);
      d.Field(q + "DiskType", x.DiskType, y.DiskType);
      d.Field(q + "DeviceKey", x.DeviceKey, y.DeviceKey);
      d.Field(q + "DiskUUID", x.DiskUUID, y.DiskUUID);
      d.Field(q + "DoBackup", x.DoBackup, y.DoBackup);
    }
  }
  // Disabled machines have no disks to compare, so the size and the identity fields are enough.
  d.Field("DisabledVM.size", A.DisabledVM.size(), B.DisabledVM.size());
  for (std::size_t i = 0; i < std::min(A.DisabledVM.size(), B.DisabledVM.size()); ++i)
    d.Identity("DisabledVM[" + std::to_string(i) + "].", A.DisabledVM[i], B.DisabledVM[i]);
  return d.Text();
}
