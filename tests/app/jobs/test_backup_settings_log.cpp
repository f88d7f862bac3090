// The settings section of a backup run log and the summary rows shown when the run starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "app/jobs/BackupSettingsLog.h"
#include "app/jobs/BackupSettingsRows.h"
#include "app/jobs/BackupSettingsTexts.h"
#include "foundation/RunLogText.h"
#include "tests/app/jobs/JobConfigs.h"
#include "tests/support/TempFolder.h"

namespace {

// The settings sub-section as the text run log writes it, line ends as "\n".
std::string SettingsText(const TBackupConfig& C, TBackupType AType, bool ALocalize = false) {
  // Each call gets its own temporary folder, so two renderings compared in one expectation never
  // read each other's file.
  TTempFolder Dir("jobslog");
  const std::string File = Dir / "run.dbl";
  {
    // The inner block ends the log object's lifetime before the file is read back below, so the
    // text is taken from a log that has finished writing.
    TLogFileDravTXT Log(TDateTime::Encode(2026, 12, 16, 10, 0, 0, 0), ALocalize, false, "Backup V.M.");
    Log.SetFileName(File);
    // The caller's section has to be open first, because AddSettingsToLog adds its part as a
    // sub-section inside it. The state check after the call confirms that this outer section is
    // the current level again.
    Log.OpenSection("Backups Rotation", "Backups Rotation");
    AddSettingsToLog(&Log, C, AType);
    EXPECT_EQ(Log.CurrentState(), 2);  // the sub-section is closed again
  }
  std::string All = ReadWholeFile(File), Body;
  // Everything up to and including this marker is the file's own header and is not compared. The
  // marker is 10 characters long (2 for the line end, 6 for the name, 2 for the line end), hence
  // the p + 10 below.
  const auto p = All.find("\r\n[DATA]\r\n");
  // A visible placeholder makes a golden comparison fail with a readable reason. Without this
  // return, npos + 10 would wrap round to a small offset and cut the text at a meaningless place.
  if (p == std::string::npos) return "<no data>";
  // Carriage returns are dropped because the raw string literals in the tests hold bare "\n" line
  // ends.
  for (char c : All.substr(p + 10))
    if (c != '\r') Body += c;
  // The heading comes from OpenSection above and not from the code under test, so it is cut off.
  // The blank line that still follows it is why the golden log text starts with an empty line.
  const std::string Head = "========== Backups Rotation ==========\n\n";
  // rfind with position 0 can match only at the very start, so this is a prefix test. If the
  // heading differs, the whole body is returned and the mismatch shows up in the failure output.
  return Body.rfind(Head, 0) == 0 ? Body.substr(Head.size()) : Body;
}

// One row per line; the localised rows are the same English texts.
std::string RowsText(const TBackupConfig& C, TBackupType AType) {
  std::string R;
  // Each row adds exactly one "\n", so a row with empty text becomes one of the blank lines
  // between groups. The golden row texts end in such a blank line.
  for (const auto& Row : BackupSettingsSummaryRows(C, AType)) {
    EXPECT_EQ(Row.Orig, Row.Loc);
    R += Row.Orig + "\n";
  }
  return R;
}

// The rotation job as a forced incremental run with its own SFTP login for the incremental
// storage and VMDK compression for full backups only.
TBackupConfig CompressedJob() {
  TBackupConfig C = RotationJob();
  // One differing login field is enough to stop the incremental storage being summarised as "Same
  // server, login as for full backups"; its server, port, fingerprint and user are then written
  // out.
  C.OffsiteDiffStorage.User = "other";
  // The disk passwords of the rotation job stay set, but the expected VMDK texts have compression
  // lines and no encryption lines: the format decides which of the two is described.
  C.DiskFileFormat = bffVMDK;
  // Only the full level is raised. The incremental level keeps the rotation job's value, which
  // renders as "none" beside "normal (6)".
  C.FullCompression = 6;
  return C;
}

}  // namespace

