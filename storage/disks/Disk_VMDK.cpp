/*
 * Writes a VMDK virtual disk as one or more extent files plus a text descriptor. Creation checks
 * the arguments, plans how the disk is cut into extents, builds the extent objects and the
 * descriptor in memory, and then creates the files. Data goes in by ascending cluster index,
 * either raw through WriteClusters_x64 or as a transform step followed by a write step; both paths
 * map grains to extents by ExtentOfGrain and share one last-written index. CloseDiskStream must
 * finish the extents before Clear, because Clear cuts a file that is still open to zero bytes.
 */
#include "storage/disks/Disk_VMDK.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/FileSave.h"
#include "foundation/TextUtils.h"
#include "foundation/Utf8.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VMDK_Descriptor.h"

namespace {
constexpr std::int64_t GiB = std::int64_t{1} << 30;
constexpr std::int64_t MaxGiBPerExtent = 1900;

// Rounds up for a >= 0 and b > 0: DivCeil(10, 4) is 13 / 4 = 3, and a zero size gives 0.
constexpr std::int64_t DivCeil(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Smallest N >= AMin with G div N <= 1900.
std::int64_t ExtentsFor(std::int64_t G, std::int64_t AMin) {
  // With G = 4000 and AMin = 2, 4000 / 2 = 2000 is too large and 4000 / 3 = 1333 fits, so the
  // result is 3. AMin must be at least 1, as it is the first divisor.
  std::int64_t n = AMin;
  while (G / n > MaxGiBPerExtent) ++n;
  return n;
}

struct TKindInfo {
  const char* CreateType;
  const char* Access;
  const char* Type;
  const char* Suffix;   // extent file suffix, "" for the descriptor's own file
  bool Numbered;        // "%.3d" after the suffix
  bool FlatOffset;      // extent lines end in " 0"
};

TKindInfo KindInfo(TVMDKKind k) {
  switch (k) {
    case vmdk_monolithicSparse: return {"monolithicSparse", "RW", "SPARSE", "", false, false};
    case vmdk_2GbMaxExtentSparse: return {"twoGbMaxExtentSparse", "RW", "SPARSE", "-s", true, false};
    // This kind and the next share a createType; they differ in the access word here and in the
    // extent class that NewExtent picks.
    case vmdk_SparseCompressed: return {"streamOptimized", "RW", "SPARSE", "", false, false};
    case vmdk_streamOptimized: return {"streamOptimized", "RDONLY", "SPARSE", "", false, false};
    case vmdk_vmfsSparse: return {"vmfsSparse", "RW", "VMFSSPARSE", "-d", false, false};
    // A VMFS extent line carries no offset: readers refuse one.
    case vmdk_vmfs: return {"vmfs", "RW", "VMFS", "-flat", false, false};
    case vmdk_monolithicFlat: return {"monolithicFlat", "RW", "FLAT", "-flat", false, true};
    case vmdk_2GbMaxExtentFlat: return {"twoGbMaxExtentFlat", "RW", "FLAT", "-f", true, true};
    default: return {"", "", "", "", false, false};
  }
}

// A name that would break the quoted descriptor text it is written into.
bool UnfitForDescriptor(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
    // negative there and would count as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '"';
  });
}

// Metadata comes from the host: no quote or control character may end its line early.
std::string DescriptorSafe(const std::string& s) {
  // The text is converted before it is filtered, so the check sees the very bytes that go into the
  // descriptor, whose header declares UTF-8.
  std::string r = SystemCodePageToStr(s);
  std::erase_if(r, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '"';
  });
  return r;
}

// ANumber 0 means no number. For disk.vmdk, "-flat" gives disk-flat.vmdk, and "-s" with number 1
// gives disk-s001.vmdk. Numbers above 999 simply take more digits. A kind without a suffix keeps
// AFileName, so its extent is the disk's main file.
std::string ExtentFileName(const std::string& AFileName, const TKindInfo& AInfo, int ANumber) {
  const std::filesystem::path p(AFileName);
  if (!*AInfo.Suffix) return AFileName;
  std::string suffix = AInfo.Suffix;
  if (ANumber > 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.3d", ANumber);
    suffix += buf;
  }
  return (p.parent_path() / (p.stem().string() + suffix + p.extension().string())).string();
}

