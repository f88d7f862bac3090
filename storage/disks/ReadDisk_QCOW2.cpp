/*
 * Reads QCOW2 images of versions 2 and 3, including backing files, compressed clusters and both
 * encryption methods. OpenDisk_x64 runs the header steps in a fixed order, each using fields set
 * by the earlier ones, and ends with the L1 table in memory. Every later request goes through
 * LookupCluster, which turns a disk cluster into a TClusterState by way of one cached L2 table.
 * ReadSectors_x64 acts on that state by zeroing, reading, decrypting, inflating or asking Parent,
 * and GetSectorsUsage_x64 reports the same state without reading data.
 */
#include "storage/disks/ReadDisk_QCOW2.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exception.h"
#include "storage/crypto/DiskCryptoAES.h"
#include "storage/crypto/LUKS1.h"
#include "storage/crypto/PasswordBytes.h"
#include "storage/crypto/QCOW2DiskIDExtension.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {

constexpr std::int32_t QCOW2SectorSize = 512;
// Inflating with the widest window reads streams made with any smaller one.
constexpr int QCOW2InflateWindowBits = -15;
// Bounds the memory a stored name length can claim before the name is read.
constexpr std::uint32_t MaxBackingNameSize = 4096;
// 2 MiB is 1 << 21, the largest cluster that QCOW2MaxClusterBits allows.
constexpr std::int64_t MaxHeaderArea = 2 * 1024 * 1024;
// A LUKS1 region with 64-byte keys and eight slots takes about 2 MiB.
constexpr std::int64_t MaxCryptoData = 16 * 1024 * 1024;

std::string SizeText(std::int64_t n) { return "File size < " + std::to_string(n) + "B"; }

// Returns false so that a check can set its message and leave in one return statement.
bool Refuse(const std::string& Text, std::string& ErrorDesc) {
  ErrorDesc = Text;
  return false;
}

