// The bytes of a backup-info file, what reading them gives back, and how damaged or hostile
// files are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "BackupInfoSample.h"
#include "tests/support/TempFolder.h"

namespace {

// The closing ";" belongs to the header: the same text without it is refused below. It also gives
// the first key the leading semicolon that WithoutPair searches for.
const std::string kHeader = "DRAV Brontavex Info #1.00;";

// The outputs of one load. Each call starts with a new one, so nothing from an earlier load can
// pass for a result.
struct TLoaded {
  bool Ok = false;
  TFilesForBackup Files;
  TBackupDetails Details;
  std::string Error;
  TBackupInfoFailure Failure = bifNone;
};

// AFileName is the whole path. AFolder is where the content files lie, so tests that write none
// leave it empty.
TLoaded Load(const std::string& AFileName, const std::string& AFolder = "") {
  TLoaded r;
  r.Ok = TBackupInfo::LoadBackupInfo(AFolder, AFileName, r.Files, r.Details, r.Error, r.Failure);
  return r;
}

}  // namespace

TEST(BackupInfoFile, GoldenBytes) {
  TTempFolder tmp;
  // Pins the order of the items as well as their text. An escape is "#" and two upper-case hex
  // digits, so "#1," becomes "#231#2C", while bytes from 0x80 up, even 0xFF, stay as they are. The
  // disk's false ChangeIDAvail is written as an empty value, but the null parent GUID and the
  // empty metadata value leave no item at all.
  const std::string expected =
      kHeader +
      "VMIGuestName;Debian#3B #231#2C x;VMIGuestDesc;a#0D#0Ab;VMIText;vm-42;VMIType;VirtualMachine;"
      "VMIVMName;Pr\xC3\xBC" "fung #3Cweb#3E;VMIVMPath;[ds1] web/web.vmx;"
      "VMIVMSMBIOSID;4211aaaa-bbbb-cccc-dddd-eeeeffff0000;VMIXMLConfig;#3Ccfg a=\"1\"/#3E;VMI_CTE;X;"
      "VMIHostName;esx1;VMIDCName;DC#7C1;"
      "SnapshotVMConfigXML;#3Csnap/#3E;ParentFolder;/backups/vm/F_1;BackupKind;D;"
      "BackupDateTime;2024.03.05/14:07:09:123;CheckDF;X;"
      "BF[0]DiskFileName;[ds1] web/web-000001.vmdk;BF[0]RootDiskFileName;[ds1] web/web.vmdk;"
      "BF[0]CapacitykB;8388608;BF[0]DiskType;VirtualDiskFlatVer2BackingInfo;BF[0]DeviceKey;2000;"
      "BF[0]CanBackup;X;BF[0]ChangeIDAvail;;BF[0]DiskUUID;6000C29a-1111-2222-3333-444455556666;"
      "BF[0]BackupChangeID;52 1a/7;BF[0]BackupFileName;w\xC3\xA9" "b.vmdk;BF[0]BackupTimeStamp;4000000000;"
      "BF[0]BackupGUID;01234567-89ab-cdef-0001-020304050607;BF[0]ParentFileName;web_p.vmdk;"
      "BF[0]ParentTimeStamp;7;BF[0]UsedSizeB;1048576;"
      "BF[0]BCylinders;1024;BF[0]BHeads;255;BF[0]BSectors;63;"
      "BF[0]PCylinders;16383;BF[0]PHeads;16;BF[0]PSectors;63;"
      "BF[0]CapacitySectors;16777216;BF[0]AdapterType;2;BF[0]NumLinks;1;"
      "BF[0]DiskInfoUUID;#00\xFF#3B;"
      "BF[0]F[0]Name;w\xC3\xA9" "b.vmdk;BF[0]F[0]Size;65536;"
      "BF[0]F[1]Name;w\xC3\xA9" "b-s001.vmdk;BF[0]F[1]Size;512;"
      "BF[0]M[0]Key;uuid.image;BF[0]M[0]Value;abc;BF[0]M[1]Key;empty;";
  // Saving works without the content files: none exist in this folder, although the records ask
  // for a check on load.
  EXPECT_EQ(SaveAndRead(tmp / "Brontavex.bin", SampleFiles(), SampleDetails()), expected);
}

