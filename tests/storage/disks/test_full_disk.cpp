// A file-size limit stands in for a full disk: writes beyond it fail with EFBIG, as a full
// disk fails with ENOSPC, and every container must report it with the file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "DiskTestSupport.h"
#include "storage/disks/Disk_RAW.h"
#include "storage/disks/Disk_VHD.h"

namespace {
constexpr std::int32_t KiB64 = 65536;
constexpr std::int64_t MiB = 1 << 20;

TEST(FullDisk, EveryContainerNamesTheFileItCouldNotWrite) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TVirtualDisk>(const std::string&, std::string&)> create;
  };
  const Case cases[] = {
      {"raw",
       [](const std::string& f, std::string& err) -> std::unique_ptr<TVirtualDisk> {
         auto d = std::make_unique<TVirtualDisk_RAW>();
         if (!d->CreateNewDisk_x64(f, 8 * MiB, KiB64, err)) return nullptr;
         return d;
       }},
      {"dynamic",
       [](const std::string& f, std::string& err) -> std::unique_ptr<TVirtualDisk> {
         auto d = std::make_unique<TVirtualDisk_VHD>();
         if (!d->CreateNewDisk_x64(f, 8 * MiB, KiB64, TGUID{}, 0, "", TGUID{}, 0, nullptr, err))
           return nullptr;
         return d;
       }},
      {"fixed",
       [](const std::string& f, std::string& err) -> std::unique_ptr<TVirtualDisk> {
         auto d = std::make_unique<TVirtualDisk_VHDFlat>();
         if (!d->CreateNewDisk_x64(f, 8 * MiB, KiB64, TGUID{}, 0, err)) return nullptr;
         return d;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder dir;
    const std::string file = dir / std::string(c.name) + ".img";
    std::string err;
    {
      TFileSizeLimit limit(3 * MiB);
      std::unique_ptr<TVirtualDisk> disk = c.create(file, err);
      if (disk) err = WriteThroughWriter(*disk, Pattern(8 * MiB, KiB64, 1, 0));
    }
    // Preallocating formats fail at creation, the others at the first write past the limit.
    EXPECT_NE(err.find("\"" + file + "\""), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    // Nothing is left behind: creation removes what it could not finish, the producer deletes
    // the files of a failed write.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}
}  // namespace
