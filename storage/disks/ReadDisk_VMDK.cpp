/*
 * Opens a VMDK disk from its text descriptor, standalone or embedded in a sparse file, and routes
 * sector requests to the extents the descriptor lists. OpenDisk_x64 calls Open, which finds and
 * parses the descriptor, builds the extents in disk order, tries to open each and refuses files
 * that are used twice. Later requests go through ExtentOf, which picks the extent holding the
 * sector and closes the one used before. Extents and FLastExtent are the state these steps share.
 * SetParentDisk can link a parent once the disk is open.
 */
#include "storage/disks/ReadDisk_VMDK.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <tuple>

#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "storage/disks/DiskFile.h"
#include "storage/disks/VMDK_Descriptor.h"

namespace {
// How much of the file's start is read to recognise its kind. The words that identify a plain
// descriptor must appear within this part.
constexpr std::int64_t ProbeSize = 65536;

// Returns false so that a check can set the message and leave in one statement.
bool Fail(std::string& ErrorDesc, const std::string& AText) {
  ErrorDesc = AText;
  return false;
}

// With equal lengths the prefix test becomes a test of the whole text, under the comparison rule
// of TextStartsWith.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && TextStartsWith(a, b);
}

// Extent names are bare names: nothing may lead out of the descriptor's folder.
bool IsBareName(const std::string& AName) {
  // Both slash kinds are refused on each platform. An embedded zero is refused too, as it would
  // cut the name short once it is passed on as a C string.
  return !AName.empty() && AName != "." && AName != ".." &&
         AName.find_first_of("/\\") == std::string::npos &&
         AName.find('\0') == std::string::npos;
}

// The result ends in a slash so that a bare extent name can be appended; a descriptor opened by
// its bare name gives "./".
std::string FolderOf(const std::string& AFileName) {
  const std::string folder = std::filesystem::path(AFileName).parent_path().string();
  return folder.empty() ? std::string("./") : folder + "/";
}

// A file the descriptor names twice, by one name or by two names of one file (links).
std::string FileText(const std::string& AName, const std::string& AOther) {
  return "\"" + AName + "\"" + (AOther == AName ? "" : " (also named \"" + AOther + "\")");
}

// A sparse extent file is one extent, and flat extents of one file hold bytes of their own:
// writers name files no other way. A file named again is walked or read once per line: 10,000
// lines naming one sparse file of a 512 KB directory took 40 s to scan. Files are told apart
// by identity (a link to a file is that file); an empty flat extent holds no bytes. A sparse
// file that flat extents also name is read once for each, which costs no more than its bytes.
bool ExtentFilesApart(const std::vector<std::unique_ptr<TVMDKReadExtent>>& AExtents,
                      const std::string& ADescriptor, std::string& ErrorDesc) {
  // One use of a file by an extent. From and End stay 0 for sparse extents, which count as using
  // the whole file.
  struct TUse {
    std::uint64_t Device, Inode;
    bool Flat;
    std::int64_t From, End;  // sectors of the file a flat extent holds
    std::size_t Extent;
  };
  std::vector<TUse> uses;
  uses.reserve(AExtents.size());
  for (std::size_t i = 0; i < AExtents.size(); ++i) {
    const TVMDKReadExtent& e = *AExtents[i];
    if (!e.HasFile()) continue;
    const bool flat = dynamic_cast<const TVMDKReadExtent_Flat*>(&e) != nullptr;
    if (flat && e.SizeInSectors_x64 == 0) continue;
    const std::int64_t from = flat ? e.FileOffset_x64 : 0;
    const std::int64_t end = flat ? from + e.SizeInSectors_x64 : 0;
    uses.push_back({e.FileDevice(), e.FileInode(), flat, from, end, i});
  }
  // Each file's sparse uses in line order, then its flat ones by offset.
  std::sort(uses.begin(), uses.end(), [](const TUse& a, const TUse& b) {
    // False sorts before true, so the sparse uses of a file come ahead of its flat ones. The
    // extent index comes last and settles ties in line order, which keeps the message the same
    // from run to run.
    return std::tie(a.Device, a.Inode, a.Flat, a.From, a.Extent) <
           std::tie(b.Device, b.Inode, b.Flat, b.From, b.Extent);
  });
  const auto refuse = [&](const TUse& a, const TUse& b, const char* ABefore, const char* AAfter) {
    const std::string file = FileText(AExtents[a.Extent]->FileName, AExtents[b.Extent]->FileName);
    return Fail(ErrorDesc,
                "Invalid disk descriptor \"" + ADescriptor + "\" : " + ABefore + file + AAfter);
  };
  // Sorted by offset, any two overlapping flat extents leave an overlapping neighbour pair.
  for (std::size_t k = 1; k < uses.size(); ++k) {
    const TUse& prev = uses[k - 1];
    const TUse& u = uses[k];
    if (prev.Device != u.Device || prev.Inode != u.Inode) continue;
    // Sparse uses sort first within a file, so the neighbour before a sparse use of the same file
    // is sparse as well: the file is named twice.
    if (!u.Flat) return refuse(prev, u, "sparse extent file ", " is named more than once");
    // End is exclusive: after a range of sectors 0 to 2048, one starting at 2048 passes and one
    // starting at 2047 is refused. A sparse neighbour is not compared, as it has no range.
    if (prev.Flat && u.From < prev.End) return refuse(prev, u, "flat extents overlap in file ", "");
  }
  return true;
}
}  // namespace

