// Finding the one info file of a folder, telling storage failures from bad backups, and the
// writer's wait for content files still being flushed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "BackupInfoSample.h"
#include "storage/vio/VirtualIOLocal.h"
#include "tests/storage/vio/ForwardingIO.h"
#include "tests/support/TempFolder.h"

namespace {

// The local storage with listings, sizes and reads that fail on demand.
class TFailingIO : public TForwardingIO {
 public:
  TFailingIO() : TForwardingIO(LocalVirtualIO()) {}
  bool FailListing = false;
  bool FailRead = false;
  std::int64_t ReportedSize = -2;  // -2: the real size
  std::string SizeFailsFor;        // file names whose size cannot be read
  int SizeAsks = 0;

  bool GetFileNames(const std::string& F, const std::string& M, std::vector<std::string>& N) override {
    return !FailListing && Inner.GetFileNames(F, M, N);
  }
  bool ReadStreamFromFile(const std::string& F, TStream* S, std::string& E) override {
    if (!FailRead) return Inner.ReadStreamFromFile(F, S, E);
    E = "EVirtualIOSFTPError : Connection lost";
    return false;
  }
  std::int64_t GetFileSizeInt64(const std::string& F) override {
    ++SizeAsks;
    if (!SizeFailsFor.empty() && F.ends_with("/" + SizeFailsFor)) return -1;
    return ReportedSize == -2 ? Inner.GetFileSizeInt64(F) : ReportedSize;
  }
};

struct TFound {
  bool Ok;
  std::string Text;
  TBackupInfoFailure Failure;
};

TFound Find(TVirtualIO* AIO, const std::string& AFolder, const std::string& AMask = "") {
  TFound r{};
  r.Ok = TBackupInfo::GetBackupInfoFileNameEx(AIO, AFolder, AMask, r.Text, r.Failure);
  return r;
}

}  // namespace

TEST(BackupInfoLookup, FindsTheOneFile) {
  TTempFolder tmp;
  TFound r = Find(&LocalVirtualIO(), tmp.Path());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Text, "Backup info file not found");
  EXPECT_EQ(r.Failure, bifNotFound);
  std::filesystem::create_directory(tmp / "Brontavex_dir.bin");
  EXPECT_EQ(Find(&LocalVirtualIO(), tmp.Path()).Failure, bifNotFound);

  SaveAndRead(tmp / "Brontavex.bin", SampleFiles(), SampleDetails());
  // A temporary left by a killed save never counts as a second file.
  WriteWholeFile(tmp / ".Brontavex.bin.tmpXYZ123", "half");
  r = Find(&LocalVirtualIO(), tmp.Path());
  EXPECT_TRUE(r.Ok) << r.Text;
  EXPECT_EQ(r.Text, tmp / "Brontavex.bin");
  EXPECT_EQ(r.Failure, bifNone);
  std::string name;
  EXPECT_TRUE(TBackupInfo::GetBackupInfoFileName(tmp.Path() + "/", "", name));
  EXPECT_EQ(name, tmp / "Brontavex.bin");

  // A simple backup's file and a rotated one's in one folder.
  SaveAndRead(tmp / "Brontavex_F_20240305.bin", SampleFiles(), SampleDetails());
  r = Find(&LocalVirtualIO(), tmp.Path());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Text, "Multiple backup info files found");
  EXPECT_EQ(r.Failure, bifMultiple);
  r = Find(&LocalVirtualIO(), tmp.Path(), "Brontavex_F_*.bin");
  EXPECT_TRUE(r.Ok) << r.Text;
  EXPECT_EQ(r.Text, tmp / "Brontavex_F_20240305.bin");
}

