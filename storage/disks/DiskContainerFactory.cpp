/*
 * Turns a format and a set of parameters into a writer object whose disk has just been created.
 * VMDKKindOf is asked first and settles the whole VMDK family in one branch; the remaining formats
 * go through a switch, one writer class each. A parent file name changes the outcome: preallocated
 * formats fall back to their growing form, and raw is refused.
 */
#include "storage/disks/DiskContainerFactory.h"

#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/Disk_RAW.h"
#include "storage/disks/Disk_VHD.h"

std::string DiskFileFormatName(TDiskFileFormat Format) {
  switch (Format) {
    case dfmVMDK_Growable: return "dfmVMDK_Growable";
    case dfmVMDK_GrowableSplit: return "dfmVMDK_GrowableSplit";
    case dfmVMDK_Compressed: return "dfmVMDK_Compressed";
    case dfmVMDK_StreamOptimized: return "dfmVMDK_StreamOptimized";
    case dfmVMDK_Growable_ESX: return "dfmVMDK_Growable_ESX";
    case dfmVMDK_Prealloc: return "dfmVMDK_Prealloc";
    case dfmVMDK_PreallocSplit: return "dfmVMDK_PreallocSplit";
    case dfmVMDK_Prealloc_ESX: return "dfmVMDK_Prealloc_ESX";
    case dfmQCOW2: return "dfmQCOW2";
    case dfmVHD_Growable: return "dfmVHD_Growable";
    case dfmVHD_Prealloc: return "dfmVHD_Prealloc";
    case dfmRAW: return "dfmRAW";
  }
  // Reached only by a value outside the enumeration, as the switch has no default.
  return "Unknown";
}

TVMDKKind VMDKKindOf(TDiskFileFormat AFormat, bool AWithParent) {
  switch (AFormat) {
    case dfmVMDK_Growable: return vmdk_monolithicSparse;
    case dfmVMDK_GrowableSplit: return vmdk_2GbMaxExtentSparse;
    case dfmVMDK_Compressed: return vmdk_SparseCompressed;
    case dfmVMDK_StreamOptimized: return vmdk_streamOptimized;
    case dfmVMDK_Growable_ESX: return vmdk_vmfsSparse;
    // The preallocated kinds depend on the parent: dfmVMDK_Prealloc is vmdk_monolithicFlat alone,
    // but vmdk_monolithicSparse as a child. The two cases below follow the same pattern.
    case dfmVMDK_Prealloc: return AWithParent ? vmdk_monolithicSparse : vmdk_monolithicFlat;
    case dfmVMDK_PreallocSplit: return AWithParent ? vmdk_2GbMaxExtentSparse : vmdk_2GbMaxExtentFlat;
    case dfmVMDK_Prealloc_ESX: return AWithParent ? vmdk_vmfsSparse : vmdk_vmfs;
    default: return vmdk_Invalid;
  }
}

std::unique_ptr<TVirtualDisk> CreateDiskContainer(const TDiskContainerParams& A, bool& ACreated,
                                                  std::string& ErrorDesc) {
  const TDiskFileFormat AFormat = A.Options.Format;
  // Set before anything else, so the paths that return null leave it false as well. A caller has
  // to check both: null means no writer exists, while a writer with ACreated false still needs its
  // files removed.
  ACreated = false;
  const bool withParent = !A.ParentFileName.empty();
  // The kind doubles as the test for the family: any format that maps to a valid kind is finished
  // here and never reaches the switch below.
  if (const TVMDKKind kind = VMDKKindOf(AFormat, withParent); kind != vmdk_Invalid) {
    const TDiskMetaDatas none;
    auto d = std::make_unique<TVirtualDisk_VMDK>();
    ACreated = d->CreateNewDisk_x64(A.FileName, A.DiskSizeB_x64, A.ClusterSizeB,
                                    A.MetaDatas ? *A.MetaDatas : none, kind, A.Options.CompressionLevel,
                                    A.ParentFileName, A.UsedAreas, withParent, ErrorDesc);
    return d;
  }
  switch (AFormat) {
    case dfmQCOW2: {
      auto d = std::make_unique<TVirtualDisk_QCOW2>();
      // QCOW2 takes the options whole, because compression and encryption are settings of this one
      // format; the VMDK branch needs only the level, its compressed forms being kinds of their
      // own.
      ACreated = d->CreateNewDisk_x64(A.FileName, A.DiskSizeB_x64, A.ClusterSizeB, withParent,
                                      A.Options, A.DiskID, A.TimeStamp, A.ParentFileName, A.ParentFileFormat,
                                      A.ParentDiskID, A.ParentTimeStamp, A.UsedAreas, ErrorDesc);
      return d;
    }
    case dfmVHD_Prealloc:
      if (!withParent) {
        auto d = std::make_unique<TVirtualDisk_VHDFlat>();
        ACreated = d->CreateNewDisk_x64(A.FileName, A.DiskSizeB_x64, A.ClusterSizeB, A.DiskID,
                                        A.TimeStamp, ErrorDesc);
        return d;
      }
      [[fallthrough]];  // a child is dynamic: a fixed disk has no parent
    case dfmVHD_Growable: {
      auto d = std::make_unique<TVirtualDisk_VHD>();
      ACreated = d->CreateNewDisk_x64(A.FileName, A.DiskSizeB_x64, A.ClusterSizeB, A.DiskID,
                                      A.TimeStamp, A.ParentFileName, A.ParentDiskID,
                                      A.ParentTimeStamp, A.UsedAreas, ErrorDesc);
      return d;
    }
    case dfmRAW: {
      // Refused before a writer is made, so no file is touched and there is nothing for the caller
      // to delete.
      if (withParent) {
        ErrorDesc = "IMG (raw, sector-by-sector binary dump) not supports differential disks";
        return nullptr;
      }
      auto d = std::make_unique<TVirtualDisk_RAW>();
      ACreated = d->CreateNewDisk_x64(A.FileName, A.DiskSizeB_x64, A.ClusterSizeB, ErrorDesc);
      return d;
    }
    default:
      ErrorDesc = "Unsupported disk format \"" + DiskFileFormatName(AFormat) + "\"";
      return nullptr;
  }
}