// Whatever is written comes back: the reloaded records write the same bytes again, and the
// values that need escapes or are not text read back exactly.
TEST(BackupInfoFile, RoundTrip) {
  TTempFolder tmp;
  const TFilesForBackup files = SampleFilesTwoDisks();
  // The sample sets CheckDiskFilesOnLoad and the load below names the folder, so the files must
  // exist with their recorded sizes.
  WriteContentFiles(tmp.Path(), files);
  const std::string written = SaveAndRead(tmp / "Brontavex_1.bin", files, SampleDetails());

  const TLoaded r = Load(tmp / "Brontavex_1.bin", tmp.Path());
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Failure, bifNone);
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Details.VMInfo.GuestName, "Debian; #1, x");
  EXPECT_EQ(r.Details.VMInfo.GuestDesc, "a\r\nb");
  EXPECT_EQ(r.Details.VMInfo.VMName, "Pr\xC3\xBC" "fung <web>");
  EXPECT_TRUE(r.Details.VMInfo.changeTrackingEnabled);
  EXPECT_FALSE(r.Details.VMInfo.quiescedSnapshotsSupported);
  EXPECT_EQ(r.Details.BackupKind, bckkDiff);
  // The stored text goes down to the millisecond, so the time can be compared as a whole.
  EXPECT_EQ(r.Details.BackupDateTime, SampleDetails().BackupDateTime);
  // Above the largest signed 32-bit number, 2147483647, so reading it as signed would show here.
  EXPECT_EQ(r.Files[0].BackupTimeStamp, 4000000000u);
  EXPECT_EQ(r.Files[0].BackupGUID, SampleFiles()[0].BackupGUID);
  // The first disk never had a parent GUID and the file holds no item for it; it must read as
  // null. Only the second disk has one.
  EXPECT_TRUE(IsNullGUID(r.Files[0].ParentGUID));
  EXPECT_EQ(r.Files[0].DiskInfo_uuid, std::string("\x00\xFF;", 3));
  // The second pair was stored as a key alone and must still come back as a pair.
  EXPECT_EQ(r.Files[0].MetaDatas.size(), 2u);
  EXPECT_FALSE(r.Files[1].CanBackup);
  EXPECT_TRUE(r.Files[1].ChangeIDAvail);
  EXPECT_EQ(r.Files[1].DiskInfo_parentFileNameHint, "hint\x01|");

  // Also covers the fields without a check of their own above: a value lost in loading would
  // change these bytes.
  EXPECT_EQ(SaveAndRead(tmp / "again.bin", r.Files, r.Details), written);
}

// Readers take any letter case of header and keys, trim and fold the kind, and skip what they
// do not know, including disk entries of the VM record (the file stores none).
TEST(BackupInfoFile, ReadsOtherSpellings) {
  TTempFolder tmp;
  std::string content = SaveAndRead(tmp / "a.bin", SampleFiles(), SampleDetails());
  // The new header has the same length, so the items after it stay in place.
  content.replace(0, kHeader.size(), "drav BRONTAVEX info #1.00;");
  // WithoutPair compares letter case, so the original BF[0]DiskFileName stays in the file. The
  // appended pair has to win as the later one.
  content = WithPair(content, "bf[0]diskfilename", "[ds1] other.vmdk");
  content = WithPair(content, "BackupKind", " i ");
  content = WithPair(content, "VMIDI[100000]FileName", "x");
  // An index after VMI does not matter: the pair still sets the guest name of the one VM record.
  content = WithPair(content, "VMI[3]GuestName", "renamed");
  // Three things to skip: an unknown key, a disk index just past the highest one taken, 100000,
  // and a last item with neither value nor closing semicolon.
  content += "Unknown;1;BF[100001]DiskType;x;dangling";
  WriteWholeFile(tmp / "a.bin", content);

  const TLoaded r = Load(tmp / "a.bin");
  ASSERT_TRUE(r.Ok) << r.Error;
  // A disk index that was not skipped would make the list longer or the load fail over the gap.
  EXPECT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].DiskFileName, "[ds1] other.vmdk");
  EXPECT_EQ(r.Details.BackupKind, bckkIncr);
  EXPECT_EQ(r.Details.VMInfo.GuestName, "renamed");
  EXPECT_TRUE(r.Details.VMInfo.DisksInfo.empty());
}