TReadVirtualDisk_VMDK::TReadVirtualDisk_VMDK(std::int32_t AClusterSizeB)
    : TReadVirtualDisk(AClusterSizeB, VMDKSectorSize) {}

// FLastExtent may be 0 with no extents left; ExtentOf tests it against the list's size before
// using it.
void TReadVirtualDisk_VMDK::Clear() {
  TReadVirtualDisk::Clear();
  ContentID.clear();
  ParentFileName.clear();
  ParentContentID.clear();
  CreateType.clear();
  DiskSize_x64 = 0;
  Extents.clear();
  FLastExtent = 0;
}

// Raises the flag that ReadSector_x64 tests and passes the call on, since the cached data lives in
// the extents.
void TReadVirtualDisk_VMDK::ClearCache() {
  CacheValidForRead = true;
  for (const auto& e : Extents) e->ClearCache();
}

TOpenReadDiskResult TReadVirtualDisk_VMDK::OpenDisk_x64(const std::string& AFileName,
                                                        const std::string&,
                                                        std::string& AParentFileName,
                                                        std::string& ErrorDesc) {
  Clear();
  AParentFileName.clear();
  ErrorDesc.clear();
  bool ok = false;
  try {
    // Exceptions raised while parsing or allocating become an ordinary error here, so callers have
    // one way of failing to handle.
    ok = Open(AFileName, ErrorDesc);
  } catch (const std::exception& e) {
    ErrorDesc = "Open file fail : " + ExceptionText(e);
  }
  if (!ok) {
    // Open fills members as it goes, so a failure part way has to drop the extents and identifiers
    // already stored.
    Clear();
    return ordError;
  }
  FileName = AFileName;
  AParentFileName = ParentFileName;
  return ordOK;
}

