// The Backup tab's overview of the job.
#include <gtest/gtest.h>

#include "SettingsFixtures.h"
#include "app/core/SettingsOverview.h"

namespace {

// The runs of an overview as "A:text" pieces joined by "|", paragraphs by newlines: enough to
// see attributes and texts together.
std::string Marked(const TSettingsOverview& O) {
  // Indexed by the run's Attr, so the order must follow the enum and a new attribute needs an
  // entry here. A label "\tAddr:" followed by a value "\tesx1" becomes "L:\tAddr:|V:\tesx1|" and a
  // newline; an empty paragraph gives the newline alone.
  static const char* const letters[] = {"H", "L", "V", "N", "EH", "E"};
  std::string out;
  for (const TOverviewParagraph& p : O.Paragraphs) {
    for (const TOverviewRun& r : p.Runs) out += std::string(letters[r.Attr]) + ":" + r.Text + "|";
    out += "\n";
  }
  return out;
}

bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// A valid job: one VM with one disk, simple backups to a folder.
TBackupConfig SmallJob() {
  TBackupConfig c;
  // The defaults come first and the lines below add what they lack for a valid job. Tests that
  // want a broken or unusual job start from this one and change a single thing.
  DefaultBackupConfig(c);
  c.vCenterAddr = "esx1";
  c.vCenterUser = "root";
  c.vCenterPass = "pw";
  c.BackupsFolder.Original = "/backups";
  c.DiskFileFormat = bffVMDK;
  TBackupVM vm;
  vm.Text = "vm-1";
  vm.Type_ = "VirtualMachine";
  vm.VMName = "web01";
  vm.VMPath = "[ds] web01/web01.vmx";
  vm.VMSMBIOSID = "uuid";
  // The capacity is in kB: 41943040 / 1024 / 1024 = 40, which the overview shows as "40.00 GB".
  // The final true selects the disk for backup.
  vm.Disks.push_back({"[ds] web01/web01.vmdk", "[ds] web01/web01.vmdk", 41943040, "flatVer2", 2000, "u1", true});
  c.BackupVM = {vm};
  return c;
}

TEST(SettingsOverview, DefaultJobShowsOnlyTheLink) {
  TBackupConfig c;
  DefaultBackupConfig(c);
  // The second argument says whether the Backup tab is the one shown, the third whether the
  // console program is there; ActionsFollowValidityTabAndConsole tries each as false.
  const TSettingsOverview o = RefreshSettingsOverview(c, true, true);
  EXPECT_FALSE(o.ShowText);
  EXPECT_FALSE(o.ConfigValid);
  EXPECT_FALSE(o.BackupNowEnabled);
  EXPECT_FALSE(o.ScheduleBackupEnabled);
  EXPECT_TRUE(o.Paragraphs.empty());
}

TEST(SettingsOverview, IncompleteJobLeadsWithTheBrokenRuleInRed) {
  TBackupConfig c;
  DefaultBackupConfig(c);
  // With only the address given, the user name is the first thing missing, and that is the rule
  // the overview has to name.
  c.vCenterAddr = "esx1";
  const TSettingsOverview o = RefreshSettingsOverview(c, true, true);
  ASSERT_TRUE(o.ShowText);
  EXPECT_FALSE(o.ConfigValid);
  // The ASSERTs on the sizes stop the test before it indexes a paragraph or run that does not
  // exist.
  ASSERT_GE(o.Paragraphs.size(), 2u);
  // The overview opens with an empty paragraph as a spacer, so the message is in the second one.
  EXPECT_TRUE(o.Paragraphs[0].Runs.empty());
  ASSERT_EQ(o.Paragraphs[1].Runs.size(), 1u);
  EXPECT_EQ(o.Paragraphs[1].Runs[0].Text, "Undefined vCenter or ESX(i) server User Name");
  EXPECT_EQ(o.Paragraphs[1].Runs[0].Attr, oaErrorHeading);
  EXPECT_EQ(o.Paragraphs[1].Tabs, (std::vector<int>{20, 60, 170}));
  EXPECT_FALSE(o.BackupNowEnabled);
}

TEST(SettingsOverview, ActionsFollowValidityTabAndConsole) {
  const TBackupConfig c = SmallJob();
  const TSettingsOverview o = RefreshSettingsOverview(c, true, true);
  EXPECT_TRUE(o.ConfigValid) << o.ErrorText;
  EXPECT_TRUE(o.BackupNowEnabled);
  EXPECT_TRUE(o.ScheduleBackupEnabled);
  // Scheduling needs the console program, while backing up at once does not, as the next check
  // shows.
  EXPECT_FALSE(RefreshSettingsOverview(c, true, false).ScheduleBackupEnabled);  // no console program
  EXPECT_TRUE(RefreshSettingsOverview(c, true, false).BackupNowEnabled);
  EXPECT_FALSE(RefreshSettingsOverview(c, false, true).BackupNowEnabled);  // another tab
}

TEST(SettingsOverview, SmallJobText) {
  const TSettingsOverview o = RefreshSettingsOverview(SmallJob(), true, true);
  // Compares the whole text, so an added, lost or moved line shows up here, and so does a changed
  // attribute.
  EXPECT_EQ(Marked(o),
            "\n"
            "H:vCenter or ESX(i) server|\n"
            "L:\tAddr:|V:\tesx1|\n"
            "L:\tUser:|V:\troot|\n"
            "\n"
            "H:Virtual Machine|\n"
            "L:\tName:|V:\tweb01|\n"
            "L:\tPath:|V:\t[ds] web01/web01.vmx|\n"
            "\n"
            "L:\tVirtual Disks to backup:|\n"
            "V:\t\t[ds] web01/web01.vmdk (40.00 GB)|\n"
            "\n"
            "H:Backup settings|\n"
            "L:\tBackups Folder:|\n"
            "V:\t\t/backups|\n"
            "\n"
            "L:\tVirtual machine Power OFF before backup:|V:\tNo|\n"
            "L:\tBefore backup create quiesced snapshot:|V:\tYes|\n"
            "L:\tFor each backup file create mountable diff. disk:|V:\tYes|\n"
            "L:\tIf OVF descriptor retrieving fail:|V:\tLog as WARNING|\n"
            "\n"
            "L:\tTransfer speed limit:|V:\tNone|\n"
            "\n"
            "H:Backup files format settings|\n"
            "V:\tVMDK - single file|\n"
            "\n");
  // Paragraphs are counted from 0 with the empty ones included: 2 is the Addr line, 10 the disk
  // and 16 the Power OFF option. A line added above any of them shifts these numbers.
  EXPECT_EQ(o.Paragraphs[2].Tabs, (std::vector<int>{20, 60, 170}));
  EXPECT_EQ(o.Paragraphs[10].Tabs, (std::vector<int>{20, 30, 40, 170}));  // the disk line
  EXPECT_EQ(o.Paragraphs[16].Tabs, (std::vector<int>{20, 235, 245}));    // the options
}

TEST(SettingsOverview, VMTitlesAndDiskChoices) {
  TBackupConfig c = SmallJob();
  c.BackupVM.push_back(c.BackupVM[0]);
  // The same flag reads differently by what is listed: a selected disk gives "+ All other disks",
  // an unselected one "All disks, except:" and no disk at all plain "All disks".
  c.BackupVM[0].BackupAllDisks = true;  // its only disk listed: "+ All other disks"
  c.BackupVM[1].BackupAllDisks = true;
  c.BackupVM[1].Disks[0].DoBackup = false;
  c.BackupVM[1].Disks[0].DiskType = "";  // incomplete, but not selected
  std::string m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "H:Virtual Machine [1]|"));
  EXPECT_TRUE(Contains(m, "H:Virtual Machine [2]|"));
  EXPECT_TRUE(Contains(m, "V:\t\t+ All other disks|"));
  EXPECT_TRUE(Contains(m, "V:\t\tAll disks, except:|\nE:\t\t\t[ds] web01/web01.vmdk (40.00 GB)|"));

  // Back to one machine, the heading loses its number. The flag set above is still on, so clearing
  // the list leaves "All disks".
  c.BackupVM.resize(1);
  c.BackupVM[0].Disks.clear();
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "H:Virtual Machine|"));
  EXPECT_TRUE(Contains(m, "V:\t\tAll disks|"));

  c = SmallJob();
  // The disk is still selected, so a missing key now counts against the job and its line turns
  // from V to E.
  c.BackupVM[0].Disks[0].DeviceKey = 0;  // selected and incomplete: red
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "E:\t\t[ds] web01/web01.vmdk (40.00 GB)|"));
  // Multiplying this many kB by 1024 would leave the 64-bit range and could show a negative size,
  // which is why "(-" is searched for below.
  c.BackupVM[0].Disks[0].CapacitykB_x64 = INT64_MAX;  // from a damaged file: no overflow
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "[ds] web01/web01.vmdk (")) << m;
  EXPECT_FALSE(Contains(m, "(-")) << m;
}