// A malformed GUID does not fail the load; the field just stays null. Upper-case digits are as
// good as lower-case ones.
TEST(BackupInfoFile, GUIDsOnlyInTheirExactForm) {
  TTempFolder tmp;
  const std::string base = SaveAndRead(tmp / "a.bin", SampleFiles(), SampleDetails());
  const struct {
    std::string Text;
    bool Valid;
  } cases[] = {
      {"01234567-89AB-CDEF-0001-020304050607", true},
      {"01234567-89ab-cdef-0001-0203040506078", false},  // 37 characters
      {"01234567-89ab-cdef-0001-02030405060", false},    // 35
      {"0123456-789ab-cdef-0001-020304050607", false},   // "-" misplaced
      {"01234567-89ab-cdef-0001-02030405060g", false},
  };
  for (const auto& c : cases) {
    // WithPair first drops the GUID saved with the sample, so a null result can only come from the
    // text under test.
    WriteWholeFile(tmp / "a.bin", WithPair(base, "BF[0]BackupGUID", c.Text));
    const TLoaded r = Load(tmp / "a.bin");
    ASSERT_TRUE(r.Ok) << c.Text << ": " << r.Error;
    EXPECT_EQ(IsNullGUID(r.Files[0].BackupGUID), !c.Valid) << c.Text;
  }
}

// Every damaged or hostile file fails with its own text, leaving the outputs empty.
TEST(BackupInfoFile, RefusesDamagedFiles) {
  TTempFolder tmp;
  const std::string good = SaveAndRead(tmp / "good.bin", SampleFiles(), SampleDetails());
  // Errors name a disk by its index and RootDiskFileName, hence web.vmdk and not the
  // web-000001.vmdk of DiskFileName.
  const std::string disk = "disk file [0] \"[ds1] web/web.vmdk\"";
  using TEdit = std::function<std::string(std::string)>;
  // Each edit gets its own copy of the good file and damages one thing, so the error names exactly
  // that. Index 100000 is still taken as a disk and leaves a gap from [1] on, whereas 100001 is
  // ignored and leaves no disk at all. File names are checked after their escapes are decoded:
  // "..#2F..#2Fetc" is refused as "../../etc".
  const struct {
    const char* Name;
    TEdit Edit;
    std::string Error;
  } cases[] = {
      {"empty", [](std::string) { return std::string(); }, "Empty file"},
      {"header alone", [](std::string) { return kHeader; }, "Invalid file header"},
      {"no item end", [](std::string) { return std::string("DRAV Brontavex Info #1.00"); }, "Invalid file header"},
      {"other header", [](std::string s) { return s.replace(0, 4, "DRAW"); }, "Invalid file header"},
      {"no vm text", [](std::string s) { return WithoutPair(s, "VMIText"); }, "Incomplete file : missing vm text"},
      {"no smbios id", [](std::string s) { return WithoutPair(s, "VMIVMSMBIOSID"); },
       "Incomplete file : missing vm smbios uuid"},
      {"no snapshot config", [](std::string s) { return WithoutPair(s, "SnapshotVMConfigXML"); },
       "Incomplete file : missing snapshot vm xml config"},
      {"no disk", [](std::string) { return kHeader + "VMIText;t;VMIType;t;VMIVMName;n;VMIVMPath;p;VMIVMSMBIOSID;s;"
                                                     "VMIXMLConfig;x;SnapshotVMConfigXML;x;"; },
       "Incomplete file : none disk files specified"},
      {"only a huge index", [](std::string s) { return s.substr(0, s.find("BF[0]")) + "BF[100001]DiskType;x;"; },
       "Incomplete file : none disk files specified"},
      {"only disk 5", [](std::string s) { return s.substr(0, s.find("BF[0]")) + "BF[5]DiskType;x;"; },
       "Invalid file : file name not specified for disk file [0]"},
      {"disk gap", [](std::string s) { return s + "BF[100000]DiskType;x;"; },
       "Invalid file : file name not specified for disk file [1]"},
      {"no disk uuid", [](std::string s) { return WithoutPair(s, "BF[0]DiskUUID"); },
       "Invalid file : disk uuid not specified for " + disk},
      {"no capacity", [](std::string s) { return WithPair(s, "BF[0]CapacitykB", "0"); },
       "Invalid file : disk capacity not specified for " + disk},
      {"no used size", [](std::string s) { return WithPair(s, "BF[0]UsedSizeB", "-1"); },
       "Invalid file : disk used size  not specified for " + disk},
      {"no backup file name", [](std::string s) { return WithoutPair(s, "BF[0]BackupFileName"); },
       "Invalid file : backup file name not specified for " + disk},
      {"backup file elsewhere", [](std::string s) { return WithPair(s, "BF[0]BackupFileName", "../x.vmdk"); },
       "Invalid file : invalid backup file name \"../x.vmdk\" for " + disk},
      {"parent file elsewhere", [](std::string s) { return WithPair(s, "BF[0]ParentFileName", "a\\b.vmdk"); },
       "Invalid file : invalid parent file name \"a\\b.vmdk\" for " + disk},
      {"content file elsewhere", [](std::string s) { return WithPair(s, "BF[0]F[1]Name", "..#2F..#2Fetc"); },
       "Invalid file : invalid content file name [1] \"../../etc\" for " + disk},
      {"content file ..", [](std::string s) { return WithPair(s, "BF[0]F[0]Name", ".."); },
       "Invalid file : invalid content file name [0] \"..\" for " + disk},
      {"no content files",
       [](std::string s) { return WithoutPair(WithoutPair(WithoutPair(WithoutPair(s, "BF[0]F[0]Name"),
                                                                          "BF[0]F[0]Size"), "BF[0]F[1]Name"),
                                              "BF[0]F[1]Size"); },
       "Invalid file : none content files specified for " + disk},
      {"content file gap", [](std::string s) { return s + "BF[0]F[3]Name;x;BF[0]F[3]Size;1;"; },
       "Invalid file : content file name [2] not specified for " + disk},
      {"content file size", [](std::string s) { return WithoutPair(s, "BF[0]F[1]Size"); },
       "Invalid file : content file size [1] not specified for " + disk},
  };
  for (const auto& c : cases) {
    WriteWholeFile(tmp / "bad.bin", c.Edit(good));
    // Loaded without a folder, so every refusal comes from the text of the file and none from
    // content files that are not there.
    const TLoaded r = Load(tmp / "bad.bin");
    EXPECT_FALSE(r.Ok) << c.Name;
    EXPECT_EQ(r.Error, c.Error) << c.Name;
    EXPECT_EQ(r.Failure, bifInvalid) << c.Name;
    EXPECT_TRUE(r.Files.empty()) << c.Name;
    // In most cases the VM text is intact and comes before the damage, so a reader that filled its
    // outputs while parsing would leave it here.
    EXPECT_TRUE(r.Details.VMInfo.Text.empty()) << c.Name;
  }
}