TEST(BackupInfoLookup, NamesWhatIsMissing) {
  TTempFolder tmp;
  TFound r = Find(&LocalVirtualIO(), "");
  EXPECT_EQ(r.Text, "Backup folder not specified");
  EXPECT_EQ(r.Failure, bifArguments);
  r = Find(nullptr, tmp.Path());
  EXPECT_EQ(r.Text, "VirtualIO not specified");
  EXPECT_EQ(r.Failure, bifArguments);

  TFilesForBackup files;
  TBackupDetails details;
  std::string error;
  TBackupInfoFailure failure;
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&LocalVirtualIO(), "", "", files, details, error, failure));
  EXPECT_EQ(error, "Undefined backup info file name");
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(nullptr, "", tmp / "x.bin", files, details, error, failure));
  EXPECT_EQ(error, "VirtualIO not specified");
  EXPECT_FALSE(TBackupInfo::SaveBackupInfo("", "", SampleFiles(), SampleDetails(), error));
  EXPECT_EQ(error, "Undefined backup info file name");
}

// A storage that cannot list, size or read says so: the backup is then unknown, not invalid.
TEST(BackupInfoLookup, StorageFailuresAreNotBadBackups) {
  TTempFolder tmp;
  const TFilesForBackup files = SampleFiles();
  WriteContentFiles(tmp.Path(), files);
  SaveAndRead(tmp / "Brontavex.bin", files, SampleDetails());
  TFailingIO io;
  TFilesForBackup loaded;
  TBackupDetails details;
  std::string error;
  TBackupInfoFailure failure;

  io.FailListing = true;
  const TFound found = Find(&io, tmp.Path());
  EXPECT_FALSE(found.Ok);
  EXPECT_EQ(found.Text, "Can't list backup folder \"" + tmp.Path() + "\"");
  EXPECT_EQ(found.Failure, bifStorage);
  EXPECT_EQ(Find(&LocalVirtualIO(), tmp / "gone").Failure, bifStorage);

  io.FailRead = true;
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&io, tmp.Path(), tmp / "Brontavex.bin", loaded, details, error, failure));
  EXPECT_EQ(error, "EVirtualIOSFTPError : Connection lost");
  EXPECT_EQ(failure, bifStorage);

  // A content file whose size cannot be read: unknown while the folder cannot be listed or
  // lists the file, invalid once a listing shows it is gone.
  io.FailRead = false;
  io.SizeFailsFor = files[0].Files[0].FileName;
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&io, tmp.Path(), tmp / "Brontavex.bin", loaded, details, error, failure));
  EXPECT_EQ(failure, bifStorage) << error;
  EXPECT_EQ(error, "Can't read size of backup content file \"" + tmp.Path() + "/" + io.SizeFailsFor + "\"");
  io.FailListing = false;
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&io, tmp.Path(), tmp / "Brontavex.bin", loaded, details, error, failure));
  EXPECT_EQ(failure, bifStorage) << error;
  unlink((tmp / io.SizeFailsFor).c_str());
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&io, tmp.Path(), tmp / "Brontavex.bin", loaded, details, error, failure));
  EXPECT_EQ(failure, bifInvalid) << error;
  EXPECT_TRUE(loaded.empty());
}

// A content file's size is asked of the storage once, however many entries name the file (over
// SFTP each ask is a round trip); every entry is still held to the size it records.
TEST(BackupInfoLookup, EachContentFileSizeIsAskedOnce) {
  TTempFolder tmp;
  TFilesForBackup files = SampleFilesTwoDisks();
  WriteContentFiles(tmp.Path(), files);
  const TBackupFileInfo named = files[0].Files[0];
  for (TFileForBackup& d : files)
    for (int i = 0; i < 1000; ++i) d.Files.push_back(named);
  const std::string good = SaveAndRead(tmp / "Brontavex.bin", files, SampleDetails());
  TFailingIO io;
  TFilesForBackup loaded;
  TBackupDetails details;
  std::string error;
  TBackupInfoFailure failure;
  ASSERT_TRUE(TBackupInfo::LoadBackupInfoEx(&io, tmp.Path(), tmp / "Brontavex.bin", loaded, details, error, failure))
      << error;
  EXPECT_EQ(io.SizeAsks, 4);  // the info file and the three files of the two disks
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].Files.size(), 1001u);

  // The last entry records another size for the file: that entry is refused.
  WriteWholeFile(tmp / "Brontavex.bin", WithPair(good, "BF[1]F[1000]Size", "513"));
  io.SizeAsks = 0;
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&io, tmp.Path(), tmp / "Brontavex.bin", loaded, details, error, failure));
  EXPECT_EQ(error, "Invalid file : size of content file \"" + named.FileName + "\" " +
                       std::to_string(named.FileSize_x64) + " <> required file size 513");
  EXPECT_EQ(failure, bifInvalid);
  EXPECT_EQ(io.SizeAsks, 4);
}