TEST(SettingsOverview, AllOtherVMsAndExclusions) {
  TBackupConfig c = SmallJob();
  // With a machine already chosen the overview speaks of "all other" machines; once the list is
  // cleared below, it says "all".
  c.BackupAllVM = true;
  std::string m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "H:Other Virtual Machine|\nV:\tBackup all other virtual machines|\n"));
  c.BackupVM.clear();
  // The fifth value is the name shown. Its angle brackets must come out as they are, not as
  // formatting, and an excluded machine is printed with the E attribute.
  c.DisabledVM.push_back({"", "", "vm-9", "VirtualMachine", "<b>lab</b>", "[ds] lab.vmx", "id", ""});
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "H:Virtual Machine|\nV:\tBackup all virtual machines, except:|\n"
                          "L:\t\tName:|E:\t<b>lab</b>|\nL:\t\tPath:|E:\t[ds] lab.vmx|\n"));
}

TEST(SettingsOverview, RotationCases) {
  TBackupConfig c = SmallJob();
  c.BackupsRotation = true;
  c.BR_Months = 2;
  // Day 0 switches monthly backups off, so the 2 months set above are shown as "None" and the day
  // line is left out. The 50% and the 4 come from the default job.
  c.BR_MonthDay = 0;
  std::string m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "L:\tStore Monthly Backups:|V:\tNone|"));
  EXPECT_FALSE(Contains(m, "Monthly Backups on Month Day"));
  EXPECT_TRUE(Contains(m, "L:\tMax size of diff. backup:|V:\t50% of full backup size|"));
  EXPECT_TRUE(Contains(m, "L:\tStore Differential Backups:|V:\t4|"));

  c.BR_MonthDay = 15;
  // Size and unit are joined without a blank, giving "20GB" here.
  c.MaxDiffSizeValue = 20;
  c.MaxDiffSizeUnit = "GB";
  c.IncrementalBkp = true;
  // Once full backups have a folder of their own, the general one is labelled as the folder of the
  // incremental backups.
  c.FullBackupsFolder.Original = "/full";
  c.FBFolderNotAvailAct = fbfnaaCreateDiff;
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "L:\tMonthly Backups on Month Day:|V:\t15|\nL:\tStore Monthly Backups:|V:\t2|"));
  EXPECT_TRUE(Contains(m, "L:\tMax size of incr. backup:|V:\t20GB|"));
  EXPECT_TRUE(Contains(m, "L:\tFull Backups Folder:|\nV:\t\t/full|\n\nL:\tIncremental Backups Folder:|\nV:\t\t/backups|"));
  EXPECT_TRUE(Contains(m, "L:\tWhen full backups folder is not accessible:|N: (e.g. is disconnected)|\n"
                          "V:\t\tCreate incremental backup|"));
  // With no differential backups to keep, a limit on their size means nothing, so the line
  // disappears.
  c.BR_Diff = 0;
  EXPECT_FALSE(Contains(Marked(RefreshSettingsOverview(c, true, true)), "Max size"));
}

