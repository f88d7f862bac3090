// The "Settings" of restore and conversion runs: golden run-log sections and grid rows, the
// conversion's format descriptions and level names, and no password anywhere.
#include <gtest/gtest.h>

#include "app/core/RestoreRunSettings.h"
#include "foundation/RunLogText.h"
#include "tests/support/TempFolder.h"

namespace {

// Builds restore and conversion jobs, has the settings writers put each one into a real text log
// and a list of grid rows, and compares both with golden texts. BackupJob holds what the two kinds
// of job share; RestoreJob and ConversionJob add their targets and disks, and a test then changes
// single fields. Written runs the writer and brings both texts back. The last tests call the
// naming functions directly, without a log. kSentinel stands in every password field the job
// builders fill, so one search finds it wherever it might be printed.
const char* const kSentinel = "Pw-SENTINEL-71";

// Both texts come from the same writer call, so a golden pair shows how one setting differs
// between them: a set password is "Yes" in the log and "*****" in the grid.
struct TWritten {
  std::string Log;   // the sub-section as the text run log writes it, line ends "\n"
  std::string Rows;  // one grid row per line
};

// Runs one writer inside an open "Settings" sub-section, as a run does, then cuts that sub-section
// out of the finished file. The rows are collected on the way, through the sink.
TWritten Written(const TRestoreConfig& C, bool AConversion) {
  TTempFolder dir("rsettings");
  const std::string file = dir / "run.dbl";
  TWritten w;
  {
    // The log lives in its own block so that it is gone before the file is read back below. The
    // fixed date keeps the file the same on each run.
    TLogFileDravTXT log(TDateTime::Encode(2026, 12, 16, 10, 0, 0, 0), true, false, "Restore V.M.");
    log.SetFileName(file);
    log.OpenSection("Restore", "Restore");
    log.OpenSubSection("Settings", "Settings");
    // Orig and Loc must be equal in every row, so keeping Loc alone loses nothing.
    const TSettingsRowSink rows = [&](const TLocText& ARow) {
      EXPECT_EQ(ARow.Orig, ARow.Loc);
      w.Rows += ARow.Loc + "\n";
    };
    if (AConversion)
      WriteConversionSettings(C, log, rows);
    else
      WriteRestoreSettings(C, log, rows);
    log.CloseCurrentSubSection();
  }
  const std::string all = ReadWholeFile(file);
  const auto p = all.find("[Settings]");
  // The sub-section ends at an empty line followed by "[". Disk lines such as "[ds1] web01/..."
  // start with a quote in the log, so they are not taken for that end.
  const auto e = all.find("\r\n\r\n[", p == std::string::npos ? 0 : p + 1);  // the footer
  // Without a "[Settings]" heading the cut starts at the end of the file and is empty, so the
  // golden comparison fails instead of substr throwing. Without a footer the cut runs to the end
  // of the file.
  for (char c : all.substr(p == std::string::npos ? all.size() : p, e == std::string::npos ? std::string::npos : e - p))
    if (c != '\r') w.Log += c;
  return w;
}

// AkB is in kB: 1536 shows as 1.50 MB. The formats and conversion settings keep their defaults;
// callers change them through DiskInfo.back() right after the push.
TRestoreDiskInfo Disk(const std::string& ARoot, std::int64_t AkB, const std::string& ADS, const std::string& AFolder,
                      const std::string& AName) {
  TRestoreDiskInfo d;
  d.BackupInfo.RootDiskFileName = ARoot;
  d.BackupInfo.CapacitykB_x64 = AkB;
  d.DestStorage.DSName = ADS;
  d.DestFolder = AFolder;
  d.DestName = AName;
  return d;
}

TRestoreConfig BackupJob() {
  TRestoreConfig C;
  C.BackupFolder = "/backups/web01/2026-12-15";
  // The 42 seconds must not show: the expected text is "2026.12.15 / 23:05".
  C.BackupDetails.BackupDateTime = TDateTime::Encode(2026, 12, 15, 23, 5, 42, 0);
  C.BackupDetails.BackupKind = bckkIncr;
  C.BackupDetails.VMInfo.VMName = "web01";
  C.BackupDetails.VMInfo.VMPath = "[ds1] web01/web01.vmx";
  C.BackupDetails.VMInfo.GuestName = "Debian GNU/Linux 12 (64-bit)";
  // The %s has to come out unchanged; it would be replaced or misread if the description were ever
  // used as a format string.
  C.BackupDetails.VMInfo.GuestDesc = "front end %s";
  return C;
}

// ACreateVM decides more than the "Create virtual machine" line: without it the VM's name, its
// folder and its datastore ds2 are left out, though the fields are still filled here.
TRestoreConfig RestoreJob(bool ACreateVM) {
  TRestoreConfig C = BackupJob();
  C.RestoreToESX = true;
  C.vCenterAddr = "esx1.example.test";
  C.vCenterUser = "root";
  C.vCenterPass = kSentinel;
  C.VMStorage.DataCenterPathName = "dc1";
  C.VMStorage.HostName = "esx1";
  C.VMStorage.RPName = "Resources";
  C.VMStorage.DSName = "ds2";
  C.RestoreVMX = ACreateVM;
  C.VMName = "web01-restored";
  // 16 * 1024 * 1024 kB is 16.00 GB. The datastore is spelled DS1 here and ds1 for the next disk:
  // names are compared without case, so "Datastores:" lists it once, in the first spelling, while
  // each disk line keeps its own.
  C.DiskInfo.push_back(Disk("[ds1] web01/web01.vmdk", 16 * 1024 * 1024, "DS1", "web01-restored", "web01.vmdk"));
  C.DiskInfo.back().DestFormat = rdfThin;
  C.DiskInfo.push_back(Disk("[ds1] web01/web01_1.vmdk", 1536, "ds1", "data", "web01_1.disk.vmdk"));
  // DestFormat is left alone for this disk, so its line reads "Original" with the backed-up disk's
  // format in brackets.
  C.DiskInfo.back().OriginalDiskFormat = rdfThickEager;
  return C;
}

TEST(RestoreRunSettings, GoldenRestoreCreatingAVM) {
  const TWritten w = Written(RestoreJob(true), false);
  // The log puts text values in quotes, but not dates, types or Yes/No answers. The empty lines
  // are part of the format and are compared too.
  EXPECT_EQ(w.Log, R"golden([Settings]
Backup folder: "/backups/web01/2026-12-15"
Backup datetime: 2026.12.15 / 23:05
Backup type: Incremental

Virtual machine name: "web01"
Virtual machine path: "[ds1] web01/web01.vmx"
Virtual machine guest name: "Debian GNU/Linux 12 (64-bit)"
Virtual machine description: "front end %s"

Disks to restore:
"[ds1] web01/web01.vmdk (16.00 GB)"
"-> [DS1] web01-restored/web01.vmdk, Thin Provision"
"[ds1] web01/web01_1.vmdk (1.50 MB)"
"-> [ds1] data/web01_1.disk.vmdk, Original (Thick Provision Eager Zeroed)"


vCenter or ESX(i) Addr: "esx1.example.test"
vCenter or ESX(i) User: "root"
vCenter or ESX(i) Password: Yes

Datacenter: "dc1"
Host name: "esx1"
Resource pool: "Resources"
Datastores:
"DS1"
"ds2"


Create virtual machine: Yes
Virtual Machine name: "web01-restored"
Virtual Machine folder: "[ds2] web01-restored"
)golden");
  // The grid has no quotes and groups the VM's lines under a heading of their own. The password
  // mask is five stars although the sentinel has 14 characters, so it does not tell the length.
  EXPECT_EQ(w.Rows, R"golden(Backup folder : /backups/web01/2026-12-15
Backup datetime : 2026.12.15 / 23:05
Backup type : Incremental

Virtual machine info
Name : web01
Path : [ds1] web01/web01.vmx
Guest name : Debian GNU/Linux 12 (64-bit)
Description : front end %s

Disks to restore:
[ds1] web01/web01.vmdk (16.00 GB)
-> [DS1] web01-restored/web01.vmdk, Thin Provision
[ds1] web01/web01_1.vmdk (1.50 MB)
-> [ds1] data/web01_1.disk.vmdk, Original (Thick Provision Eager Zeroed)

vCenter or ESX(i) Addr : esx1.example.test
vCenter or ESX(i) User : root
vCenter or ESX(i) Password : *****

Datacenter : dc1
Host name : esx1
Resource pool : Resources
Datastores:
DS1
ds2

Create virtual machine : Yes
Virtual Machine name : web01-restored
Virtual Machine folder : [ds2] web01-restored
)golden");
}

TEST(RestoreRunSettings, GoldenRestoreOfDisksOnly) {
  TRestoreConfig C = RestoreJob(false);
  C.vCenterPass.clear();
  // A default TDateTime counts as not set and gives "<unknown datetime>" rather than some early
  // date.
  C.BackupDetails.BackupDateTime = TDateTime();
  C.BackupDetails.BackupKind = bckkUnknown;
  const TWritten w = Written(C, false);
  EXPECT_EQ(w.Log, R"golden([Settings]
Backup folder: "/backups/web01/2026-12-15"
Backup datetime: <unknown datetime>
Backup type: Unknown

Virtual machine name: "web01"
Virtual machine path: "[ds1] web01/web01.vmx"
Virtual machine guest name: "Debian GNU/Linux 12 (64-bit)"
Virtual machine description: "front end %s"

Disks to restore:
"[ds1] web01/web01.vmdk (16.00 GB)"
"-> [DS1] web01-restored/web01.vmdk, Thin Provision"
"[ds1] web01/web01_1.vmdk (1.50 MB)"
"-> [ds1] data/web01_1.disk.vmdk, Original (Thick Provision Eager Zeroed)"


vCenter or ESX(i) Addr: "esx1.example.test"
vCenter or ESX(i) User: "root"
vCenter or ESX(i) Password: No

Datacenter: "dc1"
Host name: "esx1"
Resource pool: "Resources"
Datastores:
"DS1"


Create virtual machine: No
)golden");
  EXPECT_EQ(w.Rows, R"golden(Backup folder : /backups/web01/2026-12-15
Backup datetime : <unknown datetime>
Backup type : Unknown

Virtual machine info
Name : web01
Path : [ds1] web01/web01.vmx
Guest name : Debian GNU/Linux 12 (64-bit)
Description : front end %s

Disks to restore:
[ds1] web01/web01.vmdk (16.00 GB)
-> [DS1] web01-restored/web01.vmdk, Thin Provision
[ds1] web01/web01_1.vmdk (1.50 MB)
-> [ds1] data/web01_1.disk.vmdk, Original (Thick Provision Eager Zeroed)

vCenter or ESX(i) Addr : esx1.example.test
vCenter or ESX(i) User : root
vCenter or ESX(i) Password : <none>

Datacenter : dc1
Host name : esx1
Resource pool : Resources
Datastores:
DS1

Create virtual machine : No
)golden");
}

// Its three disks cover a compressed, an encrypted and a raw target. AStandAlone leaves the
// backup's fields filled, so the stand-alone golden proves that the writer skips them.
TRestoreConfig ConversionJob(bool AStandAlone) {
  TRestoreConfig C = BackupJob();
  C.ConvertStandAloneDisk = AStandAlone;
  C.CreateMountableEmptyDisk = true;
  // In a conversion this flag is printed as "Copy VMX to output folder"; in a restore the same
  // flag means "Create virtual machine".
  C.RestoreVMX = true;
  C.OutputFolder = "/out/vm";
  // The target's extension replaces .vmdk: web01.vmdk is shown as web01.qcow2. The datastore is
  // empty because a conversion writes into a folder.
  C.DiskInfo.push_back(Disk("[ds1] web01/web01.vmdk", 1024 * 1024, "", "/out/disks", "web01.vmdk"));
  C.DiskInfo.back().ConversionSettings.DiskFileFormat = bffQCOW2;
  C.DiskInfo.back().ConversionSettings.Compression = 6;
  // The folder's closing slash must not be doubled, and a name without an extension just gets one:
  // /out/disks/second.qcow2.
  C.DiskInfo.push_back(Disk("[ds1] web01/web01_1.vmdk", 2048, "", "/out/disks/", "second"));
  C.DiskInfo.back().ConversionSettings.DiskFileFormat = bffQCOW2;
  // Only the cipher and the hash may be printed; the first value is the password.
  C.DiskInfo.back().ConversionSettings.DiskEncryption = {kSentinel, "aes-xts-plain64", "sha256"};
  C.DiskInfo.push_back(Disk("[ds1] web01/web01_2.vmdk", 4096, "", "/out/raw", "web01_2.vmdk"));
  C.DiskInfo.back().ConversionSettings.DiskFileFormat = bffRAW;
  return C;
}

TEST(RestoreRunSettings, GoldenConversionOfABackup) {
  const TWritten w = Written(ConversionJob(false), true);
  // The empty row between two disks is written to the log as a quoted empty string, while the grid
  // shows a blank line.
  EXPECT_EQ(w.Log, R"golden([Settings]
Backup folder: "/backups/web01/2026-12-15"
Backup datetime: 2026.12.15 / 23:05
Backup type: Incremental

Virtual machine name: "web01"
Virtual machine path: "[ds1] web01/web01.vmx"
Virtual machine guest name: "Debian GNU/Linux 12 (64-bit)"
Virtual machine description: "front end %s"



Disks for conversion:
"[ds1] web01/web01.vmdk (1.00 GB)"
"-> /out/disks/web01.qcow2"
"     QCOW2 - compressed single file"
"     Compression : normal (6)"
""
"[ds1] web01/web01_1.vmdk (2.00 MB)"
"-> /out/disks/second.qcow2"
"     QCOW2 - compact, encrypted single file"
"     Encryption : AES 128 bit, XTS, Plain64 / SHA256"
""
"[ds1] web01/web01_2.vmdk (4.00 MB)"
"-> /out/raw/web01_2.img"
"     IMG - raw, sector-by-sector binary dump"


Create mountable diff. disk: Yes
Copy VMX to output folder: Yes
Create OVF in output folder: No

Output Folder: "/out/vm"
)golden");
  EXPECT_EQ(w.Rows, R"golden(Backup folder : /backups/web01/2026-12-15
Backup datetime : 2026.12.15 / 23:05
Backup type : Incremental

Virtual machine info
Name : web01
Path : [ds1] web01/web01.vmx
Guest name : Debian GNU/Linux 12 (64-bit)
Description : front end %s

Disks for conversion:
[ds1] web01/web01.vmdk (1.00 GB)
-> /out/disks/web01.qcow2
     QCOW2 - compressed single file
     Compression : normal (6)

[ds1] web01/web01_1.vmdk (2.00 MB)
-> /out/disks/second.qcow2
     QCOW2 - compact, encrypted single file
     Encryption : AES 128 bit, XTS, Plain64 / SHA256

[ds1] web01/web01_2.vmdk (4.00 MB)
-> /out/raw/web01_2.img
     IMG - raw, sector-by-sector binary dump

Create mountable diff. disk : Yes
Copy VMX to output folder : Yes
Create OVF in output folder : No

Output Folder : /out/vm
)golden");
}

TEST(RestoreRunSettings, GoldenConversionOfAStandAloneDisk) {
  TRestoreConfig C = ConversionJob(true);
  // Only the first disk stays, as a stand-alone conversion has one. The backup, VM, VMX, OVF and
  // output folder lines are all missing from the expected text.
  C.DiskInfo.resize(1);
  const TWritten w = Written(C, true);
  EXPECT_EQ(w.Log, R"golden([Settings]
Disks for conversion:
"[ds1] web01/web01.vmdk (1.00 GB)"
"-> /out/disks/web01.qcow2"
"     QCOW2 - compressed single file"
"     Compression : normal (6)"


Create mountable diff. disk: Yes
)golden");
  EXPECT_EQ(w.Rows, R"golden(Disks for conversion:
[ds1] web01/web01.vmdk (1.00 GB)
-> /out/disks/web01.qcow2
     QCOW2 - compressed single file
     Compression : normal (6)

Create mountable diff. disk : Yes
)golden");
}

TEST(RestoreRunSettings, NoPasswordInAnyLineOrRow) {
  for (bool conversion : {false, true}) {
    TRestoreConfig C = conversion ? ConversionJob(false) : RestoreJob(true);
    // ConversionJob sets no vCenter password, so it is set here; with its encrypted second disk,
    // the conversion then carries the sentinel in two places.
    C.vCenterPass = kSentinel;
    const TWritten w = Written(C, conversion);
    EXPECT_EQ(w.Log.find(kSentinel), std::string::npos) << w.Log;
    EXPECT_EQ(w.Rows.find(kSentinel), std::string::npos) << w.Rows;
  }
}

TEST(RestoreRunSettings, ConversionFormatDescriptions) {
  struct {
    TBackupFileFormat Format;
    // Both flags are set for the raw format too, whose description must not change with them.
    bool Split, Prealloc;
    // A level above 0 counts for VMDK and QCOW2, but not for the ESXi format (3) or raw (5), which
    // stay uncompressed.
    int Compression;
    // A password makes a QCOW2 disk encrypted only while it is not compressed: level 9 with "x"
    // gives compressed and not encrypted, level 0 with "x" gives encrypted. For VMDK and raw it
    // changes nothing.
    const char* Password;
    const char* Ext;
    const char* Description;
    // No case expects both flags at once, since compression takes precedence.
    bool Compressed, Encrypted;
  } cases[] = {
      {bffVMDK, false, false, 1, "", ".vmdk", "VMDK - compressed single file", true, false},
      {bffVMDK, true, true, 0, "", ".vmdk", "VMDK - preallocated, splitted to files < 2GB", false, false},
      {bffVMDK, true, false, 0, "", ".vmdk", "VMDK - compact, splitted to files < 2GB", false, false},
      {bffVMDK, false, true, 0, "", ".vmdk", "VMDK - preallocated", false, false},
      {bffVMDK, false, false, 0, "x", ".vmdk", "VMDK - compact, single file", false, false},
      {bffVMDK_ESX, false, true, 0, "", ".vmdk", "VMDK - preallocated, ESXi file format", false, false},
      {bffVMDK_ESX, false, false, 3, "", ".vmdk", "VMDK - compact, ESXi file format", false, false},
      {bffVHD, false, true, 0, "", ".vhd", "VHD - preallocated, single file", false, false},
      {bffVHD, false, false, 0, "", ".vhd", "VHD - compact, single file", false, false},
      {bffQCOW2, false, false, 9, "x", ".qcow2", "QCOW2 - compressed single file", true, false},
      {bffQCOW2, false, false, 0, "x", ".qcow2", "QCOW2 - compact, encrypted single file", false, true},
      {bffQCOW2, false, false, 0, "", ".qcow2", "QCOW2 - compact, single file", false, false},
      {bffRAW, true, true, 5, "x", ".img", "IMG - raw, sector-by-sector binary dump", false, false},
      {bffUnknown, false, false, 0, "", ".???", "Unknown", false, false},
  };
  for (const auto& c : cases) {
    // Fresh settings for each case keep one row's values out of the next.
    TDiskConversionSettings s;
    s.DiskFileFormat = c.Format;
    s.LimitFileSizeTo2GB = c.Split;
    s.Preallocated = c.Prealloc;
    s.Compression = c.Compression;
    s.DiskEncryption.Password = c.Password;
    const TConversionFormatDesc d = ConversionFormatDesc(s);
    // Names the row in a failure message, as the checks below are the same for every case.
    SCOPED_TRACE(c.Description);
    EXPECT_EQ(d.Ext, c.Ext);
    EXPECT_EQ(d.Description, c.Description);
    EXPECT_EQ(d.Compressed, c.Compressed);
    EXPECT_EQ(d.Encrypted, c.Encrypted);
  }
}

TEST(RestoreRunSettings, LevelAndProvisioningNames) {
  // Levels below 1 are "none" and carry no number. Levels above 9 are still "best" but show the
  // number given, so 12 becomes "best (12)".
  const std::pair<int, const char*> levels[] = {{-1, "none"},      {0, "none"},     {1, "fastest (1)"},
                                                {2, "fast (2)"},   {3, "fast (3)"}, {4, "normal (4)"},
                                                {6, "normal (6)"}, {7, "good (7)"}, {8, "good (8)"},
                                                {9, "best (9)"},   {12, "best (12)"}};
  for (const auto& [level, name] : levels) EXPECT_EQ(CompressionLevelName(level), name) << level;

  // The second argument, the format of the backed-up disk, counts only when the first is
  // rdfOriginal.
  EXPECT_EQ(ProvisioningText(rdfThickLazy, rdfThin), "Thick Provision Lazy Zeroed");
  EXPECT_EQ(ProvisioningText(rdfThickEager, rdfThin), "Thick Provision Eager Zeroed");
  EXPECT_EQ(ProvisioningText(rdfThin, rdfThickLazy), "Thin Provision");
  // 7 is not one of the named formats; such a value gives a text instead of failing.
  EXPECT_EQ(ProvisioningText(static_cast<TRestoreDiskFormat>(7), rdfThin), "Unknown");
  // When the backed-up disk's own format is rdfOriginal too, there is nothing to put in brackets.
  EXPECT_EQ(ProvisioningText(rdfOriginal, rdfOriginal), "Original");
  EXPECT_EQ(ProvisioningText(rdfOriginal, rdfThickLazy), "Original (Thick Provision Lazy Zeroed)");
  EXPECT_EQ(ProvisioningText(rdfOriginal, rdfThickEager), "Original (Thick Provision Eager Zeroed)");
  EXPECT_EQ(ProvisioningText(rdfOriginal, rdfThin), "Original (Thin Provision)");

  // Seconds are cut off, not rounded: 14:07:59.999 stays 14:07.
  EXPECT_EQ(BackupDateTimeText(TDateTime::Encode(2024, 3, 5, 14, 7, 59, 999)), "2024.03.05 / 14:07");
  EXPECT_EQ(BackupDateTimeText(TDateTime()), "<unknown datetime>");
  // A time before the zero point counts as unknown, just like zero itself.
  EXPECT_EQ(BackupDateTimeText(TDateTime::FromMs(-1)), "<unknown datetime>");
}

}  // namespace