std::string Hex(std::uint64_t v) {
  // A 64-bit value takes at most 16 hex digits and a terminator, so 24 bytes are enough.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// AClusterSizeB is the unit the caller reads in. It is independent of the image's own cluster
// size, which ReadGeometry stores in DiskClusterSizeB.
TReadVirtualDisk_QCOW2::TReadVirtualDisk_QCOW2(std::int32_t AClusterSizeB) : TReadVirtualDisk(AClusterSizeB, 512) {}

TReadVirtualDisk_QCOW2::~TReadVirtualDisk_QCOW2() { Clear(); }

// Brings the reader back to its unopened state. OpenDisk_x64 runs it first and Fail runs it on
// errors, so a new member that describes the image must be reset here too, or it would leak into
// the next open.
void TReadVirtualDisk_QCOW2::Clear() {
  TReadVirtualDisk::Clear();
  std::string ignored;
  if (DiskStream.IsOpen()) DiskStream.Close(ignored);
  // A null ID stands for "unknown", and SetParentDisk then skips the ID comparison.
  DiskID = ParentDiskID = TGUID{};
  DiskTimeStamp = ParentTimeStamp = 0;
  ParentFileName.clear();
  ParentFileFormat.clear();
  FileSize_x64 = 0;
  HeaderV2 = TQCOW2_Header_V2{};
  HeaderV3 = TQCOW2_Header_V3{};
  HeaderAF = TQCOW2_Header_AdditionalFields{};
  FeatureNames.clear();
  // The LUKS header carries key material, so its bytes are overwritten before the vector lets go
  // of them.
  std::fill(EncryptionHeader.begin(), EncryptionHeader.end(), 0);
  EncryptionHeader.clear();
  DiskCrypto.reset();
  CryptoIVUsePhysicalSector = Crypted = false;
  DiskClusterSizeB = SectorsPerDiskCluster = 0;
  CompressedOffsetMask_ux64 = CompressedSizeMask = 0;
  CompressedSizeShift = 0;
  L1Entries = 0;
  L1EntriesInCluster = L2EntriesInCluster = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not do. These tables
  // and buffers can be large.
  std::vector<std::uint64_t>().swap(L1Table);
  std::vector<std::uint64_t>().swap(CurrL2Table);
  std::vector<std::uint8_t>().swap(CurrDiskCluster);
  std::vector<std::uint8_t>().swap(DiskClusterBuff);
  CurrL1Index = CurrDiskClusterIndex_x64 = -1;
  FOpenWarning.clear();
}

// Index -1 matches no table and no cluster, so the next lookup and the next compressed read go to
// the file again. The buffers keep their memory for reuse.
void TReadVirtualDisk_QCOW2::ClearCache() {
  CurrL1Index = -1;
  CurrDiskClusterIndex_x64 = -1;
  CacheValidForRead = true;
}

// Clears first, so a failed open leaves the stream closed and no half-read header behind, and sets
// the message last.
TOpenReadDiskResult TReadVirtualDisk_QCOW2::Fail(const std::string& Text, std::string& ErrorDesc) {
  Clear();
  ErrorDesc = Text;
  return ordError;
}

// Opens the image and hands back its parent's name, empty when there is none. Failures go through
// Fail and leave the reader cleared. A wrong password is different: the header, tables and stream
// stay loaded, but without a cipher the cluster and sector reads refuse to run.
TOpenReadDiskResult TReadVirtualDisk_QCOW2::OpenDisk_x64(const std::string& AFileName, const std::string& APassword,
                                                         std::string& AParentFileName, std::string& ErrorDesc) {
  ErrorDesc.clear();
  AParentFileName.clear();
  Clear();
  try {
    // Reads are carried out in 512-byte sectors, so the caller's cluster must be a whole number of
    // them.
    if (ClusterSizeB <= 0 || ClusterSizeB % QCOW2SectorSize != 0)
      return Fail("Cluster size is not aligned to QCOW sector size", ErrorDesc);
    std::string err;
    if (!DiskStream.OpenRead(AFileName, err)) return Fail("Open file fail : " + err, ErrorDesc);
    std::int64_t pos = 0;
    THeaderExtensions ext;
    bool passwordWrong = false;
    // The order matters: ReadGeometry needs the header, OpenCrypto needs what the extensions say
    // about the key data, and ReadL1Table needs the entry count from ReadGeometry. The chain stops
    // at the first step that fails, so err holds that step's message.
    if (!ReadHeader(pos, err) || !ReadGeometry(err) || !ReadHeaderExtensions(pos, ext, err) ||
        !OpenCrypto(AFileName, APassword, ext, passwordWrong, err) || !CheckIdentity(ext, err) ||
        !ReadParentFileName(err) || !ReadL1Table(err))
      return Fail(err, ErrorDesc);

    ClearCache();
    FileName = AFileName;
    AParentFileName = ParentFileName;
    // Decided only after all the steps have passed, so a damaged image is reported as damaged even
    // when the password is wrong too. The parent name has already been handed out by then.
    if (passwordWrong) {
      DiskCrypto.reset();
      FOpenWarning.clear();
      ErrorDesc = "Invalid password";
      return ordInvalidPassword;
    }
    return ordOK;
  } catch (const std::exception& e) {
    return Fail(ExceptionText(e), ErrorDesc);
  }
}

// The fixed header (version 2, or 3 with its longer part and the compression type); APos
// receives where the extensions start.
bool TReadVirtualDisk_QCOW2::ReadHeader(std::int64_t& APos, std::string& ErrorDesc) {
  FileSize_x64 = DiskStream.Size(ErrorDesc);
  if (FileSize_x64 < 0) return false;
  // 80 bytes are the 72 of the version 2 header plus the 8 of one extension header, since even an
  // empty extension list needs its end marker. The later limits of 112 and Header_Length + 8
  // follow the same sum.
  if (FileSize_x64 < 80) return Refuse(SizeText(80), ErrorDesc);
  std::uint8_t buf[QCOW2HeaderV3Size];
  if (!DiskStream.Read(buf, QCOW2HeaderV2Size, 0, ErrorDesc)) return false;
  HeaderV2.Load(buf);
  if (HeaderV2.Magic != QCOW2Magic) return Refuse("Invalid header magic", ErrorDesc);
  APos = QCOW2HeaderV2Size;
  if (HeaderV2.Version == 3) {
    if (FileSize_x64 < 112) return Refuse(SizeText(112), ErrorDesc);
    if (!DiskStream.Read(buf + QCOW2HeaderV2Size, QCOW2HeaderV3Size - QCOW2HeaderV2Size, QCOW2HeaderV2Size,
                         ErrorDesc))
      return false;
    HeaderV3.Load(buf + QCOW2HeaderV2Size);
    // The extensions start at Header_Length, so it may not fall inside the fixed 104 bytes, and it
    // must keep the 8-byte alignment of the extension records.
    if (HeaderV3.Header_Length < QCOW2HeaderV3Size || HeaderV3.Header_Length % 8 != 0)
      return Refuse("Invalid header size", ErrorDesc);
    if (HeaderV3.RefCount_Order != 4)
      return Refuse("Unsupported refcount_order " + std::to_string(HeaderV3.RefCount_Order) +
                        ", only 4 is supported",
                    ErrorDesc);
    if (FileSize_x64 < std::int64_t{HeaderV3.Header_Length} + 8)
      return Refuse(SizeText(std::int64_t{HeaderV3.Header_Length} + 8), ErrorDesc);
    if (HeaderV3.Header_Length > QCOW2HeaderV3Size) {
      std::uint8_t af[8] = {};
      // A longer header may hold fewer or more than 8 further bytes: a length of 112 reads 8 of
      // them, and 120 also reads just 8. The rest is passed over by starting the extensions at
      // Header_Length.
      const std::size_t n = std::min<std::size_t>(8, HeaderV3.Header_Length - QCOW2HeaderV3Size);
      if (!DiskStream.Read(af, n, QCOW2HeaderV3Size, ErrorDesc)) return false;
      HeaderAF.Compression_Type = af[0];
    }
    APos = HeaderV3.Header_Length;
    // The format uses these bits for features a reader must understand to read the data correctly,
    // so a single set bit refuses the image. The compatible and autoclear bits are loaded but not
    // checked.
    if (HeaderV3.Incompatible_Features != 0)
      return Refuse("Unsupported file features 0x" + Hex(HeaderV3.Incompatible_Features), ErrorDesc);
  } else if (HeaderV2.Version != 2) {
    return Refuse("Unsupported header version", ErrorDesc);
  }
  return true;
}

// Cluster size, disk size and the L1 table's place, and what follows from them.
bool TReadVirtualDisk_QCOW2::ReadGeometry(std::string& ErrorDesc) {
  // This check has to come first, because the shifts and divisions below all depend on
  // ClusterBits.
  if (HeaderV2.ClusterBits < QCOW2MinClusterBits || HeaderV2.ClusterBits > QCOW2MaxClusterBits)
    return Refuse("Invalid cluster bits in header", ErrorDesc);
  // Any whole number of sectors: a trailing partial cluster reads zeros after the disk end.
  if (HeaderV2.DiskSize_x64 > (std::uint64_t{1} << 62) || HeaderV2.DiskSize_x64 % QCOW2SectorSize != 0)
    return Refuse("Disk size is not aligned to sector", ErrorDesc);
  DiskClusterSizeB = 1 << HeaderV2.ClusterBits;
  SectorsPerDiskCluster = DiskClusterSizeB / QCOW2SectorSize;
  L1EntriesInCluster = L2EntriesInCluster = DiskClusterSizeB / 8;
  // A compressed L2 entry packs the offset into its low bits and the sector count above it, and
  // the split moves with the cluster size. For 64 KiB clusters (16 bits) the shift is 54, the
  // offset mask covers bits 0 to 53 and the size mask is 255, so the count lies in bits 54 to 61,
  // just under the two flag bits.
  CompressedSizeShift = 70 - static_cast<std::int32_t>(HeaderV2.ClusterBits);
  CompressedOffsetMask_ux64 = (std::uint64_t{1} << CompressedSizeShift) - 1;
  CompressedSizeMask = (std::uint64_t{1} << (HeaderV2.ClusterBits - 8)) - 1;
  const std::int64_t diskClusters =
      static_cast<std::int64_t>((HeaderV2.DiskSize_x64 + DiskClusterSizeB - 1) / DiskClusterSizeB);
  // Both divisions round up. A 10 GiB disk with 64 KiB clusters has 163840 clusters, and with 8192
  // entries in each L2 table it needs 20 L1 entries.
  const std::int64_t needL1 = (diskClusters + L2EntriesInCluster - 1) / L2EntriesInCluster;
  // Other writers may size the L1 table above the minimum.
  if (HeaderV2.L1_Entries < needL1 || HeaderV2.L1_Entries > QCOW2MaxL1Entries)
    return Refuse("Invalid L1 entries in header", ErrorDesc);
  if (HeaderV2.L1_Offset_x64 % DiskClusterSizeB != 0) return Refuse("L1 is not aligned to cluster", ErrorDesc);
  // Keeps the number the disk needs, not the number in the header. Surplus entries are never read,
  // and a sector far beyond the disk fails the range check in LookupCluster.
  L1Entries = static_cast<std::uint32_t>(needL1);
  return true;
}

// The extensions from APos to the end marker: the parent's format and feature names are kept,
// the identity record and the LUKS header's place are handed to the next steps.
bool TReadVirtualDisk_QCOW2::ReadHeaderExtensions(std::int64_t APos, THeaderExtensions& AExt,
                                                  std::string& ErrorDesc) {
  for (std::int64_t pos = APos;;) {
    std::uint8_t eh[8];
    if (pos + 8 > FileSize_x64) return Refuse(SizeText(pos + 8), ErrorDesc);
    if (!DiskStream.Read(eh, 8, pos, ErrorDesc)) return false;
    const std::uint32_t type = GetBE32(eh), length = GetBE32(eh + 4);
    pos += 8;
    if (type == QCOW2ExtEnd) return true;
    // Data is padded to 8 bytes, so a length of 5 occupies 8 bytes and a length of 16 stays 16.
    // Widening to 64 bits first keeps a length near 4 GiB from wrapping around.
    const std::int64_t padded = (std::int64_t{length} + 7) / 8 * 8;
    // Extensions live in the header area, which never outgrows the largest cluster.
    if (pos + padded > MaxHeaderArea) return Refuse("Invalid header extension size", ErrorDesc);
    // The extra 8 bytes are the header of the next extension, which must exist because only an end
    // marker closes the list.
    if (pos + padded + 8 > FileSize_x64) return Refuse(SizeText(pos + padded + 8), ErrorDesc);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(padded));
    if (padded && !DiskStream.Read(data.data(), data.size(), pos, ErrorDesc)) return false;
    pos += padded;
    if (type == QCOW2ExtBackingFormat) {
      // Takes the stated length, not the padded one, so the fill bytes do not end up in the name.
      ParentFileFormat.assign(reinterpret_cast<const char*>(data.data()), length);
    } else if (type == QCOW2DiskIDExtensionType) {
      if (length != QCOW2DiskIDExtensionSize) return Refuse("Invalid header extension size (1)", ErrorDesc);
      std::copy(data.begin(), data.begin() + QCOW2DiskIDExtensionSize, AExt.Identity.begin());
      AExt.HaveIdentity = true;
    } else if (type == QCOW2ExtFeatureNames) {
      if (length % 48 != 0) return Refuse("Invalid header extension size (2)", ErrorDesc);
      FeatureNames.resize(length / 48);
      for (std::size_t i = 0; i < FeatureNames.size(); ++i) {
        FeatureNames[i].FType = data[i * 48];
        FeatureNames[i].Bit = data[i * 48 + 1];
        // A name may fill all 46 bytes without a terminating zero, so it must not be treated as a
        // plain C string.
        std::memcpy(FeatureNames[i].Name, &data[i * 48 + 2], 46);
      }
    } else if (type == QCOW2ExtCryptoHeader) {
      if (length != 16) return Refuse("Invalid header extension size (3)", ErrorDesc);
      // Dropping the top bit keeps both values from turning negative as signed numbers, which the
      // range checks in OpenCrypto rely on.
      AExt.CryptoOffset = static_cast<std::int64_t>(GetBE64(data.data()) & 0x7FFFFFFFFFFFFFFFull);
      AExt.CryptoLength = static_cast<std::int64_t>(GetBE64(data.data() + 8) & 0x7FFFFFFFFFFFFFFFull);
    }
  }
}