TEST(SettingsOverview, CompressionLevels) {
  TBackupConfig c = SmallJob();
  // Each level is shown with its word and number. Without rotation only the level for full backups
  // appears.
  struct TCase {
    int level;
    const char* text;
  } cases[] = {{1, "fastest (1)"}, {3, "fast (3)"}, {6, "normal (6)"}, {8, "good (8)"}, {9, "best (9)"}};
  for (const TCase& k : cases) {
    c.FullCompression = k.level;
    const std::string m = Marked(RefreshSettingsOverview(c, true, true));
    EXPECT_TRUE(Contains(m, "V:\tVMDK - compressed single file|\nL:\t\tCompression: |V:" + std::string(k.text) + "|"))
        << m;
  }
  // Rotation brings the second level into the line. A level of 0 reads "none", without a number.
  c.BackupsRotation = true;
  c.FullCompression = 0;
  c.DiffCompression = 6;
  EXPECT_TRUE(Contains(Marked(RefreshSettingsOverview(c, true, true)),
                       "L:\t\tCompression: |L:Full : |V:none|L:, Differential : |V:normal (6)|"));
}

TEST(SettingsOverview, OffsiteStoragesAndSameServer) {
  TBackupConfig c = FullJob();
  c.OffsiteDiffStorage = c.OffsiteFullStorage;
  // The host differs from the full storage's only in case and the folder is another one; both
  // still count as the same server and login, so the details are not repeated.
  c.OffsiteDiffStorage.Host = "SFTP.EXAMPLE.TEST";
  c.OffsiteDiffStorage.Folder = "/srv/diff";
  std::string m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "H:Offsite backup settings|"));
  EXPECT_TRUE(Contains(m, "L:\t\tSFTP Server:|V:\tsftp.example.test|\nL:\t\tSFTP Port:|V:\t2222|\n"
                          "L:\t\tFingerprint:|V:\t(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff|"));
  EXPECT_TRUE(Contains(m, "L:\t\tSFTP Folder:|\nV:\t\t\t/srv/diff|\n\nL:\t\tSame SFTP server, login as for full backups|"));

  c.OffsiteDiffStorage.User = "BACKUP";  // the user name's case matters
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_FALSE(Contains(m, "Same SFTP server"));
  EXPECT_TRUE(Contains(m, "L:\t\tSFTP User:|V:\tBACKUP|"));

  // Clearing the storage first removes the server fields copied from the full one, leaving a plain
  // folder.
  c.OffsiteDiffStorage = {};
  c.OffsiteDiffStorage.Kind = skWinPath;
  c.OffsiteDiffStorage.Folder = "/mnt/offsite";
  c.OffsiteDiffStorage.TransferLimitValue = 5;
  c.OffsiteDiffStorage.TransferLimitUnit = tluMbitps;
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "V:\tIncremental backups offsite storage|\nL:\t\tWindows Folder:|\nV:\t\t\t/mnt/offsite|"));
  EXPECT_TRUE(Contains(m, "L:\t\tTransfer speed limit:|V:\t5 Mbit/s|"));
}