// Finds the descriptor text, parses it, builds one extent object per line and then tests them all.
// May throw and may leave members half filled on failure; OpenDisk_x64 deals with both.
bool TReadVirtualDisk_VMDK::Open(const std::string& AFileName, std::string& ErrorDesc) {
  if (ClusterSizeB <= 0 || ClusterSizeB % VMDKSectorSize != 0)
    return Fail(ErrorDesc, "Cluster size is not aligned to VMDK sector size");
  TDiskFile f;
  std::string err;
  if (!f.OpenRead(AFileName, err)) return Fail(ErrorDesc, "Open file fail : " + err);
  const std::int64_t fileSize = f.Size(err);
  if (fileSize < 0) return Fail(ErrorDesc, "Open file fail : " + err);
  std::string probe(static_cast<std::size_t>(std::min(fileSize, ProbeSize)), '\0');
  if (!f.Read(probe.data(), probe.size(), 0, err)) return Fail(ErrorDesc, "Open file fail : " + err);
  const std::size_t n = probe.size();

  std::string bytes;
  bool embedded = false;
  std::int64_t capacity = 0;
  if (n >= 2048 && std::memcmp(probe.data(), "COWD", 4) == 0)
    return Fail(ErrorDesc, "File is COW disk (without embeded disk descriptor)");
  if (n >= 512 && std::memcmp(probe.data(), "KDMV", 4) == 0) {
    TSparseExtentHeader h;
    // Copied out because the character buffer need not be aligned for the header's fields.
    std::memcpy(&h, probe.data(), sizeof h);
    if (h.descriptorSize_x64 < 1 || h.descriptorOffset_x64 < 1)
      return Fail(ErrorDesc, "File is SPARSE disk without embeded disk descriptor");
    // Bounds the size before it is multiplied and used for an allocation.
    if (h.descriptorSize_x64 > MaxDescriptorSize / VMDKSectorSize)
      return Fail(ErrorDesc, "Disk descriptor size > 5MB");
    // Counted in sectors and by subtraction, so that huge stored values cannot overflow. In a file
    // of 100 sectors a 20-sector descriptor may start at sector 80 at the latest.
    if (h.descriptorOffset_x64 > fileSize / VMDKSectorSize - h.descriptorSize_x64)
      return Fail(ErrorDesc, "Invalid disk descriptor offset");
    embedded = true;
    capacity = h.capacity_x64;
    bytes.resize(static_cast<std::size_t>(h.descriptorSize_x64 * VMDKSectorSize));
    if (!f.Read(bytes.data(), bytes.size(), h.descriptorOffset_x64 * VMDKSectorSize, err))
      return Fail(ErrorDesc, "Open file fail : " + err);
  } else {
    const int len = static_cast<int>(n);
    // A file without a known signature is taken as a plain descriptor only if all four words occur
    // in the probe. This precedes the size test, so a large file of another kind is reported as
    // having no descriptor.
    for (const char* word : {"version", "CID", "parentCID", "createType"})
      if (!StrLIPosA(probe.c_str(), word, len))
        return Fail(ErrorDesc, "Disk descriptor not found in file");
    if (fileSize > MaxDescriptorSize)
      return Fail(ErrorDesc, "File is disk descriptor, but size > 5MB");
    bytes = std::move(probe);
    if (fileSize > static_cast<std::int64_t>(n)) {
      // The probe already holds the first n bytes, so only the rest is read behind them.
      bytes.resize(static_cast<std::size_t>(fileSize));
      if (!f.Read(bytes.data() + n, bytes.size() - n, static_cast<std::int64_t>(n), err))
        return Fail(ErrorDesc, "Open file fail : " + err);
    }
  }
  // An embedded descriptor is padded with zeros to whole sectors.
  if (const std::size_t z = bytes.find('\0'); z != std::string::npos) bytes.resize(z);

  TVMDKDescriptor d;
  {
    std::string text;
    if (!DecodeVMDKDescriptor(bytes, text, ErrorDesc)) return false;
    // Frees the raw bytes before parsing, and the enclosing scope frees the decoded text
    // afterwards, so up to three forms of a large descriptor are not held together.
    std::string().swap(bytes);
    if (!ParseVMDKDescriptor(text, d, ErrorDesc)) return false;
  }
  ContentID = d.ContentID;
  ParentContentID = d.ParentContentID;
  CreateType = d.CreateType;
  ParentFileName = d.ParentFileNameHint;
  std::replace(ParentFileName.begin(), ParentFileName.end(), '\\', '/');

  const std::string folder = FolderOf(AFileName);
  const std::string ownName = std::filesystem::path(AFileName).filename().string();
  // A descriptor embedded in a sparse extent file describes that file, whatever name it has
  // been given since: the file is its one extent. A header of no capacity before a descriptor
  // that lists sectors holds no grains: it only carries the descriptor, whose extents are
  // named as in a descriptor file.
  const bool selfExtent =
      embedded && (capacity != 0 || std::all_of(d.Extents.begin(), d.Extents.end(), [](const auto& de) {
                     return de.SizeInSectors_x64 == 0;
                   }));
  // The extent will be opened under the file's own name, so a second line or another type could
  // not be matched to it.
  if (selfExtent && (d.Extents.size() != 1 || !SameText(d.Extents[0].Type, "SPARSE")))
    return Fail(ErrorDesc, "Embedded disk descriptor must list one SPARSE extent");
  std::int64_t from = 0;
  for (const TVMDKDescriptorExtent& de : d.Extents) {
    std::string name = de.FileName;
    // In both cases the stored name cannot be relied on to find the file, so the name it was
    // opened under is used.
    if (selfExtent || SameText(name, "generated-stream.vmdk")) name = ownName;
    const bool zero = SameText(de.Type, "ZERO");
    // A zero extent has no file behind it, so its name is not checked.
    if (!zero && !IsBareName(name))
      return Fail(ErrorDesc, "Open extent file fail : Invalid extent file name \"" + name + "\"");
    std::unique_ptr<TVMDKReadExtent> e;
    if (SameText(de.Type, "VMFSSPARSE"))
      e = std::make_unique<TVMDKReadExtent_ESXiSparse>(this, name, de.Access, from,
                                                       de.SizeInSectors_x64);
    else if (SameText(de.Type, "SPARSE"))
      e = std::make_unique<TVMDKReadExtent_Sparse>(this, name, de.Access, from,
                                                   de.SizeInSectors_x64);
    else if (SameText(de.Type, "FLAT") || SameText(de.Type, "VMFS"))
      e = std::make_unique<TVMDKReadExtent_Flat>(this, name, de.Access, from,
                                                 de.SizeInSectors_x64);
    else if (zero)
      e = std::make_unique<TVMDKReadExtent_Zero>(this, name, de.Access, from,
                                                 de.SizeInSectors_x64);
    else
      return Fail(ErrorDesc, "Unsupported extent type \"" + de.Type + "\"");
    // Has to be set before ExtentFilesApart, which takes it as the start of a flat extent's range.
    e->FileOffset_x64 = de.Offset_x64;
    // Extents follow each other without gaps in line order. Lines of 2048 and 4096 sectors start
    // at 0 and 2048, and with 512-byte sectors the disk has 6144 * 512 bytes = 3 MB. ExtentOf
    // depends on this ascending order.
    from += de.SizeInSectors_x64;
    Extents.push_back(std::move(e));
  }
  DiskSize_x64 = from * VMDKSectorSize;
  for (const auto& e : Extents) {
    std::string extentErr;
    if (!e->OpenExtentFile(folder, extentErr))
      return Fail(ErrorDesc, "Open extent file fail : " + extentErr);
    // Each file is closed after its trial, so a disk with many extents does not hold many handles
    // at once; ExtentOf opens them again on demand.
    e->CloseFile();
  }
  // Runs after the trial opens, as files are compared by device and inode. It relies on the
  // extents still knowing these after CloseFile.
  if (!ExtentFilesApart(Extents, AFileName, ErrorDesc)) return false;
  ClearCache();
  return true;
}