// The cipher of an encrypted image. A wrong or missing password is no failure here:
// APasswordWrong tells the caller, which opens the image without its cipher.
bool TReadVirtualDisk_QCOW2::OpenCrypto(const std::string& AFileName, const std::string& APassword,
                                        const THeaderExtensions& AExt, bool& APasswordWrong,
                                        std::string& ErrorDesc) {
  APasswordWrong = false;
  if (HeaderV2.CryptMethod == QCOW2CryptAES)
    return OpenLegacyCrypto(AFileName, APassword, AExt, APasswordWrong, ErrorDesc);
  if (HeaderV2.CryptMethod == QCOW2CryptLUKS) {
    if (AExt.CryptoOffset == 0) return Refuse("Missing crypto data", ErrorDesc);
    // The length is compared with what remains after the offset. Adding the two could overflow
    // with large stored values.
    if (AExt.CryptoLength <= 0 || AExt.CryptoOffset > FileSize_x64 ||
        AExt.CryptoLength > FileSize_x64 - AExt.CryptoOffset)
      return Refuse("Invalid crypto data offset", ErrorDesc);
    if (AExt.CryptoLength > MaxCryptoData) return Refuse("Invalid crypto data size", ErrorDesc);
    EncryptionHeader.resize(static_cast<std::size_t>(AExt.CryptoLength));
    if (!DiskStream.Read(EncryptionHeader.data(), EncryptionHeader.size(), AExt.CryptoOffset, ErrorDesc))
      return false;
    Crypted = true;
    int code = 0;
    std::string err;
    if (!OpenLUKSDiskCrypto(EncryptionHeader, APassword, DiskCrypto, code, err)) {
      // Code 1 means the password did not fit. Every other code is a header that cannot be used,
      // and that fails the open.
      if (code != 1) return Refuse("Invalid LUKS header extension : " + err, ErrorDesc);
      APasswordWrong = true;
    }
    // With LUKS the sector number given to the cipher is counted from the start of the image file.
    // The legacy method counts from the start of the virtual disk.
    CryptoIVUsePhysicalSector = true;
    return true;
  }
  if (HeaderV2.CryptMethod != QCOW2CryptNone)
    return Refuse("Unsupported encryption method " + std::to_string(HeaderV2.CryptMethod), ErrorDesc);
  return true;
}