// Extent lines and the backup file list carry names without a directory, so the files of a disk
// have to stay together in one folder.
std::string BareName(const std::string& APath) {
  return std::filesystem::path(APath).filename().string();
}
}  // namespace

// Builds the whole text in memory. With a parent, the parent's name is recorded and the ddb
// entries are left out.
std::string TVirtualDisk_VMDK::BuildDescriptor(const std::string& ACreateType,
                                               const std::vector<std::string>& AExtentLines,
                                               const std::string& AParentFileName,
                                               const TDiskMetaDatas& MetaDatas) {
  // The CID is the same constant for each disk written here, which is why a differencing disk can
  // name fffffffe as its parentCID without opening the parent. A parentCID of ffffffff stands for
  // no parent.
  std::string d = "# Disk DescriptorFile\nversion=1\nencoding=\"UTF-8\"\nCID=fffffffe\n";
  if (AParentFileName.empty()) {
    d += "parentCID=ffffffff\ncreateType=\"" + ACreateType + "\"";
  } else {
    d += "parentCID=fffffffe\nisNativeSnapshot=\"no\"\ncreateType=\"" + ACreateType +
         "\"\nparentFileNameHint=\"" + AParentFileName + "\"";
  }
  d += "\n\n# Extent description\n";
  for (const std::string& line : AExtentLines) d += line + "\n";
  d += "\n# The Disk Data Base\n#DDB\n\n";
  if (AParentFileName.empty()) {
    for (const TDiskMetaData& m : MetaDatas) {
      const bool geometry = TextStartsWith("geometry.", m.Key);
      // The length test turns the prefix test into a match on the whole key, since "adapterType"
      // has 11 characters; a longer key that merely starts with it is dropped.
      const bool adapter = m.Key.size() == 11 && TextStartsWith("adapterType", m.Key);
      if (!geometry && !adapter) continue;
      d += "ddb." + DescriptorSafe(m.Key) + " = \"" + DescriptorSafe(m.Value) + "\"\n";
    }
  }
  return d;
}

// Returns the object to the state in which the write and close methods answer "Disk is not
// created". Files are not deleted here; CreateFiles does that itself after a failure.
void TVirtualDisk_VMDK::Clear() {
  TVirtualDisk::Clear();
  Descriptor.clear();
  DescriptorFileName.clear();
  CreateType.clear();
  GrainSizeB = 0;
  GrainsInExtent_x64 = 0;
  GrainsInCluster = 0;
  LastWritenClusterIndex_x64 = -1;
  TotalClusters_x64 = 0;
  TotalGrains_x64 = 0;
  Extents.clear();  // an extent still open cuts its file to zero bytes
}

// How a disk is cut into extents: the kind actually written and its file naming.
struct TVirtualDisk_VMDK::TLayout {
  TVMDKKind Kind = vmdk_Invalid;
  TKindInfo Info{};
  bool Split = false;
  // Extents are cut at whole clusters, so no cluster is spread over two files. The last extent may
  // hold fewer.
  std::int64_t ClustersPerExtent = 0;
};