// Content files in the backup folder must have their recorded sizes; without a folder the
// comparison is skipped even though the file asks for it.
TEST(BackupInfoFile, ComparesContentFileSizes) {
  TTempFolder tmp;
  const TFilesForBackup files = SampleFiles();
  SaveAndRead(tmp / "Brontavex.bin", files, SampleDetails());
  WriteContentFiles(tmp.Path(), files);
  // Replaces 512 bytes with 5. The first content file keeps its right size, so the error must name
  // the second.
  WriteWholeFile(tmp / files[0].Files[1].FileName, "short");

  TLoaded r = Load(tmp / "Brontavex.bin", tmp.Path());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "Invalid file : size of content file \"w\xC3\xA9" "b-s001.vmdk\" 5 <> required file size 512");
  EXPECT_EQ(r.Failure, bifInvalid);

  unlink((tmp / files[0].Files[1].FileName).c_str());
  // The folder is given with a trailing slash this time, which must work as well. The missing file
  // counts as size -1.
  r = Load(tmp / "Brontavex.bin", tmp.Path() + "/");
  EXPECT_EQ(r.Error, "Invalid file : size of content file \"w\xC3\xA9" "b-s001.vmdk\" -1 <> required file size 512");
  EXPECT_EQ(r.Failure, bifInvalid);

  // The second content file is still missing, yet the load succeeds, because no folder is given to
  // look in.
  r = Load(tmp / "Brontavex.bin");
  EXPECT_TRUE(r.Ok) << r.Error;
}