// A forced full run: both storages on one server with one login, QCOW2 encrypted.
TEST(BackupSettingsLog, GoldenFullRunOneServerEncrypted) {
  const TBackupConfig C = RotationJob();
  // The second VM covers the mixed disk list: two marked disks, then "All other disks, except
  // excluded", then the one unmarked disk under its own heading. The incremental storage's host is
  // typed in capitals, as the next test shows, yet it still counts as the same server here. The
  // vCenter password appears only as "Yes".
  EXPECT_EQ(SettingsText(C, bcktFull), R"golden(
[Settings]
vCenter or ESX(i) Addr: "esx1.example.test"
vCenter or ESX(i) User: "root"
vCenter or ESX(i) Password: Yes


{Backup VM [1]}
Name: "web 01"
Path: "[ds1] web01/web01.vmx"
Disks to backup:
"[ds1] web01/web01.vmdk (16.00 GB)"


{Backup VM [2]}
Name: "db"
Path: "[ds2] db/db.vmx"
Disks to backup:
"[ds2] db/db.vmdk (8.00 GB)"
"[ds2] db/db_1.vmdk (1.50 MB)"
"All other disks, except excluded"

Excluded disks:
"[ds2] db/db_2.vmdk (1.00 GB)"


{Not Backup VM [1]}
Name: "scratch"
Path: "[ds1] scratch/scratch.vmx"


Backup all other VM: Yes

Full Backups Folder Original: "/full/%USERNAME%"
Full Backups Folder Expanded: "/full/op"
Incremental Backups Folder: "/backups"
Store Full Backups: 3
Store Incr. Backups: 4
Store Monthly Backups: 2
Monthly Backup on Month Day: 15
Max size of incr. backup: 2GB
Remove old backups from full backups folder if accessible: Yes
When full backups folder not accessible: Create incremental backup

V.M. Power OFF before backup: No
Create quiesced snapshot: Yes
Create mountable diff. disk: Yes
If OVF desc. retrieving fail: Log as WARNING

Transfer speed limit: 10 Mbit/s, only for Incremental backup

Full Backups Transport Medium Folder: "/media/transport"
Other Full Backups Kept in Transport Medium Folder: 1

Offsite Full SFTP Server: "vault.example.test"
Offsite Full SFTP Port: 22
Offsite Full SFTP Fingerprint: "(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"
Offsite Full SFTP User: "bkp"
Offsite Full SFTP Auth: by password
Offsite Full SFTP Folder: "/srv/full"

Offsite Incremental SFTP Folder: "/srv/incr"
Offsite Incremental SFTP Settings: Same server, login as for full backups
Offsite Incremental Transfer speed limit: 5 MB/s

Backup files Format: QCOW2 - encrypted single file
Full Backup Encrypted: Yes
Full Backup Encryption: AES 128 bit, XTS, Plain64 / SHA256
Incremental Backup Encrypted: Yes
Incr. Backup Encryption: AES 128 bit, XTS, Plain64 / SHA256
Same password for full and incr. backup: No
)golden");
  // Asking the log for localised output must not change the text, since the localised texts equal
  // the English ones here.
  EXPECT_EQ(SettingsText(C, bcktFull, true), SettingsText(C, bcktFull));
  // The rows are a shorter view of the same job. Retention counts, snapshot options and OVF
  // handling are left out, values lose their quotes, long folder paths go on a line of their own,
  // and the excluded VM is nested under "Backup all other virtual machines, except:". A set host
  // password is shown as a fixed mask.
  EXPECT_EQ(RowsText(C, bcktFull), R"golden(vCenter or ESX(i) Addr : esx1.example.test
vCenter or ESX(i) User : root
vCenter or ESX(i) Password : *****

Virtual Machine [1]
Name : web 01
Path : [ds1] web01/web01.vmx
Disks to backup
   [ds1] web01/web01.vmdk (16.00 GB)

Virtual Machine [2]
Name : db
Path : [ds2] db/db.vmx
Disks to backup
   [ds2] db/db.vmdk (8.00 GB)
   [ds2] db/db_1.vmdk (1.50 MB)
   All other disks, except:
      [ds2] db/db_2.vmdk (1.00 GB)

Backup all other virtual machines, except:
   Name : scratch
   Path : [ds1] scratch/scratch.vmx

Full Backups Folder Original
/full/%USERNAME%

Full Backups Folder Expanded
/full/op

Incremental Backups Folder
/backups

Transfer speed limit : 10 Mbit/s, only for Incremental backup

Full Backups Transport Medium Folder
/media/transport

Other Full Backups Kept in Transport Medium Folder : 1

Offsite Full SFTP Server : vault.example.test
Offsite Full SFTP Port : 22
Offsite Full SFTP Fingerprint : (MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff
Offsite Full SFTP User : bkp
Offsite Full SFTP Auth : by password
Offsite Full SFTP Folder : /srv/full

Offsite Incremental SFTP Folder : /srv/incr
Offsite Incremental SFTP Settings : Same server, login as for full backups
Offsite Incremental Transfer speed limit : 5 MB/s

Backup files Format : QCOW2 - encrypted single file
Full Backup Encryption : AES 128 bit, XTS, Plain64 / SHA256
Incr. Backup Encryption : AES 128 bit, XTS, Plain64 / SHA256
Different password for full and incr. backup

)golden");
}

// A forced incremental run: two logins, compression that differs between full and incremental.
TEST(BackupSettingsLog, GoldenIncrementalRunTwoLoginsCompressed) {
  const TBackupConfig C = CompressedJob();
  // The job and the run type both differ from the first golden test, so the comparison of the
  // leading part below also shows that neither of them affects the lines before the incremental
  // storage.
  const std::string log = SettingsText(C, bcktIncr);
  // Up to the incremental storage the job reads as the full run's; the rest tells the two apart.
  const auto split = log.find("Offsite Incremental");
  // This has to stop the test, because substr(npos) further down would throw std::out_of_range.
  ASSERT_NE(split, std::string::npos);
  // Both texts are cut at the same offset, so the comparison also fails if the shared part grows
  // or shrinks in only one of them.
  EXPECT_EQ(log.substr(0, split), SettingsText(RotationJob(), bcktFull).substr(0, split));
  // The host is printed as it was typed, in capitals: letter case is ignored when servers are
  // compared but kept for display. As soon as one of the two backup kinds is compressed, both
  // levels are listed, even the one that is "none".
  EXPECT_EQ(log.substr(split), R"golden(Offsite Incremental SFTP Server: "VAULT.example.test"
Offsite Incremental SFTP Port: 22
Offsite Incremental SFTP Fingerprint: "(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"
Offsite Incremental SFTP User: "other"
Offsite Incremental SFTP Auth: by password
Offsite Incremental SFTP Folder: "/srv/incr"
Offsite Incremental Transfer speed limit: 5 MB/s

Backup files Format: VMDK - compressed single file
Full Backup Compression: normal (6)
Incr. Backup Compression: none
)golden");
  const std::string rows = RowsText(C, bcktIncr);
  // The split is searched for again because the rows are laid out differently from the log, so the
  // log's offset would not fit them.
  const auto rowSplit = rows.find("Offsite Incremental");
  ASSERT_NE(rowSplit, std::string::npos);
  EXPECT_EQ(rows.substr(0, rowSplit), RowsText(RotationJob(), bcktFull).substr(0, rowSplit));
  EXPECT_EQ(rows.substr(rowSplit), R"golden(Offsite Incremental SFTP Server : VAULT.example.test
Offsite Incremental SFTP Port : 22
Offsite Incremental SFTP Fingerprint : (MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff
Offsite Incremental SFTP User : other
Offsite Incremental SFTP Auth : by password
Offsite Incremental SFTP Folder : /srv/incr
Offsite Incremental Transfer speed limit : 5 MB/s

Backup files Format : VMDK - compressed single file
Full Backup Compression : normal (6)
Incr. Backup Compression : none

)golden");
}

// Table of small deviations from RotationJob. Each entry changes a fresh copy of the job, renders
// it both as log text and as rows, and checks that certain fragments are present or absent. Many
// fragments span several lines, so they also pin the order and adjacency of lines, or prove that
// nothing follows a value before the line ends.
TEST(BackupSettingsLog, EdgeCases) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupConfig&)> Change;
    TBackupType Type;
    // An empty list checks nothing for that output. The Lacks lists search the whole text, so a
    // fragment there must not occur for another VM or storage of the job either.
    std::vector<std::string> LogHas, LogLacks, RowsHas, RowsLack;
  };
  // The three flags mark the disks that are backed up, and All is the VM's "all disks" switch,
  // which decides whether unmarked disks are listed as exceptions. A capacity of 1024 kB is
  // 1,048,576 bytes and renders as "1.00 MB".
  const auto ThreeDisks = [](TBackupVM& VM, bool A, bool B, bool C, bool All) {
    VM.Disks = {JobDisk("[ds] a.vmdk", 1024, A), JobDisk("[ds] b.vmdk", 1024, B), JobDisk("[ds] c.vmdk", 1024, C)};
    VM.BackupAllDisks = All;
  };
  const std::vector<TCase> cases = {
      {"two of three disks and all disks",
       [&](TBackupConfig& C) { ThreeDisks(C.BackupVM[0], true, true, false, true); },
       bcktFull,
       {"Disks to backup:\n\"[ds] a.vmdk (1.00 MB)\"\n\"[ds] b.vmdk (1.00 MB)\"\n\"All other disks, except excluded\"\n\n"
        "Excluded disks:\n\"[ds] c.vmdk (1.00 MB)\"\n"},
       {},
       {"   [ds] b.vmdk (1.00 MB)\n   All other disks, except:\n      [ds] c.vmdk (1.00 MB)\n"},
       {}},
      {"no disk marked and all disks",
       [&](TBackupConfig& C) { ThreeDisks(C.BackupVM[0], false, false, false, true); },
       bcktFull,
       {"Disks to backup:\n\"All disks, except excluded\"\n"},
       {},
       {"Disks to backup\n   All disks, except:\n      [ds] a.vmdk"},
       {}},
      {"all disks marked",
       [&](TBackupConfig& C) {
         // The second VM has an excluded disk of its own, whose "Excluded disks" heading would
         // break the absence check of this case.
         C.BackupVM.resize(1);
         ThreeDisks(C.BackupVM[0], true, true, true, true);
       },
       bcktFull,
       {"\"[ds] c.vmdk (1.00 MB)\"\n\"All other disks\"\n"},
       {"Excluded disks"},
       {"   [ds] c.vmdk (1.00 MB)\n   All other disks\n"},
       {}},
      {"no disk at all and all disks",
       [&](TBackupConfig& C) {
         C.BackupVM.resize(1);
         // With no disks known there is nothing to name or to except, so the wording is "All
         // disks", not "All other disks" and without "except excluded".
         C.BackupVM[0].Disks.clear();
         C.BackupVM[0].BackupAllDisks = true;
       },
       bcktFull,
       {"Disks to backup:\n\"All disks\"\n"},
       {},
       {"Disks to backup\n   All disks\n"},
       {}},
      {"without all disks no excluded list",
       [&](TBackupConfig& C) { ThreeDisks(C.BackupVM[1], true, false, false, false); },
       bcktFull,
       {},
       {"Excluded disks", "All disks", "All other disks"},
       {},
       {"except:\n      [ds]"}},
      {"no monthly backups",
       [](TBackupConfig& C) { C.BR_Months = 0; },
       bcktFull,
       {"Store Monthly Backups: None\n"},
       {"Monthly Backup on Month Day"},
       {},
       {}},
      {"size limit in percent of a differential rotation",
       [](TBackupConfig& C) {
         // This switch turns the wording from incremental to differential throughout: the folder
         // label, the stored count, the size limit and the fallback when the full folder is not
         // accessible.
         C.IncrementalBkp = false;
         C.MaxDiffSizeValue = 50;
         // A percentage is written with what it refers to, "50% of full backup size", while the
         // same value in the GB case below is just "50GB".
         C.MaxDiffSizeUnit = "%";
       },
       bcktFull,
       {"Max size of diff. backup: 50% of full backup size\n", "Differential Backups Folder: \"/backups\"\n",
        "When full backups folder not accessible: Create differential backup\n", "Store Diff. Backups: 4\n"},
       {},
       {"Differential Backups Folder\n/backups\n"},
       {}},
      {"size limit in GB", [](TBackupConfig& C) { C.MaxDiffSizeValue = 50; }, bcktFull,
       {"Max size of incr. backup: 50GB\n"}, {}, {}, {}},
      {"no differential backups: one compression, no size limit",
       [](TBackupConfig& C) {
         // Without differential backups there is nothing to tell full backups apart from, so one
         // "Backup Compression" line replaces the pair and the size limit line disappears.
         C.BR_Diff = 0;
         C.DiskFileFormat = bffQCOW2;
         // Both passwords must go, otherwise the QCOW2 job would be described as encrypted, as in
         // the golden full run, and not as compressed.
         C.FullDiskEnc.Password = C.DiffDiskEnc.Password = "";
         C.FullCompression = 5;
       },
       bcktFull,
       {"Store Incr. Backups: None\n", "Backup files Format: QCOW2 - compressed single file\nBackup Compression: normal (5)\n"},
       {"Max size of", "Full Backup Compression"},
       {"Backup Compression : normal (5)\n"},
       {}},
      {"compression levels",
       [](TBackupConfig& C) {
         C.DiskFileFormat = bffVMDK;
         // The two ends of the scale have names of their own, 9 being "best" and 1 "fastest",
         // whereas 5 and 6 in the other tests both read "normal".
         C.FullCompression = 9;
         C.DiffCompression = 1;
       },
       bcktFull,
       {"Full Backup Compression: best (9)\nIncr. Backup Compression: fastest (1)\n"},
       {},
       {},
       {}},
      {"uncompressed split VMDK", [](TBackupConfig& C) {
         // Neither level is raised here, so no compression line is written at all. The absent
         // "Encrypt" again shows that the disk passwords still in the job do not matter for this
         // format.
         C.DiskFileFormat = bffVMDK;
         C.LimitFileSizeTo2GB = true;
       },
       bcktFull, {"Backup files Format: VMDK - multiple files (< 2GB)\n"}, {"Compression", "Encrypt"}, {}, {}},
      {"encrypted without differential backups",
       [](TBackupConfig& C) {
         // Encryption labels follow the same rule as compression: with no differential backups the
         // "Full" prefix and the question whether both passwords match are dropped.
         C.BR_Diff = 0;
         C.DiffDiskEnc.Password = "";
       },
       bcktFull,
       {"Backup Encrypted: Yes\nBackup Encryption: AES 128 bit, XTS, Plain64 / SHA256\n"},
       {"Full Backup Encrypted", "Same password"},
       {"Backup Encryption : AES 128 bit, XTS, Plain64 / SHA256\n"},
       {}},
      {"only the full backups encrypted",
       [](TBackupConfig& C) { C.DiffDiskEnc.Password = ""; },
       bcktFull,
       {"Full Backup Encrypted: Yes\n", "Incremental Backup Encrypted: No\n"},
       {"Same password", "Incr. Backup Encryption"},
       {"Incremental Backup not Encrypted\n"},
       {"password for full"}},
      {"the same password",
       [](TBackupConfig& C) { C.DiffDiskEnc.Password = C.FullDiskEnc.Password; },
       bcktFull,
       {"Same password for full and incr. backup: Yes\n"},
       {},
       {"Same password for full and incr. backup\n"},
       {}},
      {"hosts differing only in letter case are one server", [](TBackupConfig&) {}, bcktFull,
       {"Offsite Incremental SFTP Settings: Same server, login as for full backups\n"}, {"Offsite Incremental SFTP Server"},
       {"Offsite Incremental SFTP Settings : Same server, login as for full backups\n"}, {}},
      {"another password is another login",
       [](TBackupConfig& C) { C.OffsiteDiffStorage.Pass = "other"; },
       bcktFull,
       {"Offsite Incremental SFTP Server: \"VAULT.example.test\"\n"},
       {"Same server"},
       {"Offsite Incremental SFTP Server : VAULT.example.test\n"},
       {}},
      {"a key file, no port, a Windows folder",
       [](TBackupConfig& C) {
         // Setting a key file is enough to change the login from "by password" to "by private
         // key"; the user line stays.
         C.OffsiteFullStorage.PrivateKeyFile = "/keys/id_ed25519";
         // A port of -1 counts as not set and its line is omitted. The absence check covers both
         // storages, which works because the incremental one is no longer SFTP.
         C.OffsiteFullStorage.Port = -1;
         // Starting from default settings removes the SFTP login and the transfer limit of the
         // rotation job, so no "Offsite Incremental Transfer" line may remain.
         C.OffsiteDiffStorage = TStorageSettings{};
         // The label follows the storage kind, not the look of the path: "/mnt/incr" is still
         // reported as a Windows folder.
         C.OffsiteDiffStorage.Kind = skWinPath;
         C.OffsiteDiffStorage.Folder = "/mnt/incr";
       },
       bcktFull,
       {"Offsite Full SFTP User: \"bkp\"\nOffsite Full SFTP Auth: by private key\n"
        "Offsite Full SFTP Priv. key file: \"/keys/id_ed25519\"\n",
        "Offsite Incremental Windows Folder: \"/mnt/incr\"\n\nBackup files Format"},
       {"SFTP Port", "Offsite Incremental Transfer"},
       {"Offsite Full SFTP Auth : by private key\n", "Offsite Incremental Windows Folder : /mnt/incr\n"},
       {}},
      {"a transfer limit for all backups",
       [](TBackupConfig& C) {
         // A limit for all backups has no ", only for" suffix. The "\n" directly after "3 kB/s" in
         // the expected text checks that.
         C.TransferLimitScope = tlsAll;
         C.TransferLimitValue = 3;
         C.TransferLimitUnit = tlukBps;
       },
       bcktFull, {"Transfer speed limit: 3 kB/s\n"}, {}, {"Transfer speed limit : 3 kB/s\n"}, {}},
      {"a differential limit without rotation",
       [](TBackupConfig& C) {
         // The limit's scope still says incremental only, but without rotation that distinction is
         // meaningless, so the suffix is dropped together with the retention, transport and
         // offsite lines. The encryption label loses its "Full" prefix as well.
         C.BackupsRotation = false;
         C.TransferLimitValue = 1;
         C.TransferLimitUnit = tluGbitps;
       },
       bcktFull,
       {"Transfer speed limit: 1 Gbit/s\n", "Backup files Format: QCOW2 - encrypted single file\nBackup Encrypted: Yes\n"},
       {"only for", "Store Full", "Transport Medium", "Offsite"},
       {},
       {"Transport Medium", "Offsite"}},
      {"no limit", [](TBackupConfig& C) { C.TransferLimitValue = 0; }, bcktFull, {"Transfer speed limit: None\n"}, {},
       {"Transfer speed limit : None\n"}, {}},
      {"a transport path typed with a variable, full run",
       [](TBackupConfig& C) { C.OffsiteTransportPath = {"/media/%USERNAME%", "/media/op"}; },
       bcktFull,
       {"Full Backups Transport Medium Folder Original: \"/media/%USERNAME%\"\n"
        "Full Backups Transport Medium Folder Expanded: \"/media/op\"\n"},
       {},
       {"Full Backups Transport Medium Folder Original\n/media/%USERNAME%\n\nFull Backups Transport Medium Folder "
        "Expanded\n/media/op\n\n"},
       {}},
      {"a transport path typed with a variable, incremental run",
       [](TBackupConfig& C) { C.OffsiteTransportPath = {"/media/%USERNAME%", "/media/op"}; },
       bcktIncr,
       {"\nFull Backups Transport Medium Folder: \"/media/%USERNAME%\"\n"},
       {"Medium Folder Original", "/media/op"},
       {"\nFull Backups Transport Medium Folder\n/media/%USERNAME%\n\n"},
       {"Medium Folder Original", "/media/op"}},
      {"an automatic type shows no offsite settings", [](TBackupConfig&) {}, bcktAutoIncr, {},
       {"Transport Medium", "Offsite"}, {}, {"Transport Medium", "Offsite"}},
      {"a full backups folder typed as expanded", [](TBackupConfig& C) { C.FullBackupsFolder.Original = "/full/op"; },
       bcktFull, {"Full Backups Folder: \"/full/op\"\n"}, {"Full Backups Folder Original"},
       {"Full Backups Folder\n/full/op\n\n"}, {}},
      {"no full backups folder", [](TBackupConfig& C) { C.FullBackupsFolder = {}; }, bcktFull,
       {"Backups Folder: \"/backups\"\nStore Full Backups"}, {"Remove old backups", "When full backups folder"}, {}, {}},
      {"every VM", [](TBackupConfig& C) {
         // Both lists must be empty for the rows to say "Backup all virtual machines"; a remaining
         // excluded VM would be listed as an exception. The log keeps its fixed wording "Backup
         // all other VM: Yes".
         C.BackupVM.clear();
         C.DisabledVM.clear();
       },
       bcktFull, {"Backup all other VM: Yes\n"}, {"Backup VM [", "Not Backup VM"}, {"Backup all virtual machines\n"}, {}},
      {"OVF failures not logged, no host password",
       [](TBackupConfig& C) {
         C.IfOVFDescRetrievingFail = lmkNone;
         C.vCenterPass = "";
       },
       bcktFull,
       {"If OVF desc. retrieving fail: Don't log\n", "vCenter or ESX(i) Password: No\n"},
       {},
       {"vCenter or ESX(i) Password : <none>\n"},
       {}},
  };
  for (const auto& c : cases) {
    // A new job for every case keeps one case's changes from leaking into the next.
    TBackupConfig C = RotationJob();
    c.Change(C);
    const std::string log = SettingsText(C, c.Type), rows = RowsText(C, c.Type);
    // A missing fragment prints the complete rendered text, since the fragment alone would not
    // show what was written in its place.
    for (const auto& s : c.LogHas) EXPECT_NE(log.find(s), std::string::npos) << c.Name << ": " << s << "\n" << log;
    for (const auto& s : c.LogLacks) EXPECT_EQ(log.find(s), std::string::npos) << c.Name << ": " << s;
    for (const auto& s : c.RowsHas) EXPECT_NE(rows.find(s), std::string::npos) << c.Name << ": " << s << "\n" << rows;
    for (const auto& s : c.RowsLack) EXPECT_EQ(rows.find(s), std::string::npos) << c.Name << ": " << s;
  }
}