// Legacy QCOW AES: each byte form of the password in turn; the identity block, when there is
// one, tells the right one.
bool TReadVirtualDisk_QCOW2::OpenLegacyCrypto(const std::string& AFileName, const std::string& APassword,
                                              const THeaderExtensions& AExt, bool& APasswordWrong,
                                              std::string& ErrorDesc) {
  Crypted = true;
  CryptoIVUsePhysicalSector = false;
  if (APassword.empty()) {
    APasswordWrong = true;
  } else {
    for (const TSecureBytes& pw : PasswordEncodings(APassword)) {
      auto candidate = std::make_unique<TDiskCrypto_QCOW_Old>(std::span<const std::uint8_t>(pw.data(), pw.size()));
      // With no identity block nothing can confirm a password, so the first byte form is taken as
      // it is and the open warning tells the user.
      if (!AExt.HaveIdentity) {
        DiskCrypto = std::move(candidate);
        FOpenWarning = "The image \"" + AFileName +
                       "\" uses legacy AES encryption without a password check: a wrong password reads as "
                       "meaningless data";
        break;
      }
      int code = 0;
      if (VerifyQCOW2DiskIDExtension(true, candidate.get(), AExt.Identity, code)) {
        DiskCrypto = std::move(candidate);
        break;
      }
      // Code 1 only says that this byte form is wrong, so the loop tries the next one. Other codes
      // mean the record itself is bad, and no further password would help.
      if (code != 1) return Refuse("Invalid header extension : ErrorCode = " + std::to_string(code), ErrorDesc);
    }
    // DiskCrypto was emptied by Clear, so it is still null here exactly when no byte form was
    // accepted.
    APasswordWrong = !DiskCrypto;
  }
  return true;
}