TEST(SettingsOverview, Encryption) {
  TBackupConfig c = FullJob();  // rotation, differing encryptions
  std::string m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "V:\tQCOW2 - encrypted single file|\nL:\t\tFull backup encryption: |"));
  EXPECT_TRUE(Contains(m, "L:\t\tIncr. backup encryption: |"));
  EXPECT_TRUE(Contains(m, "V:\t\tDifferent password for full and incr. backup|"));
  // Three outcomes are told apart under rotation: different passwords, the same encryption, and a
  // second password that is empty.
  c.DiffDiskEnc = c.FullDiskEnc;
  m = Marked(RefreshSettingsOverview(c, true, true));
  EXPECT_TRUE(Contains(m, "V:\t\tSame encryption for Full and Incremental backup|"));
  c.DiffDiskEnc.Password.clear();
  EXPECT_TRUE(Contains(Marked(RefreshSettingsOverview(c, true, true)), "V:\t\tIncremental backup not encrypted|"));
  // Without rotation only the encryption of full backups counts, so the password "x" left in the
  // other one must not make the job look encrypted.
  c.BackupsRotation = false;
  c.FullDiskEnc.Password.clear();
  c.DiffDiskEnc.Password = "x";
  EXPECT_TRUE(Contains(Marked(RefreshSettingsOverview(c, true, true)), "V:\t\tNot encrypted|"));
}

TEST(SettingsOverview, AttributesTable) {
  EXPECT_EQ(OverviewFont(oaHeading).PointSize, 12);
  // Colours are written as 0xRRGGBB, so the 0xFF0000 of the error value is pure red.
  EXPECT_EQ(OverviewFont(oaHeading).Rgb, 0x003399u);
  EXPECT_TRUE(OverviewFont(oaValue).Bold);
  EXPECT_TRUE(OverviewFont(oaNote).Italic);
  EXPECT_EQ(OverviewFont(oaErrorValue).Rgb, 0xFF0000u);
}

}  // namespace