bool TVirtualDisk_VMDK::CreateNewDisk_x64(const std::string& AFileName,
                                          std::int64_t ADiskSizeB_x64, std::int32_t AClusterSizeB,
                                          const TDiskMetaDatas& MetaDatas, TVMDKKind DiskKind,
                                          std::int32_t ACompressionLevel,
                                          const std::string& AParentFileName,
                                          const TChangedDiskAreasList* AUsedDiskAreasList,
                                          bool AStoreZeroedClusters, std::string& ErrorDesc) try {
  ErrorDesc.clear();
  Clear();
  // The test relies on the order of the enumerators. A new kind needs a place inside this range,
  // an entry in KindInfo and a branch in NewExtent, whose default is a flat extent.
  if (DiskKind < vmdk_monolithicSparse || DiskKind > vmdk_2GbMaxExtentFlat) {
    ErrorDesc = "Invalid disk kind (" + std::to_string(static_cast<int>(DiskKind)) + ")";
    return false;
  }
  ErrorDesc = CreationArgumentsError(AFileName, ADiskSizeB_x64, AClusterSizeB, AParentFileName,
                                     AUsedDiskAreasList);
  if (!ErrorDesc.empty()) return false;
  // Set only after the arguments have passed, and before PlanLayout, which divides by it.
  ClusterSizeB = AClusterSizeB;

  TLayout layout;
  if (!PlanLayout(ADiskSizeB_x64, DiskKind, layout, ErrorDesc)) return false;
  // A zero cluster left out of a differencing disk would show the parent's data on reading, so a
  // parent forces zeroes to be stored whatever the caller asked for.
  const bool storeZeroed = AStoreZeroedClusters || !AParentFileName.empty();
  // The extents exist only as objects at this point. No file is created until the descriptor,
  // which needs these lines, is complete and within its size limit.
  const std::vector<std::string> lines =
      CreateExtents(AFileName, ADiskSizeB_x64, layout, AUsedDiskAreasList, storeZeroed,
                    ACompressionLevel, ErrorDesc);
  // These three kinds have no extent suffix, so their extent already uses AFileName; a separate
  // descriptor file would overwrite it. Other kinds keep the descriptor in AFileName and the data
  // in suffixed files.
  if (layout.Kind != vmdk_monolithicSparse && layout.Kind != vmdk_SparseCompressed &&
      layout.Kind != vmdk_streamOptimized)
    DescriptorFileName = AFileName;

  Descriptor = BuildDescriptor(CreateType, lines, AParentFileName, MetaDatas);
  // The host's metadata is unbounded; a descriptor our reader refuses would make a disk no
  // restore can open.
  if (static_cast<std::int64_t>(Descriptor.size()) > TReadVirtualDisk_VMDK::MaxDescriptorSize) {
    Clear();
    ErrorDesc = "Disk descriptor size > 5MB";
    return false;
  }
  if (!CreateFiles(ErrorDesc)) return false;
  LastWritenClusterIndex_x64 = -1;
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

std::string TVirtualDisk_VMDK::CreationArgumentsError(
    const std::string& AFileName, std::int64_t ADiskSizeB_x64, std::int32_t AClusterSizeB,
    const std::string& AParentFileName, const TChangedDiskAreasList* AUsedDiskAreasList) {
  if (AUsedDiskAreasList && AUsedDiskAreasList->ClusterSize() != AClusterSizeB)
    return "Invalid cluster size (<> UsedDiskAreasList.ClusterSize)";
  // This test also refuses zero and negative sizes. Zero would pass the alignment test below and
  // then become a divisor in PlanLayout.
  if (AClusterSizeB < VMDKSectorSize) return "Invalid cluster size ( < vmdk sector size)";
  if (AClusterSizeB % VMDKSectorSize != 0) return "Invalid cluster size (not aligned to sector)";
  // A size of zero is accepted and ends up as one empty extent.
  if (ADiskSizeB_x64 < 0 || ADiskSizeB_x64 % VMDKSectorSize != 0)
    return "Invalid disk size (not aligned to sector)";
  // A larger disk would be written whole, but no reader of ours would open it again.
  if (ADiskSizeB_x64 / VMDKSectorSize > VMDKMaxDescriptorSectors)
    return "Invalid disk size (> 8 PiB) of \"" + AFileName + "\"";
  // Only the bare name is checked because extent lines leave out the directory. The parent's name
  // is written in full, so the next test covers its whole path.
  if (UnfitForDescriptor(BareName(AFileName)))
    return "Invalid disk file name \"" + AFileName + "\"";
  if (UnfitForDescriptor(AParentFileName))
    return "Invalid parent file name \"" + AParentFileName + "\"";
  return "";
}

// The kind written (a monolithic sparse disk above 1900 GiB is split), the grain size and the
// clusters of each extent.
bool TVirtualDisk_VMDK::PlanLayout(std::int64_t ADiskSizeB_x64, TVMDKKind ADiskKind,
                                   TLayout& ALayout, std::string& ErrorDesc) {
  // G is rounded down, so a disk of 1900.5 GiB counts as 1900 and is not split by the limit.
  const std::int64_t G = ADiskSizeB_x64 / GiB;
  TVMDKKind kind = ADiskKind;
  bool ruleB = false;
  if (kind == vmdk_monolithicSparse && G > MaxGiBPerExtent) {
    kind = vmdk_2GbMaxExtentSparse;
    ruleB = true;
  }
  // The compressed kinds are refused above the limit instead of being split like the sparse ones.
  if ((kind == vmdk_SparseCompressed || kind == vmdk_streamOptimized) && G > MaxGiBPerExtent) {
    ClusterSizeB = 0;
    ErrorDesc = "Invalid disk size (> 1900 GB)";
    return false;
  }
  const bool split = kind == vmdk_2GbMaxExtentSparse || kind == vmdk_2GbMaxExtentFlat ||
                     (kind == vmdk_vmfsSparse && G > MaxGiBPerExtent);
  if (kind == vmdk_vmfsSparse && G > MaxGiBPerExtent) ruleB = true;
  TKindInfo info = KindInfo(kind);
  if (kind == vmdk_vmfsSparse && split) info.Numbered = true;
  // Taken from the kind after any switch, so the descriptor and GetOVFFormat describe what is
  // really written.
  CreateType = info.CreateType;

  // vmfsSparse works in single sectors, so a 64 KiB cluster is 128 grains. For the other kinds a
  // grain is a cluster, which the transform methods require.
  GrainSizeB = kind == vmdk_vmfsSparse ? VMDKSectorSize : ClusterSizeB;
  GrainsInCluster = ClusterSizeB / GrainSizeB;
  const std::int64_t totalClusters = DivCeil(ADiskSizeB_x64, ClusterSizeB);
  TotalClusters_x64 = totalClusters;
  // Counted from the disk size, not from the clusters, so a partial last cluster counts only its
  // real grains: 51200 bytes in vmfsSparse with 64 KiB clusters are 1 cluster but 100 grains.
  TotalGrains_x64 = DivCeil(ADiskSizeB_x64, GrainSizeB);
  std::int64_t clustersPerExtent = totalClusters;
  if (split) {
    std::int64_t n = 0;
    // A split forced by the size limit uses the fewest extents, from 2 up. The requested
    // 2GbMaxExtent kinds use 2 GiB extents up to 64 GiB, then 32 equal extents up to 60800 GiB (32
    // * 1900), and more beyond that.
    if (ruleB) n = ExtentsFor(G, 2);
    else if (G <= 64) clustersPerExtent = 2 * (GiB / ClusterSizeB);
    else if (G <= 60800) n = 32;
    else n = ExtentsFor(G, 32);
    // A 100 GiB disk with 64 KiB clusters and n = 32 gets 51200 clusters per extent, or 3.125 GiB.
    // Rounding up keeps the number of extents from exceeding n. The product is 64-bit because n
    // is.
    if (n > 0) clustersPerExtent = DivCeil(ADiskSizeB_x64, ClusterSizeB * n);
    GrainsInExtent_x64 = GrainsInCluster * clustersPerExtent;
  } else {
    GrainsInExtent_x64 = DivCeil(ADiskSizeB_x64, GrainSizeB);
  }
  ALayout = TLayout{kind, info, split, clustersPerExtent};
  return true;
}

// The extents in disk order, not yet on disk, and their descriptor lines; a disk of no clusters
// still gets its one (empty) extent.
std::vector<std::string> TVirtualDisk_VMDK::CreateExtents(
    const std::string& AFileName, std::int64_t ADiskSizeB_x64, const TLayout& ALayout,
    const TChangedDiskAreasList* AUsedDiskAreasList, bool AStoreZeroed,
    std::int32_t ACompressionLevel, std::string& ErrorDesc) {
  std::vector<std::string> lines;
  std::int64_t left = TotalClusters_x64, first = 0;
  int number = 0;
  // The body runs once even when no cluster is left, which gives a zero-sized disk its extent.
  do {
    const std::int64_t k = std::min(ALayout.ClustersPerExtent, left);
    // The second operand cuts the last extent at the disk's end: a disk of 51200 bytes in one 64
    // KiB cluster gives 100 sectors, not 128.
    const std::int64_t sectors =
        std::min(k * ClusterSizeB, ADiskSizeB_x64 - first * ClusterSizeB) / VMDKSectorSize;
    std::int64_t used = 0;
    // The count is converted from clusters to grains, and stays 0 without a list. An unsplit disk
    // has a single extent, so the list's total serves without a range query.
    if (AUsedDiskAreasList)
      used = (ALayout.Split ? AUsedDiskAreasList->ClustersInRange_x64(first, k)
                            : AUsedDiskAreasList->TotalClusters_x64()) *
             GrainsInCluster;
    // Numbering starts at 1, since 0 tells ExtentFileName to add no number.
    const std::string name = ExtentFileName(AFileName, ALayout.Info, ALayout.Split ? ++number : 0);
    Extents.push_back(NewExtent(ALayout.Kind, name, first * GrainsInCluster, sectors, used,
                                AStoreZeroed, ACompressionLevel, ErrorDesc));
    // A 1 MiB monolithicFlat disk named disk.vmdk gives RW 2048 FLAT "disk-flat.vmdk" 0.
    lines.push_back(std::string(ALayout.Info.Access) + " " + std::to_string(sectors) + " " +
                    ALayout.Info.Type + " \"" + BareName(name) + "\"" +
                    (ALayout.Info.FlatOffset ? " 0" : ""));
    left -= k;
    first += k;
  } while (left > 0);
  return lines;
}

std::unique_ptr<TVMDKExtent> TVirtualDisk_VMDK::NewExtent(
    TVMDKKind AKind, const std::string& AName, std::int64_t AFromGrain, std::int64_t ASectors,
    std::int64_t AUsedGrains, bool AStoreZeroed, std::int32_t ACompressionLevel,
    std::string& ErrorDesc) const {
  switch (AKind) {
    case vmdk_monolithicSparse:
    case vmdk_2GbMaxExtentSparse: {
      auto e = std::make_unique<TVirtualDisk_VMDK_SparseExtent>();
      e->InitNewExtent_x64(AName, AFromGrain, ASectors, GrainSizeB, AUsedGrains, AStoreZeroed,
                           ErrorDesc);
      return e;
    }
    case vmdk_SparseCompressed:
    case vmdk_streamOptimized: {
      // Both compressed classes are set up through their common base, the only branch that passes
      // on the compression level.
      std::unique_ptr<TVMDKCompressedExtent> e;
      if (AKind == vmdk_SparseCompressed)
        e = std::make_unique<TVirtualDisk_VMDK_SparseCompressedExtent>();
      else
        e = std::make_unique<TVirtualDisk_VMDK_StreamOptimizedExtent>();
      e->InitNewExtent_x64(AName, AFromGrain, ASectors, GrainSizeB, AUsedGrains, AStoreZeroed,
                           ACompressionLevel, ErrorDesc);
      return e;
    }
    case vmdk_vmfsSparse: {
      auto e = std::make_unique<TVirtualDisk_VMDK_ESXiSparseExtent>();
      e->InitNewExtent_x64(AName, AFromGrain, ASectors, GrainSizeB, AUsedGrains, AStoreZeroed,
                           ErrorDesc);
      return e;
    }
    // The flat kinds land here. They take neither a used-grain count nor the choice to store
    // zeroes.
    default: {
      auto e = std::make_unique<TVirtualDisk_VMDK_FlatExtent>();
      e->InitNewExtent_x64(AName, AFromGrain, ASectors, GrainSizeB, ErrorDesc);
      return e;
    }
  }
}

// The extents' files and the descriptor's own; a container that cannot be created leaves no
// file behind.
bool TVirtualDisk_VMDK::CreateFiles(std::string& ErrorDesc) {
  // Each extent is handed the descriptor bytes when its file is created, whether or not the disk
  // also has a descriptor file.
  const std::vector<std::uint8_t> bytes(Descriptor.begin(), Descriptor.end());
  bool ok = true;
  for (const auto& e : Extents)
    if (!(ok = e->CreateDiskStream(bytes, ErrorDesc))) break;
  if (ok && !DescriptorFileName.empty())
    ok = SaveBytesToFile(DescriptorFileName, bytes, ErrorDesc);
  if (ok) return true;
  const std::string reason = ErrorDesc;
  // The names must be collected before Clear, which drops the extents and DescriptorFileName. The
  // files are removed after it, once they are closed.
  std::vector<std::string> names;
  AppendDiskFiles(names);
  Clear();  // closes the extents' files
  for (const std::string& f : names) {
    // The list also holds files that were not reached before the failure; the error code is
    // ignored, so a missing file does not disturb the cleanup.
    std::error_code ec;
    std::filesystem::remove(f, ec);
  }
  ErrorDesc = reason;
  return false;
}

// Extents cover equal spans of grains except the last, so a division finds the right one: with
// 32768 grains per extent, grain 70000 is in extent 2. The first test also keeps a zero-sized disk
// from dividing by zero. The pointer stays owned by Extents and is valid until Clear.
TVMDKExtent* TVirtualDisk_VMDK::ExtentOfGrain(std::int64_t AGrain_x64, std::string& ErrorDesc) {
  if (GrainsInExtent_x64 <= 0 || AGrain_x64 < 0 ||
      AGrain_x64 / GrainsInExtent_x64 >= static_cast<std::int64_t>(Extents.size())) {
    ErrorDesc = "Grain out of GrainDirectory";
    return nullptr;
  }
  return Extents[static_cast<std::size_t>(AGrain_x64 / GrainsInExtent_x64)].get();
}

bool TVirtualDisk_VMDK::ClusterTransformationRequired() {
  // The transform methods take one cluster as one grain, so a disk with smaller grains has to go
  // through WriteClusters_x64.
  if (ClusterSizeB != GrainSizeB) return false;
  return std::any_of(Extents.begin(), Extents.end(),
                     [](const auto& e) { return e->GrainTransformationRequired(); });
}

bool TVirtualDisk_VMDK::WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars,
                                          std::int64_t ClusterIndex_x64,
                                          const std::uint8_t* PBuffer, std::int32_t Count,
                                          std::string& ErrorDesc) try {
  if (Extents.empty() || ClusterSizeB <= 0) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  // The buffer must hold whole clusters, even for a last cluster that reaches past the disk's end.
  if (Count <= 0 || Count % ClusterSizeB != 0) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  // Gaps are allowed, going back is not. The index starts at -1, so a negative cluster is refused
  // here as well.
  if (ClusterIndex_x64 <= LastWritenClusterIndex_x64) {
    ErrorDesc = "Cluster is already written";
    return false;
  }
  const std::int64_t clusters = Count / ClusterSizeB;
  // The index moves on before anything is written, so after a failure the same clusters are not
  // accepted again.
  LastWritenClusterIndex_x64 = ClusterIndex_x64 + clusters - 1;
  const std::int64_t firstGrain = ClusterIndex_x64 * GrainsInCluster;
  std::int64_t grains = clusters * GrainsInCluster;
  // Grains of the last cluster that lie past the disk's end are not part of the disk.
  if (ClusterIndex_x64 + clusters <= TotalClusters_x64)
    grains = std::min(grains, TotalGrains_x64 - firstGrain);
  for (std::int64_t i = 0; i < grains;) {
    TVMDKExtent* e = ExtentOfGrain(firstGrain + i, ErrorDesc);
    if (!e) return false;
    // The run up to the end of this extent.
    const std::int64_t extentEnd = (firstGrain + i) / GrainsInExtent_x64 * GrainsInExtent_x64 +
                                   GrainsInExtent_x64;
    // With 100 grains per extent, a run of 30 from grain 90 is written as 10 grains to the first
    // extent and 20 to the second.
    const std::int64_t n = std::min(grains - i, extentEnd - (firstGrain + i));
    // The extent receives the grain's index within the whole disk, not within its own file. The
    // buffer offset is computed in 64 bits.
    if (!e->WriteGrains_x64(VDThreadVars, firstGrain + i, n,
                            PBuffer + i * static_cast<std::int64_t>(GrainSizeB), ErrorDesc))
      return false;
    i += n;
  }
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Only converts the data; it neither checks nor moves the last-written index. The order is
// enforced later, when WriteTransformedCluster_x64 receives the result.
bool TVirtualDisk_VMDK::TransformCluster_x64(TVirtualDiskThreadVars& VDThreadVars,
                                             std::int64_t ClusterIndex_x64,
                                             const std::uint8_t* InData, std::int32_t InSize,
                                             std::uint8_t* OutData, std::int32_t OutBufSize,
                                             std::int32_t& OutSize, bool& ClusterIsZeroed,
                                             std::uint32_t& TransformResultFlags,
                                             TOutputFileAllocation& OutputFileAllocation, bool,
                                             std::string& ErrorDesc) try {
  OutputFileAllocation.Offset_x64 = -1;
  if (InSize <= 0) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  if (ClusterSizeB != GrainSizeB) {
    ErrorDesc = ClassName() + ".TransformCluster : ClusterSizeB <> GrainSizeB";
    return false;
  }
  // The cluster index can be used as a grain index because the two sizes were just found equal.
  TVMDKExtent* e = ExtentOfGrain(ClusterIndex_x64, ErrorDesc);
  return e && e->TransformGrain_x64(VDThreadVars, ClusterIndex_x64, InData, InSize, OutData,
                                    OutBufSize, OutSize, ClusterIsZeroed, TransformResultFlags,
                                    ErrorDesc);
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_VMDK::WriteTransformedCluster_x64(std::int64_t ClusterIndex_x64,
                                                    bool ClusterIsZeroed,
                                                    std::uint32_t TransformResultFlags,
                                                    const std::uint8_t* PBuffer,
                                                    std::int32_t Count, TOutputFileAllocation&,
                                                    std::string& ErrorDesc) try {
  // A zeroed cluster may arrive without data, so an empty buffer is an error only for the others.
  if (Count <= 0 && !ClusterIsZeroed) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  if (Extents.empty() || ClusterSizeB <= 0) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  if (ClusterSizeB != GrainSizeB) {
    ErrorDesc = ClassName() + ".WriteTransformedCluster : ClusterSizeB <> GrainSizeB";
    return false;
  }
  // This is the same index that WriteClusters_x64 uses, so transformed and raw clusters may be
  // mixed only in one ascending sequence.
  if (ClusterIndex_x64 <= LastWritenClusterIndex_x64) {
    ErrorDesc = "Cluster is already written";
    return false;
  }
  LastWritenClusterIndex_x64 = ClusterIndex_x64;
  TVMDKExtent* e = ExtentOfGrain(ClusterIndex_x64, ErrorDesc);
  return e && e->WriteTransformedGrain_x64(ClusterIndex_x64, ClusterIsZeroed,
                                           TransformResultFlags, PBuffer, Count, ErrorDesc);
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_VMDK::CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) try {
  ErrorDesc.clear();
  BackupFiles.clear();
  if (Extents.empty()) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  // Serves both as the number of descriptor entries and as the shift for the extents, so the
  // descriptor comes first and the extents follow in disk order, as in AppendDiskFiles.
  const std::size_t first = DescriptorFileName.empty() ? 0 : 1;
  BackupFiles.resize(first + Extents.size());
  if (first) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(DescriptorFileName, ec);
    // A size that cannot be read is reported as -1 and does not make the close fail.
    BackupFiles[0] = {BareName(DescriptorFileName), ec ? -1 : static_cast<std::int64_t>(size)};
  }
  for (std::size_t i = 0; i < Extents.size(); ++i) {
    TBackupFileInfo& f = BackupFiles[first + i];
    f.FileName = BareName(Extents[i]->FileName);
    // The first extent that fails ends the loop; those after it are not closed here, and their
    // entries in BackupFiles remain unfilled.
    if (!Extents[i]->CloseDiskStream_x64(f.FileSize_x64, ErrorDesc)) return false;
  }
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Gives the full paths, unlike the bare names from CloseDiskStream. CreateFiles relies on this to
// delete a disk that was only partly created.
void TVirtualDisk_VMDK::AppendDiskFiles(std::vector<std::string>& ADiskFiles) {
  if (!DescriptorFileName.empty()) ADiskFiles.push_back(DescriptorFileName);
  for (const auto& e : Extents)
    if (!e->FileName.empty()) ADiskFiles.push_back(e->FileName);
}

std::string TVirtualDisk_VMDK::GetOVFFormat() { return VMDKOVFFormat(CreateType); }