// The identity record's own check, and the disk and parent identities it holds.
bool TReadVirtualDisk_QCOW2::CheckIdentity(const THeaderExtensions& AExt, std::string& ErrorDesc) {
  if (!AExt.HaveIdentity) return true;
  int code = 0;
  // Called without a cipher this time, so the IDs become available even when the password was
  // missing or wrong.
  if (!VerifyQCOW2DiskIDExtension(false, nullptr, AExt.Identity, code))
    return Refuse("Invalid header extension : ErrorCode = " + std::to_string(code), ErrorDesc);
  const TQCOW2DiskIdentity id = ReadQCOW2DiskIdentity(AExt.Identity);
  DiskID = id.DiskID;
  DiskTimeStamp = id.DiskTimeStamp;
  ParentDiskID = id.ParentDiskID;
  ParentTimeStamp = id.ParentTimeStamp;
  return true;
}

// An offset of zero means the image has no backing file, and ParentFileName stays empty. Otherwise
// the size is limited and the range checked against the file before memory is taken and the name
// read.
bool TReadVirtualDisk_QCOW2::ReadParentFileName(std::string& ErrorDesc) {
  if (HeaderV2.BackingFileOffset_x64 == 0) return true;
  if (HeaderV2.BackingFileSize > MaxBackingNameSize) return Refuse("Invalid parent file name size", ErrorDesc);
  if (HeaderV2.BackingFileOffset_x64 > static_cast<std::uint64_t>(FileSize_x64) ||
      HeaderV2.BackingFileSize > FileSize_x64 - static_cast<std::int64_t>(HeaderV2.BackingFileOffset_x64))
    return Refuse("Invalid parent file name offset", ErrorDesc);
  ParentFileName.resize(HeaderV2.BackingFileSize);
  return HeaderV2.BackingFileSize == 0 ||
         DiskStream.Read(ParentFileName.data(), ParentFileName.size(),
                         static_cast<std::int64_t>(HeaderV2.BackingFileOffset_x64), ErrorDesc);
}

// Loads the L1 table into host order and checks it as a whole, so LookupCluster can use its
// entries with only a check against the file size.
bool TReadVirtualDisk_QCOW2::ReadL1Table(std::string& ErrorDesc) {
  const std::int64_t l1Bytes = std::int64_t{L1Entries} * 8;
  if (HeaderV2.L1_Offset_x64 > static_cast<std::uint64_t>(FileSize_x64) ||
      l1Bytes > FileSize_x64 - static_cast<std::int64_t>(HeaderV2.L1_Offset_x64))
    return Refuse(SizeText(static_cast<std::int64_t>(HeaderV2.L1_Offset_x64) + l1Bytes), ErrorDesc);
  std::vector<std::uint8_t> l1(static_cast<std::size_t>(l1Bytes));
  if (l1Bytes && !DiskStream.Read(l1.data(), l1.size(), static_cast<std::int64_t>(HeaderV2.L1_Offset_x64), ErrorDesc))
    return false;
  L1Table.resize(L1Entries);
  for (std::uint32_t i = 0; i < L1Entries; ++i) {
    const std::uint64_t e = GetBE64(&l1[i * 8]);
    // The low 9 bits must be clear, because an L2 table starts on a 512-byte boundary at the
    // least.
    if (e & 0x1FF) return Refuse("Invalid L1 entry", ErrorDesc);
    // Removes the top byte with its flag bits. What remains is a plain offset that stays positive
    // as a signed number.
    L1Table[i] = e & 0x00FFFFFFFFFFFFFFull;
  }
  // Writers give every L2 table a cluster of its own. Tables named twice (or overlapping)
  // would let a small hostile file declare terabytes of used clusters.
  std::vector<std::uint64_t> tables;
  for (const std::uint64_t t : L1Table)
    if (t != 0) tables.push_back(t);
  // After sorting, comparing neighbours is enough to find any overlap. With 64 KiB clusters,
  // tables at 0x40000 and 0x48000 are only 0x8000 apart and are refused, and a table named twice
  // gives a distance of 0.
  std::sort(tables.begin(), tables.end());
  for (std::size_t i = 1; i < tables.size(); ++i)
    if (tables[i] - tables[i - 1] < static_cast<std::uint64_t>(DiskClusterSizeB))
      return Refuse("Invalid L1 table : L2 tables overlap", ErrorDesc);
  return true;
}

// As stored (a relative name from this image's folder), then the bare name beside the image.
std::vector<std::string> TReadVirtualDisk_QCOW2::ParentFileNameCandidates() const {
  return CandidatesFromParentName(ParentFileName);
}

