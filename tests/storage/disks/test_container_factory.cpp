#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DiskTestSupport.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/DiskContainerFactory.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_RAW.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"

namespace {
constexpr std::int32_t KiB64 = 65536;

struct TFormatCase {
  TDiskFileFormat Format;
  const char* Ext;
};

std::unique_ptr<TReadVirtualDisk> ReaderFor(const std::string& AExt) {
  if (AExt == "vmdk") return std::make_unique<TReadVirtualDisk_VMDK>(KiB64);
  if (AExt == "vhd") return std::make_unique<TReadVirtualDisk_VHD>(KiB64);
  if (AExt == "qcow2") return std::make_unique<TReadVirtualDisk_QCOW2>(KiB64);
  return std::make_unique<TReadVirtualDisk_RAW>(KiB64);
}

// Whatever size a converted source may have, from none up, every format's writer makes an image
// our reader opens at that size, or refuses before any file is made, with a text naming it (an
// empty fixed VHD would be a lone footer, which neither we nor qemu open). An empty raw image
// is the one exception: it is what other readers take for an empty disk, and is written so.
TEST(ContainerFactory, EveryFormatOpensWhatItWritesAtTheSmallestSizes) {
  const TFormatCase formats[] = {
      {dfmVMDK_Growable, "vmdk"},      {dfmVMDK_GrowableSplit, "vmdk"}, {dfmVMDK_Compressed, "vmdk"},
      {dfmVMDK_StreamOptimized, "vmdk"}, {dfmVMDK_Growable_ESX, "vmdk"}, {dfmVMDK_Prealloc, "vmdk"},
      {dfmVMDK_PreallocSplit, "vmdk"}, {dfmVMDK_Prealloc_ESX, "vmdk"},  {dfmQCOW2, "qcow2"},
      {dfmVHD_Growable, "vhd"},        {dfmVHD_Prealloc, "vhd"},        {dfmRAW, "img"},
  };
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{512}, std::int64_t{KiB64 + 512}}) {
    for (const TFormatCase& f : formats) {
      SCOPED_TRACE(DiskFileFormatName(f.Format) + " of " + std::to_string(size) + " B");
      TTempFolder dir;
      const std::string file = dir / (std::string("d.") + f.Ext);
      TChangedDiskAreasList used(KiB64);
      TDiskContainerParams p;
      p.FileName = file;
      p.DiskSizeB_x64 = size;
      p.ClusterSizeB = KiB64;
      p.Options.Format = f.Format;
      p.UsedAreas = &used;
      bool created = false;
      std::string err;
      std::unique_ptr<TVirtualDisk> disk = CreateDiskContainer(p, created, err);
      if (!created) {
        EXPECT_FALSE(err.empty());
        // A dynamic VHD takes whole 2 MiB blocks only, a rule of its own that names no file.
        if (f.Format != dfmVHD_Growable) {
          EXPECT_NE(err.find(file), std::string::npos) << err;
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << err;
        continue;
      }
      TBackupFilesInfo files;
      ASSERT_TRUE(disk->CloseDiskStream(files, err)) << err;
      if (f.Format == dfmRAW && size == 0) {
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
        continue;
      }
      std::unique_ptr<TReadVirtualDisk> reader = ReaderFor(f.Ext);
      std::string parent;
      ASSERT_EQ(reader->OpenDisk_x64(file, "", parent, err), ordOK) << err;
      EXPECT_EQ(reader->TotalSize_x64(), size);
    }
  }
}
}  // namespace