std::vector<std::string> TReadVirtualDisk_VMDK::ParentFileNameCandidates() const {
  return CandidatesFromParentName(ParentFileName);
}

// Adds the extent files to the base class's list, joined to the folder of FileName. Zero extents
// and empty names are left out, having no file to report.
std::vector<std::string> TReadVirtualDisk_VMDK::OpenedFiles() const {
  std::vector<std::string> files = TReadVirtualDisk::OpenedFiles();
  const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  for (const auto& e : Extents)
    if (e && !e->FileName.empty() && !dynamic_cast<const TVMDKReadExtent_Zero*>(e.get()))
      files.push_back((folder / e->FileName).string());
  return files;
}

// The parent must carry the content ID recorded in this descriptor and have the same size. Parent
// is set last, so a refused candidate changes nothing.
bool TReadVirtualDisk_VMDK::SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) {
  auto* p = ParentToAttach<TReadVirtualDisk_VMDK>(AParent, ErrorDesc);
  if (!p) return false;
  if (!SameText(p->ContentID, ParentContentID))
    return Fail(ErrorDesc, "Parent disk Content ID is other than wanted ( \"" + p->ContentID +
                               "\" <> \"" + ParentContentID + "\" )");
  if (p->DiskSize_x64 != DiskSize_x64)
    return Fail(ErrorDesc, "Size of parent disk is other than wanted");
  Parent = AParent;
  return true;
}