// Attaches the backing image. ReadSectors_x64 casts Parent to this class, so a parent of another
// type must not get past ParentToAttach.
bool TReadVirtualDisk_QCOW2::SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) {
  auto* parent = ParentToAttach<TReadVirtualDisk_QCOW2>(AParent, ErrorDesc);
  if (!parent) return false;
  // The IDs are compared only when all three are known, because images made without an identity
  // record carry none. Their parent is then accepted on size alone.
  if (!IsNullGUID(DiskID) && !IsNullGUID(ParentDiskID) && !IsNullGUID(parent->DiskID) &&
      parent->DiskID != ParentDiskID) {
    ErrorDesc = "Parent disk ID is other than wanted";
    return false;
  }
  // The child passes its own sector numbers to the parent unchanged, so both must cover the same
  // range.
  if (parent->TotalSize_x64() != TotalSize_x64()) {
    ErrorDesc = "Size of parent disk is other than wanted";
    return false;
  }
  Parent = AParent;
  return true;
}

// Finds where a cluster of the image lies and what kind it is, without reading its data. An absent
// table or entry is a normal answer, while an offset outside the file or a misaligned one is an
// error. It may replace the cached L2 table.
bool TReadVirtualDisk_QCOW2::LookupCluster(std::int64_t DiskCluster, TClusterState& State, std::string& ErrorDesc) {
  State = TClusterState{};
  const std::int64_t l1Index = DiskCluster / L2EntriesInCluster;
  if (DiskCluster < 0) {
    ErrorDesc = "L1 index < 0";
    return false;
  }
  if (l1Index >= static_cast<std::int64_t>(L1Table.size())) {
    ErrorDesc = "L1 index out of range";
    return false;
  }
  const std::uint64_t l2Offset = L1Table[static_cast<std::size_t>(l1Index)];
  if (l2Offset == 0) {
    // The whole table is missing, not just one entry. GetSectorsUsage_x64 uses this to skip
    // everything the table would cover in one step.
    State.TableAbsent = true;
    return true;
  }
  if (l1Index != CurrL1Index) {
    // The cluster size is subtracted from the file size rather than added to the offset. For a
    // file shorter than one cluster the result is negative, so such an offset is refused as well.
    if (static_cast<std::int64_t>(l2Offset) > FileSize_x64 - DiskClusterSizeB) {
      ErrorDesc = "Invalid L2 table offset";
      return false;
    }
    // The table's cluster lies in the file, so the file bounds what the cache takes.
    std::vector<std::uint8_t>& raw = DiskClusterBuff;
    if (raw.size() < static_cast<std::size_t>(DiskClusterSizeB)) raw.resize(static_cast<std::size_t>(DiskClusterSizeB));
    CurrL2Table.resize(static_cast<std::size_t>(L2EntriesInCluster));
    // The bytes go to DiskClusterBuff first. If the read fails, CurrL2Table keeps its old contents
    // and CurrL1Index still names them correctly.
    if (!DiskStream.Read(raw.data(), static_cast<std::size_t>(DiskClusterSizeB), static_cast<std::int64_t>(l2Offset),
                         ErrorDesc))
      return false;
    for (std::int32_t i = 0; i < L2EntriesInCluster; ++i) CurrL2Table[static_cast<std::size_t>(i)] = GetBE64(&raw[i * 8]);
    CurrL1Index = l1Index;
  }
  const std::uint64_t entry = CurrL2Table[static_cast<std::size_t>(DiskCluster % L2EntriesInCluster)];
  // An empty entry returns State as it was reset at the top, without TableAbsent, so the answer
  // holds for this one cluster.
  if (entry == 0) return true;
  if (entry & QCOW2OflagCompressed) {
    // The field holds the number of sectors less one. With 64 KiB clusters a field of 2 means 3
    // sectors, so up to 1536 bytes are read, or 1000 if the file ends 1000 bytes after the offset.
    const std::int64_t sectors = static_cast<std::int64_t>((entry >> CompressedSizeShift) & CompressedSizeMask) + 1;
    State.Offset = static_cast<std::int64_t>(entry & CompressedOffsetMask_ux64);
    // Other writers end the file right after the compressed data, inside its last sector.
    if (State.Offset >= FileSize_x64) {
      ErrorDesc = "Invalid cluster offset";
      return false;
    }
    State.Size = std::min<std::int64_t>(sectors * QCOW2SectorSize, FileSize_x64 - State.Offset);
    State.Kind = TClusterKind::compressed;
    return true;
  }
  // A standard entry with bit 0 set reads as zeros whatever its offset.
  if (entry & QCOW2OflagZero) {
    State.Kind = TClusterKind::zero;
    return true;
  }
  if (entry & 0x1FF) {
    ErrorDesc = "Invalid L2 entry";
    return false;
  }
  // The low bits were found clear just above, so this only takes off the flags in the top byte.
  State.Offset = static_cast<std::int64_t>(entry & 0x00FFFFFFFFFFFFFFull);
  if (State.Offset > FileSize_x64 - DiskClusterSizeB) {
    ErrorDesc = "Invalid cluster offset";
    return false;
  }
  State.Kind = TClusterKind::normal;
  return true;
}

