// The writer writes only files its reader takes back: records that would escape past the size
// limit, hold more entries than the reader reads, or be refused as incomplete or invalid are
// not written, and whatever was at the name stays. Big files that load save again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "BackupInfoSample.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct TLoaded {
  bool Ok = false;
  TFilesForBackup Files;
  TBackupDetails Details;
  std::string Error;
};

TLoaded Load(const std::string& AFileName) {
  TLoaded r;
  r.Ok = TBackupInfo::LoadBackupInfo("", AFileName, r.Files, r.Details, r.Error);
  return r;
}

bool Save(const std::string& AFileName, const TFilesForBackup& AFiles, const TBackupDetails& ADetails,
          std::string& AError) {
  return TBackupInfo::SaveBackupInfo("", AFileName, AFiles, ADetails, AError);
}

// Sample records whose VM configuration makes the written file exactly ABytes long.
TBackupDetails DetailsOfFileSize(const TTempFolder& ATmp, std::int64_t ABytes) {
  TBackupDetails d = SampleDetails();
  d.VMInfo.XMLConfig = "x";
  const std::string probe = SaveAndRead(ATmp / "probe.bin", SampleFiles(), d);
  fs::remove(ATmp / "probe.bin");
  d.VMInfo.XMLConfig.assign(static_cast<std::size_t>(ABytes - static_cast<std::int64_t>(probe.size()) + 1), 'x');
  return d;
}

}  // namespace

TEST(BackupInfoSave, RefusesWhatItsReaderWouldRefuse) {
  TTempFolder tmp;
  const std::int64_t limit = TBackupInfo::MaxFileSizeB;
  const std::string disk = "disk file [0] \"[ds1] web/web.vmdk\"";
  using TEdit = std::function<void(TFilesForBackup&, TBackupDetails&)>;
  const struct {
    const char* Name;
    TEdit Edit;
    std::string Why;  // empty: written and loaded
  } cases[] = {
      // A third of the limit in "<" triples on escaping.
      {"escapes past the limit",
       [&](TFilesForBackup&, TBackupDetails& d) { d.SnapshotVMConfigXML.assign(limit / 3 + 1, '<'); },
       "larger than 67108864 bytes"},
      {"one byte past the limit", [&](TFilesForBackup&, TBackupDetails& d) { d = DetailsOfFileSize(tmp, limit + 1); },
       "larger than 67108864 bytes"},
      {"at the limit", [&](TFilesForBackup&, TBackupDetails& d) { d = DetailsOfFileSize(tmp, limit); }, ""},
      {"content files past the reader's index",
       [](TFilesForBackup& f, TBackupDetails&) { f[0].Files.resize(100002, f[0].Files[0]); },
       "more than 100001 content files for disk file [0]"},
      {"metadata past the reader's index",
       [](TFilesForBackup& f, TBackupDetails&) { f[0].MetaDatas.resize(100002, f[0].MetaDatas[0]); },
       "more than 100001 metadata pairs for disk file [0]"},
      {"incomplete", [](TFilesForBackup&, TBackupDetails& d) { d.VMInfo.VMSMBIOSID.clear(); },
       "Incomplete file : missing vm smbios uuid"},
      {"invalid", [](TFilesForBackup& f, TBackupDetails&) { f[0].Files[1].FileSize_x64 = -1; },
       "Invalid file : content file size [1] not specified for " + disk},
      {"no disk", [](TFilesForBackup& f, TBackupDetails&) { f.clear(); },
       "Incomplete file : none disk files specified"},
  };
  const std::string name = tmp / "Brontavex.bin";
  const std::string old = SaveAndRead(tmp / "old.bin", SampleFiles(), SampleDetails());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFilesForBackup files = SampleFiles();
    TBackupDetails details = SampleDetails();
    c.Edit(files, details);
    // Into an empty name, then over an earlier file.
    for (const bool earlier : {false, true}) {
      fs::remove(name);
      if (earlier) WriteWholeFile(name, old);
      std::string error;
      const bool saved = Save(name, files, details, error);
      ASSERT_EQ(saved, c.Why.empty()) << error;
      if (saved) {
        const TLoaded r = Load(name);
        EXPECT_TRUE(r.Ok) << r.Error;
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(name)), limit);
        continue;
      }
      EXPECT_EQ(error, "Backup info file \"" + name + "\" not saved : " + c.Why);
      if (earlier) EXPECT_EQ(ReadWholeFile(name), old);
      else EXPECT_FALSE(fs::exists(name));
      // No temporary file stays beside it.
      EXPECT_EQ(FolderState(tmp.Path()).size(), 1u + (earlier ? 1u : 0u));
    }
  }
}

// A big file the writer made loads and saves again to the same bytes; one that loads only
// because its "<" are stored unescaped (23 MB of them) would grow past the limit on saving, so
// saving it back fails and leaves it as it was.
TEST(BackupInfoSave, BigFilesThatLoadSaveAgainOrStayAsTheyWere) {
  TTempFolder tmp;
  TBackupDetails details = SampleDetails();
  details.VMInfo.XMLConfig.assign(20 << 20, '<');  // 60 MiB once escaped
  const std::string written = SaveAndRead(tmp / "big.bin", SampleFiles(), details);
  TLoaded r = Load(tmp / "big.bin");
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_TRUE(SaveAndRead(tmp / "again.bin", r.Files, r.Details) == written);
  fs::remove(tmp / "big.bin");
  fs::remove(tmp / "again.bin");

  const std::string raw = written.substr(0, written.find(";VMIXMLConfig;") + 14) + std::string(23000000, '<') +
                          written.substr(written.find(';', written.find(";VMIXMLConfig;") + 14));
  WriteWholeFile(tmp / "raw.bin", raw);
  r = Load(tmp / "raw.bin");
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Details.VMInfo.XMLConfig.size(), 23000000u);
  std::string error;
  EXPECT_FALSE(Save(tmp / "raw.bin", r.Files, r.Details, error));
  EXPECT_EQ(error, "Backup info file \"" + tmp / "raw.bin" + "\" not saved : larger than 67108864 bytes");
  EXPECT_TRUE(ReadWholeFile(tmp / "raw.bin") == raw);  // unchanged
  EXPECT_EQ(FolderState(tmp.Path()).size(), 1u);
}