// A storage that reports a small size for a file above the limit still cannot make the read
// unbounded.
TEST(BackupInfoLookup, ReadStopsAtTheLimit) {
  TTempFolder tmp;
  SaveAndRead(tmp / "Brontavex.bin", SampleFiles(), SampleDetails());
  ASSERT_EQ(truncate((tmp / "Brontavex.bin").c_str(), TBackupInfo::MaxFileSizeB + 1), 0);
  TFailingIO io;
  io.ReportedSize = 1000;
  TFilesForBackup files;
  TBackupDetails details;
  std::string error;
  TBackupInfoFailure failure;
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&io, "", tmp / "Brontavex.bin", files, details, error, failure));
  EXPECT_EQ(error, "Invalid file : larger than 67108864 bytes");
  EXPECT_EQ(failure, bifInvalid);
}

// The writer waits (through the given pause) for a content file to reach its recorded size, at
// most ten reads; a file that never does stops the save before anything is written.
TEST(BackupInfoLookup, SaveWaitsForContentFiles) {
  TTempFolder tmp;
  const TFilesForBackup files = SampleFiles();
  WriteContentFiles(tmp.Path(), files);
  const std::string late = tmp / files[0].Files[0].FileName;
  WriteWholeFile(late, "");
  int pauses = 0;
  std::string error;
  const auto flushOnThirdPause = [&](std::int32_t ms) {
    EXPECT_EQ(ms, 1000);
    if (++pauses == 3) WriteWholeFile(late, std::string(65536, 'c'));
  };
  EXPECT_TRUE(TBackupInfo::SaveBackupInfo(tmp.Path(), tmp / "Brontavex.bin", files, SampleDetails(), error,
                                          flushOnThirdPause))
      << error;
  EXPECT_EQ(pauses, 3);

  unlink(late.c_str());
  unlink((tmp / "Brontavex.bin").c_str());
  pauses = 0;
  EXPECT_FALSE(TBackupInfo::SaveBackupInfo(tmp.Path(), tmp / "Brontavex.bin", files, SampleDetails(), error,
                                           [&](std::int32_t) { ++pauses; }));
  EXPECT_EQ(error, "Size of backup content file \"w\xC3\xA9" "b.vmdk\" -1 <> required file size 65536");
  EXPECT_EQ(pauses, 10);
  EXPECT_EQ(Find(&LocalVirtualIO(), tmp.Path()).Failure, bifNotFound);

  // A missing file reads as -1: a recorded -1 never matches it, nor the file once it is there,
  // and waiting cannot change that.
  TFilesForBackup unsized = files;
  unsized[0].Files[0].FileSize_x64 = -1;
  for (const bool present : {false, true}) {
    if (present) WriteWholeFile(late, std::string(65536, 'c'));
    EXPECT_FALSE(TBackupInfo::SaveBackupInfo(tmp.Path(), tmp / "Brontavex.bin", unsized, SampleDetails(), error,
                                             [&](std::int32_t) { ADD_FAILURE() << "paused"; }));
    EXPECT_EQ(error, "Size of backup content file \"w\xC3\xA9" "b.vmdk\" " + std::string(present ? "65536" : "-1") +
                         " <> required file size -1");
    EXPECT_EQ(Find(&LocalVirtualIO(), tmp.Path()).Failure, bifNotFound);
  }

  // Without the check flag nothing is compared.
  TBackupDetails unchecked = SampleDetails();
  unchecked.CheckDiskFilesOnLoad = false;
  EXPECT_TRUE(TBackupInfo::SaveBackupInfo(tmp.Path(), tmp / "Brontavex.bin", files, unchecked, error,
                                          [&](std::int32_t) { ADD_FAILURE() << "paused"; }))
      << error;
}