// Inflates one cluster into CurrDiskCluster and remembers its number, so consecutive small reads
// from the same cluster inflate it once.
bool TReadVirtualDisk_QCOW2::LoadCompressedCluster(TVirtualDiskThreadVars& VDThreadVars, std::int64_t DiskCluster,
                                                   const TClusterState& State, std::string& ErrorDesc) {
  if (DiskCluster == CurrDiskClusterIndex_x64) return true;
  // The old cluster is forgotten before its buffer is touched. If the read or the inflating fails,
  // the half-filled buffer cannot be taken for a valid one later.
  CurrDiskClusterIndex_x64 = -1;
  if (Crypted) {
    ErrorDesc = "Decompression fail";
    return false;
  }
  if (DiskClusterBuff.size() < static_cast<std::size_t>(State.Size)) DiskClusterBuff.resize(static_cast<std::size_t>(State.Size));
  CurrDiskCluster.resize(static_cast<std::size_t>(DiskClusterSizeB));
  if (!DiskStream.Read(DiskClusterBuff.data(), static_cast<std::size_t>(State.Size), State.Offset, ErrorDesc))
    return false;
  std::size_t out = 0;
  bool ended = false;
  std::string err;
  // Success is judged by the output: it must fill exactly one cluster. The input length may reach
  // past the end of the stream, because it is rounded to whole sectors.
  if (!VDThreadVars.GetZlibStreams().Decompress(QCOW2InflateWindowBits, DiskClusterBuff.data(),
                                                static_cast<std::size_t>(State.Size), CurrDiskCluster.data(),
                                                CurrDiskCluster.size(), out, ended, err) ||
      out != CurrDiskCluster.size()) {
    ErrorDesc = "Decompression fail";
    return false;
  }
  CurrDiskClusterIndex_x64 = DiskCluster;
  return true;
}

// Reads any run of sectors by cutting it at the image's cluster borders. Both flags start true and
// are only ever lowered, so IsUnused survives only if no part is allocated in this image or its
// parents, and IsZeroed only if no part is stored as data.
bool TReadVirtualDisk_QCOW2::ReadSectors_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64,
                                             std::int64_t Count, std::uint8_t* PBuffer, bool& IsUnused,
                                             bool& IsZeroed, std::string& ErrorDesc) {
  IsUnused = true;
  IsZeroed = true;
  if (!CacheValidForRead) ClearCache();
  std::int64_t s = SectorIndex_x64;
  const std::int64_t end = SectorIndex_x64 + Count;
  while (s < end) {
    // Division rounds toward zero, so sector -1 would land in cluster 0. Passing -1 instead lets
    // LookupCluster refuse it.
    const std::int64_t diskCluster = s < 0 ? -1 : s / SectorsPerDiskCluster;
    const std::int64_t inCluster = s - diskCluster * SectorsPerDiskCluster;
    // With 128 sectors to a cluster, a read of 64 sectors from sector 100 takes 28 sectors first
    // and 36 on the next pass.
    const std::int64_t run = std::min(end - s, SectorsPerDiskCluster - inCluster);
    const std::size_t bytes = static_cast<std::size_t>(run) * QCOW2SectorSize;
    TClusterState st;
    if (!LookupCluster(diskCluster, st, ErrorDesc)) return false;
    switch (st.Kind) {
      case TClusterKind::unallocated:
        if (Parent) {
          bool u = true, z = true;
          auto* parent = static_cast<TReadVirtualDisk_QCOW2*>(Parent);
          // The parent splits the run again by its own cluster size, so the two images may use
          // different ones. It goes on to its own parent in the same way.
          if (!parent->ReadSectors_x64(VDThreadVars, s, run, PBuffer, u, z, ErrorDesc)) return false;
          IsUnused = IsUnused && u;
          IsZeroed = IsZeroed && z;
        } else {
          std::memset(PBuffer, 0, bytes);
        }
        break;
      case TClusterKind::zero:
        std::memset(PBuffer, 0, bytes);
        // An explicit zero cluster is allocated and hides the parent's data, so it counts as used
        // although it reads as zeros. IsZeroed is left as it is.
        IsUnused = false;
        break;
      case TClusterKind::normal: {
        const std::int64_t at = st.Offset + inCluster * QCOW2SectorSize;
        if (!DiskStream.Read(PBuffer, bytes, at, ErrorDesc)) return false;
        // A cipher failure comes back as the error text: any thread may be reading.
        if (Crypted) try {
          // The cipher object is obtained through the calling thread's variables and not used from
          // DiskCrypto directly.
          TDiskCrypto* crypto = VDThreadVars.GetDiskCryptoCopy(VDThreadVarsObjectID, *DiskCrypto);
          if (!crypto) {
            ErrorDesc = "Decryption fail";
            return false;
          }
          // Decrypts in place, numbering sectors by the method in use. For sector 3 of a cluster
          // stored at offset 0x50000, LUKS starts at 640 + 3 = 643, while the legacy method uses
          // the disk sector s.
          crypto->DecryptBlock(PBuffer, PBuffer, static_cast<std::uint32_t>(bytes), QCOW2SectorSize,
                               CryptoIVUsePhysicalSector ? at / QCOW2SectorSize : s);
        } catch (const std::exception& e) {
          ErrorDesc = ExceptionText(e);
          return false;
        }
        // Data clusters are not scanned for zeros, so a stored cluster full of zeros still reports
        // IsZeroed as false.
        IsUnused = IsZeroed = false;
        break;
      }
      case TClusterKind::compressed:
        if (!LoadCompressedCluster(VDThreadVars, diskCluster, st, ErrorDesc)) return false;
        std::memcpy(PBuffer, CurrDiskCluster.data() + inCluster * QCOW2SectorSize, bytes);
        IsUnused = IsZeroed = false;
        break;
    }
    s += run;
    PBuffer += bytes;
  }
  return true;
}

