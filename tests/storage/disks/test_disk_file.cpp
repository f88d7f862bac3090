// Container files are never created through a link planted at their name: the link's target
// (an existing file, or a missing one the open would create) stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DiskTestSupport.h"
#include "storage/disks/DiskFile.h"

namespace fs = std::filesystem;

TEST(DiskFile, CreateRefusesALinkAtTheName) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "outside.bin", TBytes{'o', 'l', 'd'});
  fs::create_symlink(tmp / "outside.bin", tmp / "to-file.vmdk");
  fs::create_symlink(tmp / "missing.bin", tmp / "dangling.vmdk");
  for (const char* name : {"to-file.vmdk", "dangling.vmdk"}) {
    SCOPED_TRACE(name);
    TDiskFile f;
    std::string err;
    EXPECT_FALSE(f.Create(tmp / name, err));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(err, "Cannot create file \"" + tmp / name +
                       "\". The name is a link; files are never written through a link");
  }
  EXPECT_EQ(ReadWholeBytes(tmp / "outside.bin"), (TBytes{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(tmp / "missing.bin"));

  // A regular file at the name is replaced as before.
  TDiskFile f;
  std::string err;
  ASSERT_TRUE(f.Create(tmp / "outside.bin", err)) << err;
  EXPECT_EQ(f.Size(err), 0);
}