// None of the five passwords reaches a log line or a row, in any variant that mentions them.
TEST(BackupSettingsLog, NoPasswordIsWritten) {
  // The five passwords share this prefix and differ in their last digit, so a single search finds
  // any of them while the job still sees distinct values.
  const std::string sentinel = "Sentinel-7f3a";
  // The format selects between the encryption and the compression lines, so both branches are
  // rendered with passwords set.
  for (TBackupFileFormat format : {bffQCOW2, bffVMDK}) {
    for (TBackupType type : {bcktFull, bcktIncr, bcktAutoIncr}) {
      for (bool sameServer : {true, false}) {
        TBackupConfig C = RotationJob();
        C.DiskFileFormat = format;
        C.vCenterPass = sentinel + "1";
        C.OffsiteFullStorage.Pass = sentinel + "2";
        // Equal passwords lead to the short "Same server" line; different ones make the
        // incremental storage write its full login block. Both paths read the password, so both
        // are searched.
        C.OffsiteDiffStorage.Pass = sameServer ? C.OffsiteFullStorage.Pass : sentinel + "3";
        C.FullDiskEnc.Password = sentinel + "4";
        // It differs from the full password, so the run also passes through the line that reports
        // whether the two are the same.
        C.DiffDiskEnc.Password = sentinel + "5";
        for (bool localize : {false, true})
          EXPECT_EQ(SettingsText(C, type, localize).find(sentinel), std::string::npos);
        EXPECT_EQ(RowsText(C, type).find(sentinel), std::string::npos);
      }
    }
  }
}