// Returns the extent holding the sector, opened for reading, or null with ErrorDesc filled in.
// Sequential access mostly hits the extent used last, which is tried before the search.
TVMDKReadExtent* TReadVirtualDisk_VMDK::ExtentOf(std::int64_t ASector, std::string& ErrorDesc) {
  if (FLastExtent < Extents.size() && Extents[FLastExtent]->Contains(ASector))
    return Extents[FLastExtent]->OpenForRead(ErrorDesc) ? Extents[FLastExtent].get() : nullptr;
  // Extents are in disk order: the last one starting at or before the sector.
  auto it = std::upper_bound(Extents.begin(), Extents.end(), ASector,
                             [](std::int64_t s, const auto& e) { return s < e->FromSector_x64; });
  // Empty extents hold no sector and are stepped over. The first non-empty extent that does not
  // contain the sector ends the search, because those before it end even earlier. A negative
  // sector finds no candidate and skips the loop.
  while (it != Extents.begin()) {
    --it;
    if ((*it)->Contains(ASector)) {
      // Only the extent being read keeps its file open and its tables and grain in memory.
      if (FLastExtent < Extents.size()) {
        Extents[FLastExtent]->ReleaseBuffers();
        Extents[FLastExtent]->CloseFile();
      }
      // Recorded before opening, so that if the open fails the next call for this extent tries it
      // again through the shortcut above.
      FLastExtent = static_cast<std::size_t>(it - Extents.begin());
      return (*it)->OpenForRead(ErrorDesc) ? it->get() : nullptr;
    }
    if ((*it)->SizeInSectors_x64 > 0) break;
  }
  ErrorDesc = "Sector not found in extents";
  return nullptr;
}

bool TReadVirtualDisk_VMDK::ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars,
                                           std::int64_t SectorIndex_x64, std::uint8_t* PBuffer,
                                           bool& IsUnused, bool& IsZeroed,
                                           std::string& ErrorDesc) {
  if (!CacheValidForRead) ClearCache();
  TVMDKReadExtent* e = ExtentOf(SectorIndex_x64, ErrorDesc);
  return e && e->ReadSector_x64(VDThreadVars, SectorIndex_x64, PBuffer, IsUnused, IsZeroed,
                                ErrorDesc);
}

bool TReadVirtualDisk_VMDK::GetSectorsUsage_x64(std::int64_t SectorIndex_x64,
                                                std::int64_t MaxSectors, std::int64_t& RunSectors,
                                                bool& IsUnused, bool& IsZeroed,
                                                std::string& ErrorDesc) {
  TVMDKReadExtent* e = ExtentOf(SectorIndex_x64, ErrorDesc);
  if (!e) return false;
  // Sectors left in the extent, counting this one: from 2048 with 4096 sectors, sector 6000 leaves
  // 144. A run cannot go on into the next extent, which keeps its own tables.
  const std::int64_t inExtent = e->FromSector_x64 + e->SizeInSectors_x64 - SectorIndex_x64;
  // At least one sector is asked for, even when the caller passes zero or less.
  return e->GetSectorsUsage_x64(SectorIndex_x64, std::max<std::int64_t>(1, std::min(MaxSectors, inExtent)),
                                RunSectors, IsUnused, IsZeroed, ErrorDesc);
}

std::string TReadVirtualDisk_VMDK::GetOVFFormat() { return VMDKOVFFormat(CreateType); }