// Reads one cluster of the caller's size, which may cover several clusters of the image or only
// part of one. A child image is refused until its parent is attached, since its unallocated
// clusters would otherwise read as zeros.
bool TReadVirtualDisk_QCOW2::ReadCluster_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                                             std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                                             std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (IsDifferential() && !Parent) {
    ErrorDesc = "Disk parent is not specified";
    return false;
  }
  // This is also where an image opened with a wrong password stops: its stream is open, but it has
  // no cipher.
  if (!DiskStream.IsOpen() || (Crypted && !DiskCrypto)) {
    ErrorDesc = "Disk is not open";
    return false;
  }
  const std::int64_t first = ClusterIndex_x64 * SectorsPerCluster;
  // Sectors from the start of this cluster to the disk end. On a disk of 1000 sectors read in
  // clusters of 128, cluster 7 starts at sector 896 and has 104 left, so only those are read and
  // the tail is cleared.
  const std::int64_t inDisk = TotalSize_x64() / QCOW2SectorSize - first;
  if (ClusterIndex_x64 < 0 || inDisk >= SectorsPerCluster || inDisk <= 0)
    return ReadSectors_x64(VDThreadVars, first, SectorsPerCluster, PBuffer, IsUnused, IsZeroed, ErrorDesc);
  // The disk's last, partial cluster: what lies past the end reads as unused zeros.
  const std::size_t bytes = static_cast<std::size_t>(inDisk) * QCOW2SectorSize;
  std::memset(PBuffer + bytes, 0, static_cast<std::size_t>(ClusterSizeB) - bytes);
  return ReadSectors_x64(VDThreadVars, first, inDisk, PBuffer, IsUnused, IsZeroed, ErrorDesc);
}

// Reads a single sector by the same path as a cluster read, so the flags mean the same here.
bool TReadVirtualDisk_QCOW2::ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64,
                                            std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                                            std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!DiskStream.IsOpen() || (Crypted && !DiskCrypto)) {
    ErrorDesc = "Disk is not open";
    return false;
  }
  return ReadSectors_x64(VDThreadVars, SectorIndex_x64, 1, PBuffer, IsUnused, IsZeroed, ErrorDesc);
}

// Tells how many sectors from SectorIndex_x64 on share one state, so a scan can move in large
// steps. No cluster data is read and no cipher is needed, only the tables.
bool TReadVirtualDisk_QCOW2::GetSectorsUsage_x64(std::int64_t SectorIndex_x64, std::int64_t MaxSectors,
                                                 std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                                                 std::string& ErrorDesc) {
  ErrorDesc.clear();
  RunSectors = 1;
  if (!DiskStream.IsOpen()) {
    ErrorDesc = "Disk is not open";
    return false;
  }
  const std::int64_t diskCluster = SectorIndex_x64 < 0 ? -1 : SectorIndex_x64 / SectorsPerDiskCluster;
  TClusterState st;
  if (!LookupCluster(diskCluster, st, ErrorDesc)) return false;
  const std::int64_t tableSectors = std::int64_t{L2EntriesInCluster} * SectorsPerDiskCluster;
  // A missing L2 table answers for everything it would map. With 64 KiB clusters that is 8192 *
  // 128 = 1048576 sectors, or 512 MiB, in one call. Otherwise the run ends with the current
  // cluster.
  const std::int64_t run = st.TableAbsent ? tableSectors - SectorIndex_x64 % tableSectors
                                          : SectorsPerDiskCluster - SectorIndex_x64 % SectorsPerDiskCluster;
  // At least one sector is reported even for a MaxSectors of zero, so a loop that advances by the
  // run always moves forward.
  RunSectors = std::max<std::int64_t>(1, std::min(run, MaxSectors));
  switch (st.Kind) {
    case TClusterKind::unallocated:
      // The parent receives this image's run as its limit, so it can shorten the run but not carry
      // it past the point where this image's own state may change.
      if (Parent) return Parent->GetSectorsUsage_x64(SectorIndex_x64, RunSectors, RunSectors, IsUnused, IsZeroed, ErrorDesc);
      IsUnused = IsZeroed = true;
      return true;
    case TClusterKind::zero:
      IsUnused = false;
      IsZeroed = true;
      return true;
    // Normal and compressed clusters are both reported as data without looking at their content.
    default:
      IsUnused = IsZeroed = false;
      return true;
  }
}
