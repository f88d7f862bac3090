/*
 * Checks the VMDK writer by making real images in temporary folders and judging them from outside.
 * A test usually creates a disk with CreateNewDisk_x64, feeds it through WriteThroughWriter or by
 * direct cluster calls, and looks at the result only once the disk is closed. The finished image
 * is then compared with a raw file by qemu tools, read back through a TChain, or taken apart byte
 * by byte at the header, grain table or markers. Other tests cover refusals, where the exact error
 * text counts and the folder must stay empty, and what is left on disk after a failure or a
 * missing close.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <zlib.h>

#include "DiskTestSupport.h"
#include "VMDKTestSupport.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/Disk_VMDK.h"
#include "storage/disks/VMDK_Descriptor.h"
#include "storage/disks/VMDK_Types.h"

using namespace vmdktest;

namespace {
// This is a 32-bit value, so products with plain int overflow from 32768 * KiB64 up. Larger
// offsets need a 64-bit operand, as lastOfFirst and GiB give them.
constexpr std::int32_t KiB64 = 65536;

// Files holds suffixes that are appended to the disk's base name, not whole names. Its last entry
// is the file that the extent line must name; for a single-file kind that is the .vmdk itself.
struct TKindCase {
  TVMDKKind Kind;
  std::int32_t ClusterSize;
  std::vector<std::string> Files;  // produced files, descriptor first
  bool QemuChecks;                 // qemu-img check supports the kind
};

// Returns the extent line with the zero-based index AIndex, without its line break. The 21 skipped
// characters are the heading with its newline. The heading and the requested line must exist,
// since neither search result is checked.
std::string ExtentLineOf(const std::string& ADescriptor, int AIndex) {
  std::size_t pos = ADescriptor.find("# Extent description\n");
  pos += 21;
  for (int i = 0; i < AIndex; ++i) pos = ADescriptor.find('\n', pos) + 1;
  return ADescriptor.substr(pos, ADescriptor.find('\n', pos) - pos);
}

// Copies the header out with memcpy, so the offset needs no alignment. The file must hold a whole
// header at AOffset. An offset other than 0 serves to read the footer of a stream-optimized image,
// which has the same layout.
TSparseExtentHeader ReadHeader(const std::string& AFile, std::int64_t AOffset = 0) {
  const std::string b = ReadWholeFile(AFile);
  TSparseExtentHeader h{};
  std::memcpy(&h, b.data() + AOffset, sizeof h);
  return h;
}
}  // namespace

// Every kind, written through the threaded writer from a disk that is not a multiple of the
// cluster size, passes qemu-img check and compares equal to its source in qemu-img and in our
// own reader. The file name is not ASCII and holds a blank: the descriptor names its extents
// in UTF-8, as it declares.
TEST(VMDKWriter, EveryKindMatchesItsSourceInQemuAndOurReader) {
  // The escape \xAD ends at the s because s is not a hex digit. A letter from a to f in that place
  // would be taken into the escape and change the name.
  const std::string d = "d\xC3\xADsk \xC3\xA9";  // "dísk é"
  const TKindCase cases[] = {
      {vmdk_monolithicSparse, KiB64, {".vmdk"}, true},
      {vmdk_2GbMaxExtentSparse, KiB64, {".vmdk", "-s001.vmdk"}, true},
      {vmdk_SparseCompressed, KiB64, {".vmdk"}, true},
      {vmdk_streamOptimized, KiB64, {".vmdk"}, true},
      {vmdk_vmfsSparse, 4096, {".vmdk", "-d.vmdk"}, true},
      {vmdk_vmfs, KiB64, {".vmdk", "-flat.vmdk"}, true},
      {vmdk_monolithicFlat, KiB64, {".vmdk", "-flat.vmdk"}, true},
      {vmdk_2GbMaxExtentFlat, KiB64, {".vmdk", "-f001.vmdk"}, true},
  };
  // The tail of 1536 bytes is three sectors, so the size is valid for a disk yet leaves a short
  // cluster for both cluster sizes: 48 full ones of 64 KiB, or 768 of 4096 bytes. It is far below
  // 2 GiB, which is why the split kinds expect only extent 001.
  const std::int64_t size = 3 * 1024 * 1024 + 1536;  // a partial last cluster
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    TTempFolder dir;
    const TBytes data = MakeDiskData(size, c.ClusterSize);
    WriteWholeFile(dir / "src.raw", data);
    TVirtualDisk_VMDK disk;
    std::string err;
    TDiskMetaDatas meta{{"geometry.heads", "16"}, {"adapterType", "lsilogic"}};
    // The arguments after the kind are the deflate level, the parent's name, the list of used
    // areas and whether zero clusters are stored; other tests here vary each of them.
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / (d + ".vmdk"), size, c.ClusterSize, meta, c.Kind, -1,
                                       "", nullptr, false, err))
        << err;
    EXPECT_NE(disk.Descriptor.find("encoding=\"UTF-8\""), std::string::npos);
    // The leading blank and the quotes tie the match to a complete quoted name on an extent line,
    // so a truncated or re-encoded name fails.
    EXPECT_NE(disk.Descriptor.find(" \"" + d + c.Files.back() + "\""), std::string::npos);
    TBackupFilesInfo files;
    ASSERT_TRUE(WriteThroughWriter(disk, data, files, err)) << err;
    // The count has to be asserted first, because the loop below indexes c.Files with the
    // positions of files.
    ASSERT_EQ(files.size(), c.Files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].FileName, d + c.Files[i]);
      // The reported size has to equal the real one after closing, so a size taken before the file
      // got its final length would fail here.
      EXPECT_EQ(files[i].FileSize_x64,
                static_cast<std::int64_t>(std::filesystem::file_size(dir / (d + c.Files[i]))));
    }
    std::string out;
    const std::string image = dir / (d + ".vmdk");
    if (c.QemuChecks) {
      EXPECT_EQ(QemuImgCheck({"-f", "vmdk", image}, &out), 0) << out;
    }
    // In qemu-img compare, -f is the format of the first image and -F that of the second. Exit
    // code 0 means equal content.
    EXPECT_EQ(QemuImgCompare({"-f", "vmdk", "-F", "raw", image, dir / "src.raw"}, &out),
              0)
        << out;
    TChain chain;
    // Opening the descriptor or the single file is enough to open the whole chain. Readers[0] is
    // the image named here, and any parents follow it.
    ASSERT_TRUE(chain.Open(image)) << chain.Error;
    TBytes back;
    ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
    EXPECT_TRUE(back == data);
    // Writer and reader work out the OVF format separately, the reader from the files alone, so
    // both must come to the same answer.
    EXPECT_EQ(chain.Readers[0]->GetOVFFormat(), disk.GetOVFFormat());
  }
}

// A child stores its zero clusters, so the parent's data does not show through them; qemu
// follows the hint and sees the same disk as our reader.
TEST(VMDKWriter, ChildChainsReadAsTheChildsDataInEveryChildKind) {
  const std::int64_t size = 1024 * 1024;
  const TVMDKKind childKinds[] = {vmdk_monolithicSparse, vmdk_2GbMaxExtentSparse,
                                  vmdk_SparseCompressed, vmdk_streamOptimized, vmdk_vmfsSparse};
  for (const TVMDKKind kind : childKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    TTempFolder dir;
    const TBytes base = MakeDiskData(size, KiB64, 1);
    TBytes top = base;
    // Cluster 0 (random in the base) becomes zeros; cluster 2 (zero) gets data; 5.. unchanged.
    std::fill(top.begin(), top.begin() + KiB64, 0);
    std::fill(top.begin() + 2 * KiB64, top.begin() + 3 * KiB64, 0x11);
    WriteWholeFile(dir / "top.raw", top);
    std::string err;
    TBackupFilesInfo files;
    {
      // The inner scope destroys the base's writer before the child is created and before anything
      // opens the base as a parent.
      TVirtualDisk_VMDK disk;
      ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "base.vmdk", size, KiB64, {}, vmdk_monolithicSparse,
                                         -1, "", nullptr, false, err));
      ASSERT_TRUE(WriteThroughWriter(disk, base, files, err)) << err;
    }
    TVirtualDisk_VMDK child;
    // The parent is passed as a bare file name and lands unchanged in parentFileNameHint. It
    // resolves because both images lie in the same folder. Storing zeros is false here, yet
    // cluster 0 must still be stored as zeros because the disk has a parent.
    ASSERT_TRUE(child.CreateNewDisk_x64(dir / "top.vmdk", size, KiB64, {},
                                        kind, -1, "base.vmdk", nullptr, false, err))
        << err;
    // fffffffe is the CID that a new descriptor gets, so the child's parentCID matches the CID of
    // the base. A disk without a parent has ffffffff there instead.
    EXPECT_NE(child.Descriptor.find("parentCID=fffffffe\nisNativeSnapshot=\"no\"\ncreateType=\""),
              std::string::npos);
    EXPECT_NE(child.Descriptor.find("parentFileNameHint=\"base.vmdk\""), std::string::npos);
    // No metadata was passed, so the descriptor ends right after the empty disk data base section.
    EXPECT_TRUE(child.Descriptor.ends_with("#DDB\n\n"));
    // Only the first four clusters changed: the rest is not written at all.
    TBytes changed(top.begin(), top.begin() + 4 * KiB64);
    // Four clusters go in: 0 as zeros, 1 and 3 as in the base, 2 with new data. Clusters 4 to 15
    // are absent from the child, so both readers have to fetch them from the base.
    ASSERT_TRUE(WriteThroughWriter(child, changed, files, err)) << err;
    std::string out;
    EXPECT_EQ(QemuImgCheck({dir / "top.vmdk"}, &out), 0) << out;
    EXPECT_EQ(QemuImgCompare({"-f", "vmdk", "-F", "raw", dir / "top.vmdk", dir / "top.raw"}, &out),
              0)
        << out;
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "top.vmdk")) << chain.Error;
    // Two readers prove that the hint was followed; a child opened alone would give only one.
    ASSERT_EQ(chain.Readers.size(), 2u);
    TBytes back;
    ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
    EXPECT_TRUE(back == top);
  }
}

// Writes one zero grain and inspects the raw metadata. When zeros are skipped the table entry
// stays 0, under version 1 and flags 3. When they are stored the entry becomes 1, which needs
// version 2 and the extra flag bit of value 4. Neither way takes room for grain data.
TEST(VMDKWriter, HostedSparseZeroGrainsAreSkippedOrMarkedZeroed) {
  for (const bool store : {false, true}) {
    TTempFolder dir;
    TVirtualDisk_VMDK disk;
    std::string err;
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "z.vmdk", 4 * KiB64, KiB64, {}, vmdk_monolithicSparse,
                                       -1, "", nullptr, store, err));
    TVirtualDiskThreadVars vars;
    TBytes zeros(KiB64, 0);
    // Only grain 1 is written, so its entry is the second one in the grain table.
    ASSERT_TRUE(disk.WriteClusters_x64(vars, 1, zeros.data(), KiB64, err)) << err;
    TBackupFilesInfo files;
    ASSERT_TRUE(disk.CloseDiskStream(files, err)) << err;
    const TSparseExtentHeader h = ReadHeader(dir / "z.vmdk");
    EXPECT_EQ(h.version, store ? 2u : 1u);
    EXPECT_EQ(h.flags, store ? 7u : 3u);
    const std::string b = ReadWholeFile(dir / "z.vmdk");
    std::uint32_t gte = 0;
    // gdOffset_x64 counts sectors of 512 bytes. Four grains need a directory of a single sector,
    // so the grain table starts one sector after it, and the further 4 bytes step over the entry
    // of grain 0.
    std::memcpy(&gte, b.data() + (h.gdOffset_x64 + 1) * 512 + 4, 4);  // table of grain 1
    EXPECT_EQ(gte, store ? 1u : 0u);
    EXPECT_EQ(static_cast<std::int64_t>(b.size()), h.overHead_x64 * 512);  // no grain data
    std::string out;
    EXPECT_EQ(QemuImgCheck({dir / "z.vmdk"}, &out), 0) << out;
  }
}

// Split layouts are decided by the disk size alone; files stay sparse, so large disks are cheap.
TEST(VMDKWriter, SplitDisksNameAndSizeTheirExtents) {
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  struct Case {
    TVMDKKind Kind;
    std::int64_t Size;
    std::int32_t ClusterSize;
    std::size_t Extents;
    std::string FirstLine, LastName, CreateType;
  };
  // The sizes sit around the split rules. 10 GiB gives five extents of 2 GiB, each 4194304
  // sectors. 100 GiB would need 50 of them, so it is spread over 32 extents of 6553600 sectors.
  // One cluster more makes 1638401 clusters, rounded up to 51201 per extent, or 6553728 sectors,
  // which leaves 51170 clusters for the last. For the single-file sparse kind 1900.5 GiB still
  // fits one extent, while 1901 GiB is halved and changes the createType as well.
  const Case cases[] = {
      {vmdk_2GbMaxExtentSparse, 10 * GiB, KiB64, 5, "RW 4194304 SPARSE \"s-s001.vmdk\"",
       "s-s005.vmdk", "twoGbMaxExtentSparse"},
      {vmdk_2GbMaxExtentSparse, 100 * GiB, KiB64, 32, "RW 6553600 SPARSE \"s-s001.vmdk\"",
       "s-s032.vmdk", "twoGbMaxExtentSparse"},
      // One cluster more: 51201 clusters per extent, the last one smaller.
      {vmdk_2GbMaxExtentSparse, 100 * GiB + KiB64, KiB64, 32,
       "RW 6553728 SPARSE \"s-s001.vmdk\"", "s-s032.vmdk", "twoGbMaxExtentSparse"},
      {vmdk_2GbMaxExtentFlat, 3 * GiB, KiB64, 2, "RW 4194304 FLAT \"s-f001.vmdk\" 0",
       "s-f002.vmdk", "twoGbMaxExtentFlat"},
      {vmdk_monolithicSparse, 1901 * GiB, KiB64, 2, "RW 1993342976 SPARSE \"s-s001.vmdk\"",
       "s-s002.vmdk", "twoGbMaxExtentSparse"},
      {vmdk_monolithicSparse, 1900 * GiB + GiB / 2, KiB64, 1, "RW 3985637376 SPARSE \"s.vmdk\"",
       "s.vmdk", "monolithicSparse"},
      {vmdk_vmfsSparse, 1901 * GiB, 4096, 2, "RW 1993342976 VMFSSPARSE \"s-d001.vmdk\"",
       "s-d002.vmdk", "vmfsSparse"},
      {vmdk_vmfsSparse, GiB, 4096, 1, "RW 2097152 VMFSSPARSE \"s-d.vmdk\"", "s-d.vmdk",
       "vmfsSparse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LastName + " " + std::to_string(c.Size));
    TTempFolder dir;
    TVirtualDisk_VMDK disk;
    std::string err;
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "s.vmdk", c.Size, c.ClusterSize, {}, c.Kind, -1, "",
                                       nullptr, false, err))
        << err;
    EXPECT_EQ(disk.Extents.size(), c.Extents);
    EXPECT_EQ(ExtentLineOf(disk.Descriptor, 0), c.FirstLine);
    EXPECT_EQ(std::filesystem::path(disk.Extents.back()->FileName).filename(), c.LastName);
    EXPECT_EQ(disk.CreateType, c.CreateType);
    // An empty DescriptorFileName means that the descriptor is embedded in the extent, so there is
    // no separate text file to compare and none to count among the disk's files.
    const bool descriptorFile = !disk.DescriptorFileName.empty();
    if (descriptorFile) {
      // A separate descriptor file must hold exactly the text in memory, with no padding after it.
      EXPECT_EQ(ReadWholeFile(dir / "s.vmdk"), disk.Descriptor);
    }
    std::int64_t sectors = 0;
    for (const auto& e : disk.Extents) sectors += e->SizeInSectors_x64;
    // The extents must add up to the exact disk size, which catches a last extent that was rounded
    // up like the others.
    EXPECT_EQ(sectors * 512, c.Size);
    std::vector<std::string> names;
    disk.AppendDiskFiles(names);
    EXPECT_EQ(names.size(), c.Extents + (descriptorFile ? 1 : 0));
    // The disk has not been closed at this point, so this also covers deleting the files of a disk
    // that is still open.
    EXPECT_TRUE(disk.DeleteDiskFiles(err)) << err;
  }
}

// A 3 GiB split disk written sparsely in both extents reads back through qemu with all its
// extents.
TEST(VMDKWriter, SplitDiskAcrossExtentsPassesQemu) {
  for (const TVMDKKind kind : {vmdk_2GbMaxExtentSparse, vmdk_2GbMaxExtentFlat}) {
    TTempFolder dir;
    const std::int64_t size = std::int64_t{3} << 30;
    TVirtualDisk_VMDK disk;
    std::string err;
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "s.vmdk", size, KiB64, {}, kind, -1, "", nullptr,
                                       false, err));
    TVirtualDiskThreadVars vars;
    TBytes a(2 * KiB64, 0xA1), b(KiB64, 0xB2);
    // This is cluster 32767, the last one in the first extent of 2 GiB. The write of two clusters
    // below starts there, so one call has to be divided between the extents, with cluster 32768
    // opening the second.
    const std::int64_t lastOfFirst = (std::int64_t{2} << 30) / KiB64 - 1;
    ASSERT_TRUE(disk.WriteClusters_x64(vars, lastOfFirst, a.data(), 2 * KiB64, err)) << err;
    // The last cluster of the disk is 49151. It leaves a long unwritten gap in the second extent
    // that must read as zeros.
    ASSERT_TRUE(disk.WriteClusters_x64(vars, size / KiB64 - 1, b.data(), KiB64, err)) << err;
    TBackupFilesInfo files;
    ASSERT_TRUE(disk.CloseDiskStream(files, err)) << err;
    // The three files are the descriptor and two extents.
    ASSERT_EQ(files.size(), 3u);
    std::string out;
    EXPECT_EQ(QemuImgCheck({dir / "s.vmdk"}, &out), 0) << out;
    {
      std::ofstream raw(dir / "s.raw", std::ios::binary);
      // Seeking past the end leaves a gap that reads as zeros, so the raw file needs no filling.
      // The final write ends exactly at 3 GiB and so gives the file the same length as the disk.
      raw.seekp(lastOfFirst * KiB64);
      raw.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
      raw.seekp(size - KiB64);
      raw.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    EXPECT_EQ(QemuImgCompare({"-f", "vmdk", "-F", "raw", dir / "s.vmdk", dir / "s.raw"}, &out),
              0)
        << out;
    // Spot reads through qemu: both written ranges, and zeros before and between them.
    const std::string reads[] = {
        "read -P 0xa1 " + std::to_string(lastOfFirst * KiB64) + " " + std::to_string(2 * KiB64),
        "read -P 0xb2 " + std::to_string(size - KiB64) + " " + std::to_string(KiB64),
        "read -P 0 0 1M", "read -P 0 " + std::to_string((lastOfFirst + 2) * KiB64) + " 1M"};
    // With -P, qemu-io compares the range with the given byte. A mismatch is also reported in its
    // output, hence the search for that text besides the exit code.
    for (const std::string& r : reads)
      EXPECT_EQ(RunProcess({"qemu-io", "-f", "vmdk", "-r", "-c", r, dir / "s.vmdk"}, &out), 0)
          << r << out;
    EXPECT_EQ(out.find("Pattern verification failed"), std::string::npos) << out;
    // Our reader finds the first sector of the second extent in that extent.
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "s.vmdk")) << chain.Error;
    TVirtualDiskThreadVars rvars;
    std::uint8_t sector[512];
    // Both flags start as true, so the check below fails if the reader leaves them untouched for a
    // sector that holds data.
    bool unused = true, zeroed = true;
    // Sector 4194304 is 2 GiB divided by 512, the first sector of the second extent and the start
    // of written cluster 32768.
    ASSERT_TRUE(chain.Readers[0]->ReadSector_x64(rvars, 4194304, sector, unused, zeroed, err));
    EXPECT_EQ(sector[0], 0xA1);
    EXPECT_FALSE(unused || zeroed);
    // Sector 4194175 is the last one of cluster 32766, directly before the written range, which
    // begins at sector 4194176. A read that is off by one sector would return 0xA1.
    ASSERT_TRUE(chain.Readers[0]->ReadSector_x64(rvars, 4194303 - 128, sector, unused, zeroed, err));
    EXPECT_EQ(sector[0], 0);
  }
}

TEST(VMDKWriter, CreationRefusesBadArguments) {
  struct Case {
    TVMDKKind Kind;
    std::int64_t Size;
    std::int32_t ClusterSize;
    std::int32_t ListClusterSize;  // 0: no list
    std::string Parent, Error;
  };
  // Each row breaks one rule and keeps the other arguments valid. A cluster size of 256 is below a
  // sector, while 1000 is above it but no multiple of 512. The compressed kinds refuse 1901 GiB, a
  // size for which the plain sparse kind splits. A quote in the parent's name would end the quoted
  // hint in the descriptor early.
  const Case cases[] = {
      {vmdk_Invalid, KiB64, KiB64, 0, "", "Invalid disk kind (0)"},
      {static_cast<TVMDKKind>(9), KiB64, KiB64, 0, "", "Invalid disk kind (9)"},
      {vmdk_monolithicSparse, KiB64, KiB64, 4096, "",
       "Invalid cluster size (<> UsedDiskAreasList.ClusterSize)"},
      {vmdk_monolithicSparse, KiB64, 256, 0, "", "Invalid cluster size ( < vmdk sector size)"},
      {vmdk_monolithicSparse, KiB64, 1000, 0, "", "Invalid cluster size (not aligned to sector)"},
      {vmdk_monolithicSparse, KiB64 + 100, KiB64, 0, "", "Invalid disk size (not aligned to sector)"},
      {vmdk_streamOptimized, std::int64_t{1901} << 30, KiB64, 0, "", "Invalid disk size (> 1900 GB)"},
      {vmdk_SparseCompressed, std::int64_t{1901} << 30, KiB64, 0, "", "Invalid disk size (> 1900 GB)"},
      {vmdk_monolithicSparse, KiB64, KiB64, 0, "a\"b.vmdk", "Invalid parent file name \"a\"b.vmdk\""},
  };
  for (const Case& c : cases) {
    TTempFolder dir;
    TVirtualDisk_VMDK disk;
    // The list is constructed in every pass but handed over only when its cluster size is not 0.
    TChangedDiskAreasList list(c.ListClusterSize);
    std::string err;
    EXPECT_FALSE(disk.CreateNewDisk_x64(dir / "x.vmdk", c.Size, c.ClusterSize, {}, c.Kind, -1,
                                        c.Parent, c.ListClusterSize ? &list : nullptr, false, err));
    EXPECT_EQ(err, c.Error);
    // A refusal has to come before the first file is made, so there is nothing for the caller to
    // clean up.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // The object refuses writes afterwards, with a text.
    TVirtualDiskThreadVars vars;
    TBytes buf(KiB64, 1);
    // Clearing the creation error makes sure that the text found below comes from the write.
    err.clear();
    EXPECT_FALSE(disk.WriteClusters_x64(vars, 0, buf.data(), KiB64, err));
    EXPECT_FALSE(err.empty());
    TBackupFilesInfo files;
    EXPECT_FALSE(disk.CloseDiskStream(files, err));
  }
}

// Our reader takes no disk over 2^44 sectors (8 PiB): the writer makes none, and no file. Flat
// kinds keep the check cheap: one file each, which the largest size allowed still tries to make.
TEST(VMDKWriter, DiskLargerThanOurReaderOpensIsRefusedBeforeAnyFile) {
  const std::int64_t largest = VMDKMaxDescriptorSectors * 512;
  for (const TVMDKKind kind : {vmdk_monolithicFlat, vmdk_vmfs}) {
    TTempFolder dir;
    const std::string file = dir / "x.vmdk";
    TVirtualDisk_VMDK disk;
    std::string err;
    // One sector more than the limit keeps the size aligned, so the bound is what refuses it and
    // not the alignment check.
    EXPECT_FALSE(disk.CreateNewDisk_x64(file, largest + 512, KiB64, {}, kind, -1, "", nullptr, false, err));
    EXPECT_EQ(err, "Invalid disk size (> 8 PiB) of \"" + file + "\"");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // At the bound the size passes; whether the file system holds such a file is its own affair.
    err.clear();
    if (!disk.CreateNewDisk_x64(file, largest, KiB64, {}, kind, -1, "", nullptr, false, err)) {
      EXPECT_EQ(err.find("Invalid disk size"), std::string::npos) << err;
    }
  }
}

// The steps share one stream-optimized disk and depend on their order. A grain may be skipped but
// not written twice, so after 5 the next accepted one is 7, then 8. Refused calls in between must
// not spoil the disk for the accepted ones that follow. The disk has clusters 0 to 15, so 16 is
// the first one outside it.
TEST(VMDKWriter, ClusterOrderAndCountsAreChecked) {
  TTempFolder dir;
  TVirtualDisk_VMDK disk;
  std::string err;
  ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "o.vmdk", 16 * KiB64, KiB64, {}, vmdk_streamOptimized,
                                     -1, "", nullptr, false, err));
  TVirtualDiskThreadVars vars;
  // Room for two clusters: the transform step reads from the first half and gets the second half
  // as its output buffer.
  TBytes buf(2 * KiB64, 3);
  TOutputFileAllocation alloc;
  struct Step {
    const char* What;
    std::function<bool()> Call;
    std::string Error;  // empty: must succeed
  };
  const Step steps[] = {
      {"direct write", [&] { return disk.WriteClusters_x64(vars, 5, buf.data(), KiB64, err); }, ""},
      {"same cluster", [&] { return disk.WriteClusters_x64(vars, 5, buf.data(), KiB64, err); },
       "Cluster is already written"},
      {"partial count", [&] { return disk.WriteClusters_x64(vars, 6, buf.data(), 100, err); },
       "Invalid count of bytes"},
      {"no bytes", [&] { return disk.WriteClusters_x64(vars, 6, buf.data(), 0, err); },
       "Invalid count of bytes"},
      {"gap", [&] { return disk.WriteClusters_x64(vars, 7, buf.data(), KiB64, err); }, ""},
      {"zero cluster without data",
       [&] { return disk.WriteTransformedCluster_x64(8, true, 0, buf.data(), 0, alloc, err); }, ""},
      {"data cluster without data",
       [&] { return disk.WriteTransformedCluster_x64(9, false, 0, buf.data(), 0, alloc, err); },
       "Invalid count of bytes"},
      {"beyond the disk", [&] { return disk.WriteClusters_x64(vars, 16, buf.data(), KiB64, err); },
       "Grain out of GrainDirectory"},
      {"transform without bytes",
       [&] {
         std::int32_t outSize = 0;
         bool zeroed = false;
         std::uint32_t flags = 0;
         return disk.TransformCluster_x64(vars, 10, buf.data(), 0, buf.data() + KiB64, KiB64,
                                          outSize, zeroed, flags, alloc, false, err);
       },
       "Invalid count of bytes"},
  };
  for (const Step& s : steps) {
    // An accepted step must leave the text empty, so the error of the step before has to be
    // cleared.
    err.clear();
    EXPECT_EQ(s.Call(), s.Error.empty()) << s.What;
    EXPECT_EQ(err, s.Error) << s.What;
  }
}

// A stream with no grain ends with the directory marker, the zero directory, the footer
// marker, the footer and the end-of-stream marker; a disk of no clusters is also a valid one.
TEST(VMDKWriter, StreamOptimizedWithoutGrainsIsAValidImage) {
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{4} * KiB64}) {
    TTempFolder dir;
    TVirtualDisk_VMDK disk;
    std::string err;
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "e.vmdk", size, KiB64, {}, vmdk_streamOptimized, 9,
                                       "", nullptr, false, err));
    TBackupFilesInfo files;
    // The source is all zeros and storing zeros is off, so no grain reaches the file even though
    // the writer hands over four clusters.
    ASSERT_TRUE(WriteThroughWriter(disk, TBytes(static_cast<std::size_t>(size), 0), files, err))
        << err;
    const std::string b = ReadWholeFile(dir / "e.vmdk");
    // Five sectors are the least possible: header, directory marker, footer marker, footer and
    // end-of-stream marker. The check also keeps the offsets counted back from the end within the
    // file.
    ASSERT_GE(b.size(), 2560u);
    const TSparseExtentHeader lead = ReadHeader(dir / "e.vmdk");
    // The leading header is written before the place of the directory is known. The value -1 sends
    // a reader to the footer for it.
    EXPECT_EQ(lead.gdOffset_x64, -1);
    const std::size_t end = b.size();
    TVMDKMetaDataMarker m{};
    // Four grains need a single directory entry, padded to one sector. A disk without clusters has
    // no directory sector at all.
    const std::int64_t dirBytes = size ? 512 : 0;
    const TSparseExtentHeader footer = ReadHeader(dir / "e.vmdk", end - 1024);
    // Counted from the end there are the end-of-stream marker, the footer and the footer marker,
    // three sectors or 1536 bytes, and the directory lies just before them. With four clusters it
    // starts at end - 2048. With none, the offset is end - 1536, the place of the footer marker,
    // and the directory's own marker is still one sector before it.
    EXPECT_EQ(footer.gdOffset_x64 * 512, static_cast<std::int64_t>(end) - 1536 - dirBytes);
    std::memcpy(&m, b.data() + (footer.gdOffset_x64 - 1) * 512, sizeof m);
    EXPECT_EQ(m.type, VMDKMarkerGD);
    std::memcpy(&m, b.data() + end - 1536, sizeof m);
    EXPECT_EQ(m.type, VMDKMarkerFooter);
    EXPECT_EQ(b.substr(end - 512), std::string(512, '\0'));
    EXPECT_EQ(b.substr(footer.gdOffset_x64 * 512, dirBytes), std::string(dirBytes, '\0'));
    if (size > 0) {
      std::string out;
      EXPECT_EQ(QemuImgCheck({dir / "e.vmdk"}, &out), 0) << out;
    }
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "e.vmdk")) << chain.Error;
    EXPECT_EQ(chain.Readers[0]->TotalSize_x64(), size);
  }
}

// All-zero clusters through the compressing kinds: skipped, or stored as deflated zeros when
// zeros are kept, so a parent never shows through them. A zero cluster handed in without data
// is stored the same way.
TEST(VMDKWriter, ZeroClustersThroughTheCompressingWriter) {
  const std::int64_t size = 4 * KiB64 + 512;  // a partial last cluster
  for (const TVMDKKind kind : {vmdk_SparseCompressed, vmdk_streamOptimized}) {
    for (const bool store : {false, true}) {
      SCOPED_TRACE(std::to_string(kind) + (store ? " stored" : " skipped"));
      TTempFolder dir;
      const TBytes zeros(static_cast<std::size_t>(size), 0);
      WriteWholeFile(dir / "zero.raw", zeros);
      std::string err, out;
      TBackupFilesInfo files;
      {
        TVirtualDisk_VMDK disk;
        ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "w.vmdk", size, KiB64, {}, kind, -1, "",
                                           nullptr, store, err));
        ASSERT_TRUE(WriteThroughWriter(disk, zeros, files, err)) << err;
      }
      {
        TVirtualDisk_VMDK disk;
        ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "d.vmdk", size, KiB64, {}, kind, -1, "",
                                           nullptr, store, err));
        TOutputFileAllocation alloc;
        // Only cluster 2 is handed over, flagged as zero with a null buffer and a count of 0. The
        // other clusters are not written and still read as zeros, since the disk has no parent.
        ASSERT_TRUE(disk.WriteTransformedCluster_x64(2, true, 0, nullptr, 0, alloc, err)) << err;
        ASSERT_TRUE(disk.CloseDiskStream(files, err)) << err;
      }
      for (const char* name : {"w.vmdk", "d.vmdk"}) {
        EXPECT_EQ(QemuImgCheck({dir / name}, &out), 0) << name << out;
        EXPECT_EQ(QemuImgCompare({"-f", "vmdk", "-F", "raw", dir / name, dir / "zero.raw"}, &out),
                  0)
            << name << out;
        TChain chain;
        ASSERT_TRUE(chain.Open(dir / name)) << chain.Error;
        TChangedDiskAreasList used(KiB64);
        ASSERT_TRUE(chain.Readers[0]->GetUsedAreas(&used, nullptr, err)) << err;
        // When zeros are stored, w.vmdk has all five clusters, four full ones and the partial
        // tail, and d.vmdk has just the one. When they are skipped, both report no used cluster.
        const std::int64_t stored = std::string(name) == "w.vmdk" ? 5 : 1;
        EXPECT_EQ(used.TotalClusters_x64(), store ? stored : 0) << name;
        TBytes back;
        ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
        EXPECT_TRUE(back == zeros) << name;
      }
    }
  }
}

// At every level, whichever library the deflate table chose for it, both compressed kinds
// compare equal to their source in qemu-img and our reader, and every grain of a
// stream-optimized disk, walked marker by marker, is a zlib stream that inflates (its Adler-32
// checked) to its source grain.
TEST(VMDKWriter, EveryLevelsGrainsInflateToTheirSource) {
  // The two halves make 24 whole clusters. The length must stay a multiple of 64 KiB, because the
  // zero count and the grain comparison below both take full clusters.
  TBytes data = FarRepeats(12 * KiB64, 5);
  const TBytes mixed = MakeDiskData(12 * KiB64, KiB64);
  data.insert(data.end(), mixed.begin(), mixed.end());
  const auto size = static_cast<std::int64_t>(data.size());
  // Counts the source clusters that are not all zero. Zeros are skipped here, so exactly this many
  // grains must turn up in the stream.
  std::size_t dataGrains = 0;
  for (std::int64_t at = 0; at < size; at += KiB64)
    dataGrains += !TVirtualDisk::BufferIsZeroed(&data[static_cast<std::size_t>(at)], KiB64);
  for (const std::int32_t level : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    for (const TVMDKKind kind : {vmdk_streamOptimized, vmdk_SparseCompressed}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " level " + std::to_string(level));
      TTempFolder dir;
      WriteWholeFile(dir / "src.raw", data);
      const std::string image = dir / "d.vmdk";
      std::string err, out;
      TBackupFilesInfo files;
      {
        TVirtualDisk_VMDK disk;
        ASSERT_TRUE(disk.CreateNewDisk_x64(image, size, KiB64, {}, kind, level, "", nullptr, false, err)) << err;
        ASSERT_TRUE(WriteThroughWriter(disk, data, files, err)) << err;
      }
      EXPECT_EQ(QemuImgCheck({image}, &out), 0) << out;
      EXPECT_EQ(QemuImgCompare({"-f", "vmdk", "-F", "raw", image, dir / "src.raw"}, &out), 0) << out;
      TChain chain;
      ASSERT_TRUE(chain.Open(image)) << chain.Error;
      TBytes back;
      ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
      EXPECT_TRUE(back == data);
      // Only the stream-optimized kind has markers in front of its grains, so the other kind is
      // done after the comparisons.
      if (kind != vmdk_streamOptimized) continue;
      const TBytes file = ReadWholeBytes(image);
      TSparseExtentHeader header{};
      std::memcpy(&header, file.data(), sizeof header);
      std::size_t grains = 0;
      // The walk starts after the overhead sectors. At least 16 bytes must remain, since the
      // marker fields read below take 8 + 4 + 4 bytes.
      for (auto pos = static_cast<std::size_t>(header.overHead_x64 * VMDKSectorSize); pos + 16 <= file.size();) {
        std::uint64_t val = 0;
        std::uint32_t bytes = 0, type = 0;
        std::memcpy(&val, &file[pos], 8);
        std::memcpy(&bytes, &file[pos + 8], 4);
        std::memcpy(&type, &file[pos + 12], 4);
        // A byte count of 0 tells a metadata marker from a grain, and val is then the number of
        // sectors that follow the marker. For a grain the compressed data already starts at byte
        // 12, so the type read above is really its first four bytes and must not be used.
        if (bytes == 0) {  // a metadata marker, its sectors after it
          if (type == VMDKMarkerEOS) break;
          pos += static_cast<std::size_t>(VMDKSectorSize * (1 + val));
          continue;
        }
        ASSERT_LE(pos + 12 + bytes, file.size());
        // For a grain val is its first sector on the disk: 256, for example, gives byte 131072,
        // the start of cluster 2.
        const auto from = static_cast<std::size_t>(val * VMDKSectorSize);
        ASSERT_LT(from, data.size());
        const TBytes want(data.begin() + static_cast<std::ptrdiff_t>(from),
                          data.begin() + static_cast<std::ptrdiff_t>(from + KiB64));
        // One byte more than a grain lets a stream that inflates to too much show up as a wrong
        // length or an error.
        TBytes got(KiB64 + 1);
        uLongf n = static_cast<uLongf>(got.size());
        EXPECT_EQ(uncompress(got.data(), &n, &file[pos + 12], bytes), Z_OK) << "grain at " << from;
        // Cutting the buffer to the inflated length makes the comparison cover the size as well as
        // the bytes.
        got.resize(n);
        EXPECT_TRUE(got == want) << "grain at " << from;
        ++grains;
        // Grains are padded to a sector. From position 65536, 500 compressed bytes end exactly at
        // 66048, the next marker, while 501 bytes end at 66049 and move it to 66560.
        pos = (pos + 12 + bytes + VMDKSectorSize - 1) / VMDKSectorSize * VMDKSectorSize;
      }
      EXPECT_EQ(grains, dataGrains);
    }
  }
}

TEST(VMDKWriter, DescriptorKeepsOnlyGeometryAndAdapterMetadata) {
  // Keys match without regard to case but keep their spelling, and adapterTypeX shows that a
  // matching beginning is not enough for adapterType. The value of geometry.sectors tries to close
  // its quotes and add an extent line; with quotes and line breaks removed it stays one harmless
  // text. The byte E9 must come out as the UTF-8 pair C3 A9.
  const TDiskMetaDatas meta{{"geometry.cylinders", "1024"},
                            {"ADAPTERTYPE", "ide"},
                            {"adapterTypeX", "no"},
                            {"uuid", "no"},
                            {"geometry.sectors", "63\"\nRW 1 FLAT \"x\""},
                            {"geometry.biosName", "caf\xE9"}};  // Windows-1252 from the host
  const std::string d = TVirtualDisk_VMDK::BuildDescriptor(
      "monolithicSparse", {"RW 8 SPARSE \"a.vmdk\""}, "", meta);
  EXPECT_EQ(d,
            "# Disk DescriptorFile\nversion=1\nencoding=\"UTF-8\"\nCID=fffffffe\n"
            "parentCID=ffffffff\ncreateType=\"monolithicSparse\"\n\n# Extent description\n"
            "RW 8 SPARSE \"a.vmdk\"\n\n# The Disk Data Base\n#DDB\n\n"
            "ddb.geometry.cylinders = \"1024\"\nddb.ADAPTERTYPE = \"ide\"\n"
            "ddb.geometry.sectors = \"63RW 1 FLAT x\"\n"
            "ddb.geometry.biosName = \"caf\xC3\xA9\"\n");
}

// Host metadata can make a descriptor of any length: one past what our reader opens is refused
// before any file is made; one at the limit, embedded or in its own file, opens again.
TEST(VMDKWriter, DescriptorOurReaderWouldRefuseIsNotWritten) {
  const std::int64_t limit = TReadVirtualDisk_VMDK::MaxDescriptorSize;
  for (const TVMDKKind kind : {vmdk_monolithicSparse, vmdk_monolithicFlat})
    for (const std::int64_t over : {0, 1}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (over ? " over" : " at the limit"));
      TTempFolder dir;
      TDiskMetaDatas meta{{"geometry.biosName", ""}};
      // Builds the same descriptor with an empty value to learn its length without the filler. The
      // createType and the extent line must match what creation produces for this disk (128
      // sectors are 64 KiB), or the total misses the limit.
      const std::string base = TVirtualDisk_VMDK::BuildDescriptor(
          kind == vmdk_monolithicFlat ? "monolithicFlat" : "monolithicSparse",
          {kind == vmdk_monolithicFlat ? "RW 128 FLAT \"x-flat.vmdk\" 0" : "RW 128 SPARSE \"x.vmdk\""}, "", meta);
      // The filler brings the text to exactly limit + over bytes. It is ASCII, so conversion to
      // UTF-8 does not lengthen it.
      meta[0].Value.assign(static_cast<std::size_t>(limit + over) - base.size(), 'n');
      TVirtualDisk_VMDK disk;
      std::string err;
      const bool made = disk.CreateNewDisk_x64(dir / "x.vmdk", KiB64, KiB64, meta, kind, -1, "", nullptr, false, err);
      if (over) {
        EXPECT_FALSE(made);
        EXPECT_EQ(err, "Disk descriptor size > 5MB");
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
        continue;
      }
      ASSERT_TRUE(made) << err;
      EXPECT_EQ(static_cast<std::int64_t>(disk.Descriptor.size()), limit);
      TBackupFilesInfo files;
      ASSERT_TRUE(WriteThroughWriter(disk, MakeDiskData(KiB64, KiB64), files, err)) << err;
      TChain chain;
      EXPECT_TRUE(chain.Open(dir / "x.vmdk")) << chain.Error;
    }
}

// The used-areas list sizes the preallocation only: the file is cut back at close.
TEST(VMDKWriter, PreallocationIsCutBackAtClose) {
  TTempFolder dir;
  TChangedDiskAreasList used(KiB64);
  // All 64 clusters are announced as used although only one will be written, so the file is at
  // first far larger than it ends up.
  used.AddClusterRange_x64(0, 64);
  TVirtualDisk_VMDK disk;
  std::string err;
  ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "p.vmdk", 64 * KiB64, KiB64, {}, vmdk_monolithicSparse,
                                     -1, "", &used, false, err));
  EXPECT_GE(std::filesystem::file_size(dir / "p.vmdk"), 64u * KiB64);
  TVirtualDiskThreadVars vars;
  TBytes one(KiB64, 9);
  ASSERT_TRUE(disk.WriteClusters_x64(vars, 3, one.data(), KiB64, err));
  TBackupFilesInfo files;
  ASSERT_TRUE(disk.CloseDiskStream(files, err));
  const TSparseExtentHeader h = ReadHeader(dir / "p.vmdk");
  // What remains is the metadata and the one written grain; the reported size and the size on disk
  // must both show the cut.
  EXPECT_EQ(files[0].FileSize_x64, h.overHead_x64 * 512 + KiB64);
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(dir / "p.vmdk")),
            files[0].FileSize_x64);
}

// An object destroyed before it was closed leaves empty files for DeleteDiskFiles.
TEST(VMDKWriter, UnclosedDiskLeavesEmptyFiles) {
  TTempFolder dir;
  std::vector<std::string> names;
  {
    TVirtualDisk_VMDK disk;
    std::string err;
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "u.vmdk", 8 * KiB64, KiB64, {}, vmdk_vmfsSparse, -1,
                                       "", nullptr, false, err));
    TVirtualDiskThreadVars vars;
    TBytes one(KiB64, 9);
    ASSERT_TRUE(disk.WriteClusters_x64(vars, 0, one.data(), KiB64, err));
    // The names must be fetched while the object exists, because the files are examined after its
    // destructor has run.
    disk.AppendDiskFiles(names);
  }
  ASSERT_EQ(names.size(), 2u);
  // The second name is the extent. One cluster was written to it, so a length of 0 shows that
  // destruction without a close emptied it.
  EXPECT_EQ(std::filesystem::file_size(names[1]), 0u);
}

// A file-size limit stands in for a full disk: every kind names the file it could not write,
// and nothing is left once the producer deletes the files of the failed disk.
TEST(VMDKWriter, FullDiskNamesTheFileAndLeavesNothing) {
  // Walks the kinds by number, which relies on the enumerators from vmdk_monolithicSparse to
  // vmdk_2GbMaxExtentFlat being consecutive.
  for (int k = vmdk_monolithicSparse; k <= vmdk_2GbMaxExtentFlat; ++k) {
    SCOPED_TRACE(k);
    TTempFolder dir;
    TBytes data(8 << 20);
    std::mt19937 rnd(static_cast<unsigned>(k));
    // Random bytes keep the compressed kinds near 8 MiB too; data that deflates well could fit
    // under the 3 MiB limit and succeed.
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rnd());  // does not deflate
    std::string err;
    {
      TFileSizeLimit limit(3 << 20);
      TVirtualDisk_VMDK disk;
      // The limit may strike during creation or only while writing, and both ways leave their text
      // in err. After a failed creation the test deletes nothing, so creation has to remove its
      // own files.
      if (disk.CreateNewDisk_x64(dir / "f.vmdk", 8 << 20, k == vmdk_vmfsSparse ? 4096 : KiB64, {},
                                 static_cast<TVMDKKind>(k), -1, "", nullptr, false, err)) {
        TBackupFilesInfo files;
        EXPECT_FALSE(WriteThroughWriter(disk, data, files, err));
        disk.DeleteDiskFiles();
      }
    }
    // The text must hold the quoted path up to the letter f, which fits the descriptor as well as
    // any extent, since the file that hits the limit differs by kind.
    EXPECT_NE(err.find("\"" + dir.Path() + "/f"), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}
