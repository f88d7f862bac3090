/*
 * Maps each container format to its file extension, with all VMDK variants sharing one.
 */
#include "records/DiskFileFormat.h"

std::string DiskFileFormatExt(TDiskFileFormat Format) {
  switch (Format) {
    case dfmVMDK_Growable:
    case dfmVMDK_GrowableSplit:
    case dfmVMDK_Compressed:
    case dfmVMDK_StreamOptimized:
    case dfmVMDK_Growable_ESX:
    case dfmVMDK_Prealloc:
    case dfmVMDK_PreallocSplit:
    case dfmVMDK_Prealloc_ESX:
      return "vmdk";
    case dfmQCOW2:
      return "qcow2";
    case dfmVHD_Growable:
    case dfmVHD_Prealloc:
      return "vhd";
    case dfmRAW:
      return "img";
  }
  // Reached by values cast from outside the enumeration, since the switch has no default.
  return "";
}
