#pragma once
// QCOW2 image reader: versions 2 and 3, plain, compressed, legacy QCOW AES or LUKS1, with a
// parent reader for the backing file of a differencing image. One thread at a time: the
// reader caches one L2 table and one image cluster.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/crypto/DiskCrypto.h"
#include "storage/crypto/QCOW2DiskIDExtension.h"
#include "storage/disks/DiskFile.h"
#include "storage/disks/QCOW2_Types.h"
#include "storage/disks/ReadVirtualDisk.h"

class TReadVirtualDisk_QCOW2 : public TReadVirtualDisk {
 public:
  explicit TReadVirtualDisk_QCOW2(std::int32_t AClusterSizeB);
  ~TReadVirtualDisk_QCOW2() override;

  void Clear() override;
  void ClearCache() override;
  TOpenReadDiskResult OpenDisk_x64(const std::string& AFileName, const std::string& APassword,
                                   std::string& AParentFileName, std::string& ErrorDesc) override;
  bool SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) override;
  bool ReadCluster_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64, std::uint8_t* PBuffer,
                       bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc) override;
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64, std::uint8_t* PBuffer,
                      bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc) override;
  bool GetSectorsUsage_x64(std::int64_t SectorIndex_x64, std::int64_t MaxSectors, std::int64_t& RunSectors,
                           bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc) override;
  std::int64_t TotalSize_x64() override { return static_cast<std::int64_t>(HeaderV2.DiskSize_x64); }
  bool IsDifferential() override { return !ParentFileName.empty(); }
  std::string GetOVFFormat() override { return QCOW2OVFFormat; }
  std::string ClassName() const override { return "TReadVirtualDisk_QCOW2"; }
  std::vector<std::string> ParentFileNameCandidates() const override;

  // Sectors [SectorIndex_x64, +Count) through the chain; flags as for a cluster.
  bool ReadSectors_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64, std::int64_t Count,
                       std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc);

  // Set by a successful open when the password could not be checked (legacy AES without the
  // identity extension): the caller logs it.
  const std::string& OpenWarning() const { return FOpenWarning; }
  const TGUID& GetDiskID() const { return DiskID; }
  std::uint32_t GetDiskTimeStamp() const { return DiskTimeStamp; }
  const TGUID& GetParentDiskID() const { return ParentDiskID; }
  std::uint32_t GetParentTimeStamp() const { return ParentTimeStamp; }
  const std::string& GetParentFileFormat() const { return ParentFileFormat; }
  std::uint32_t GetCryptMethod() const { return HeaderV2.CryptMethod; }
  std::int32_t GetDiskClusterSizeB() const { return DiskClusterSizeB; }

 private:
  enum class TClusterKind { unallocated, normal, compressed, zero };
  struct TClusterState {
    TClusterKind Kind = TClusterKind::unallocated;
    std::int64_t Offset = -1;   // file offset of the data
    std::int64_t Size = 0;      // bytes to read (compressed)
    bool TableAbsent = false;   // the whole L2 table is unallocated
  };
  bool LookupCluster(std::int64_t DiskCluster, TClusterState& State, std::string& ErrorDesc);
  bool LoadCompressedCluster(TVirtualDiskThreadVars& VDThreadVars, std::int64_t DiskCluster, const TClusterState& State,
                             std::string& ErrorDesc);
  TOpenReadDiskResult Fail(const std::string& Text, std::string& ErrorDesc);

  // What the header extensions hand to the later steps of an open.
  struct THeaderExtensions {
    bool HaveIdentity = false;
    TQCOW2_DiskIDExtension Identity{};
    std::int64_t CryptoOffset = 0;
    std::int64_t CryptoLength = 0;
  };
  // The steps of OpenDisk_x64, in order; each false with the open's error text.
  bool ReadHeader(std::int64_t& APos, std::string& ErrorDesc);
  bool ReadGeometry(std::string& ErrorDesc);
  bool ReadHeaderExtensions(std::int64_t APos, THeaderExtensions& AExt, std::string& ErrorDesc);
  bool OpenCrypto(const std::string& AFileName, const std::string& APassword, const THeaderExtensions& AExt,
                  bool& APasswordWrong, std::string& ErrorDesc);
  bool OpenLegacyCrypto(const std::string& AFileName, const std::string& APassword, const THeaderExtensions& AExt,
                        bool& APasswordWrong, std::string& ErrorDesc);
  bool CheckIdentity(const THeaderExtensions& AExt, std::string& ErrorDesc);
  bool ReadParentFileName(std::string& ErrorDesc);
  bool ReadL1Table(std::string& ErrorDesc);

  TDiskFile DiskStream;
  TGUID DiskID;
  std::uint32_t DiskTimeStamp = 0;
  std::string ParentFileName;
  std::string ParentFileFormat;
  TGUID ParentDiskID;
  std::uint32_t ParentTimeStamp = 0;
  std::int64_t FileSize_x64 = 0;
  TQCOW2_Header_V2 HeaderV2;
  TQCOW2_Header_V3 HeaderV3;
  TQCOW2_Header_AdditionalFields HeaderAF;
  std::vector<TQCOW2_FeatureName> FeatureNames;
  std::vector<std::uint8_t> EncryptionHeader;
  std::unique_ptr<TDiskCrypto> DiskCrypto;
  bool CryptoIVUsePhysicalSector = false;
  bool Crypted = false;
  std::int32_t DiskClusterSizeB = 0;
  std::int32_t SectorsPerDiskCluster = 0;
  std::uint64_t CompressedOffsetMask_ux64 = 0;
  std::int32_t CompressedSizeShift = 0;
  std::uint64_t CompressedSizeMask = 0;
  std::uint32_t L1Entries = 0;
  std::int32_t L1EntriesInCluster = 0;
  std::int32_t L2EntriesInCluster = 0;
  std::vector<std::uint64_t> L1Table;  // host order, flag bits cleared
  std::int64_t CurrL1Index = -1;
  std::vector<std::uint64_t> CurrL2Table;  // host order
  std::int64_t CurrDiskClusterIndex_x64 = -1;  // compressed cluster held in CurrDiskCluster
  std::vector<std::uint8_t> CurrDiskCluster;
  std::vector<std::uint8_t> DiskClusterBuff;
  std::string FOpenWarning;
};