// There is no expectation to state: the test passes when AddSettingsToLog returns normally without
// a log to write to.
TEST(BackupSettingsLog, NullLogWritesNothing) { AddSettingsToLog(nullptr, RotationJob(), bcktFull); }

// A settings file may hold any capacity: each renders, those whose bytes pass 64 bits in TB.
TEST(BackupSettingsLog, DiskTextRendersEveryCapacity) {
  // Capacities are in units of 1024 bytes. 2^53 of them make 2^63 bytes, one more than a signed
  // 64-bit integer holds, yet the text must be 2^63 / 2^40 = 8388608.00 TB. INT64_MAX units come
  // to almost 2^33 TB, which rounds to 8589934592.00. Negative values keep their sign, so -1 gives
  // "-1024 B".
  const struct {
    std::int64_t KiB;
    const char* Text;
  } cases[] = {
      {0, "d.vmdk (0 B)"},
      {-1, "d.vmdk (-1024 B)"},
      {INT64_MIN, "d.vmdk (-8589934592.00 TB)"},
      {std::int64_t{1} << 53, "d.vmdk (8388608.00 TB)"},
      {INT64_MAX, "d.vmdk (8589934592.00 TB)"},
      {(std::int64_t{1} << 53) - 1, "d.vmdk (8388608.00 TB)"},  // the largest whose bytes fit
      {16 << 20, "d.vmdk (16.00 GB)"},
  };
  for (const auto& c : cases) {
    TBackupVMDisk disk;
    disk.RootFileName = "d.vmdk";
    disk.CapacitykB_x64 = c.KiB;
    // The capacity is added to the message because every case uses the same disk name.
    EXPECT_EQ(DiskText(disk), c.Text) << c.KiB;
  }
}