// A missing file reads as -1 and a local folder as 0, so no recorded size below 1 can describe
// a content file: each is refused whether the file is there, missing or a folder, and whether
// sizes are compared or not. A file that is missing or a folder never passes a positive size.
TEST(BackupInfoFile, MissingContentFilesNeverPass) {
  TTempFolder tmp;
  const TFilesForBackup files = SampleFiles();
  const std::string good = SaveAndRead(tmp / "good.bin", files, SampleDetails());
  const std::string name = files[0].Files[1].FileName;
  const std::string disk = "disk file [0] \"[ds1] web/web.vmdk\"";
  enum TState { Present, Missing, Folder };
  // Where -1 meets a missing file, or 0 a folder, the recorded and the found size are equal, so a
  // plain comparison would let them through; the error must come from the check of the recorded
  // size. An empty Error means that the load has to succeed.
  const struct {
    std::string Recorded;
    TState State;
    bool CompareSizes;
    std::string Error;
  } cases[] = {
      {"-1", Missing, true, "Invalid file : content file size [1] not specified for " + disk},
      {"-1", Missing, false, "Invalid file : content file size [1] not specified for " + disk},
      {"-1", Present, true, "Invalid file : content file size [1] not specified for " + disk},
      {"-2", Missing, true, "Invalid file : content file size [1] not specified for " + disk},
      {"-9223372036854775808", Missing, true, "Invalid file : content file size [1] not specified for " + disk},
      {"0", Folder, true, "Invalid file : content file size [1] not specified for " + disk},
      {"512", Missing, true, "Invalid file : size of content file \"" + name + "\" -1 <> required file size 512"},
      {"512", Folder, true, "Invalid file : size of content file \"" + name + "\" 0 <> required file size 512"},
      {"512", Present, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Recorded + (c.State == Present ? " present" : c.State == Missing ? " missing" : " folder") +
                 (c.CompareSizes ? ", compared" : ""));
    // A new folder for each case, so that no file or folder of the case before is left in it.
    TTempFolder dir;
    WriteContentFiles(dir.Path(), files);
    // The file has to go in both other states: create_directory cannot make a folder where a file
    // of that name exists.
    if (c.State != Present) std::filesystem::remove(dir / name);
    if (c.State == Folder) std::filesystem::create_directory(dir / name);
    // The second content file's size is replaced; the first file stays valid and present, so it
    // never causes the error.
    WriteWholeFile(dir / "Brontavex.bin", WithPair(good, "BF[0]F[1]Size", c.Recorded));
    const TLoaded r = Load(dir / "Brontavex.bin", c.CompareSizes ? dir.Path() : "");
    EXPECT_EQ(r.Ok, c.Error.empty());
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.Failure, c.Error.empty() ? bifNone : bifInvalid);
  }
}

// A capacity loads only when it is a size and its bytes fit in 64 bits: restores and the next
// incremental count the disk in bytes.
TEST(BackupInfoFile, CapacitiesOutsideTheByteRangeAreRefused) {
  TTempFolder tmp;
  const std::string good = SaveAndRead(tmp / "good.bin", SampleFiles(), SampleDetails());
  const std::string disk = "disk file [0] \"[ds1] web/web.vmdk\"";
  // The limit is where the bytes reach 2^63: 2^53 kB times 1024 is exactly that, one more than a
  // signed 64-bit number holds, while 2^53 - 1 kB gives 2^63 - 1024 and fits. Zero and negative
  // capacities count as not specified and get the other text.
  const struct {
    std::string KiB;
    std::string Error;
  } cases[] = {
      {"0", "Invalid file : disk capacity not specified for " + disk},
      {"-1", "Invalid file : disk capacity not specified for " + disk},
      {"-9223372036854775808", "Invalid file : disk capacity not specified for " + disk},
      {"9007199254740992", "Invalid file : disk capacity 9007199254740992 kB too large for " + disk},  // 2^53
      {"9223372036854775807", "Invalid file : disk capacity 9223372036854775807 kB too large for " + disk},
      {"9007199254740991", ""},  // the largest whose bytes fit
      {"8388608", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.KiB);
    WriteWholeFile(tmp / "Brontavex.bin", WithPair(good, "BF[0]CapacitykB", c.KiB));
    const TLoaded r = Load(tmp / "Brontavex.bin");
    EXPECT_EQ(r.Ok, c.Error.empty());
    EXPECT_EQ(r.Error, c.Error);
    if (r.Ok) {
      ASSERT_EQ(r.Files.size(), 1u);
      // Compared as text, so the largest capacity has to come back digit for digit; a detour
      // through a rounded number would show.
      EXPECT_EQ(std::to_string(r.Files[0].CapacitykB_x64), c.KiB);
    }
  }
}

// A file above the limit is refused from its size alone; a sparse file keeps the test cheap.
TEST(BackupInfoFile, RefusesAnOversizedFile) {
  TTempFolder tmp;
  SaveAndRead(tmp / "big.bin", SampleFiles(), SampleDetails());
  // One byte above the limit, the smallest size to be refused. truncate lengthens the file with
  // zero bytes and leaves the valid records at its start, so the refusal cannot come from a bad
  // header.
  ASSERT_EQ(truncate((tmp / "big.bin").c_str(), TBackupInfo::MaxFileSizeB + 1), 0);
  const TLoaded r = Load(tmp / "big.bin");
  EXPECT_FALSE(r.Ok);
  // The limit of 64 MiB is spelled out in bytes, so a change of MaxFileSizeB also needs a change
  // here.
  EXPECT_EQ(r.Error, "Invalid file : larger than 67108864 bytes");
  EXPECT_EQ(r.Failure, bifInvalid);
}
