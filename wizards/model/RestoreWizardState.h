#pragma once
// The restore and conversion wizard's pages as plain values: what each control holds, the
// facts earlier pages decided (the selection with its opened readers, the login's answers, the
// storage chosen) and where the per-disk pages stand. The form copies its controls in, asks
// RestoreFlow.h and RestoreOptions.h, and shows the answer. A default-made state is a new
// wizard's in restore mode.
#include <string>
#include <vector>

#include "records/RestoreTargets.h"
#include "wizards/model/RestoreGrid.h"

inline constexpr int kRestorePageCount = 12;
enum TRestorePage : int {
  rpFolder,
  rpBackup,
  rpESXLogin,
  rpResourcePool,
  rpToESXParams,
  rpESXDiskFormat,
  rpDestination,
  rpToFolderParams,
  rpVirtDiskFormat,
  rpVirtDiskCompression,
  rpVirtDiskEncryption,
  rpSummary,
};

// The 13 conversion format buttons of page 8, in their order (the index is DlgFormatID).
enum TConversionFormatButton : int {
  cfbVMDKSingle,
  cfbVMDKMulti,
  cfbVMDKCompressed,
  cfbVMDKPrealloc,
  cfbVMDKPreallocMulti,
  cfbVMDK_ESX,
  cfbVMDKPrealloc_ESX,
  cfbVHD,
  cfbVHDPrealloc,
  cfbQCOW2Single,
  cfbQCOW2Compressed,
  cfbQCOW2Encrypted,
  cfbRAW,
  kConversionFormatCount
};

struct TRestoreWizardState {
  bool RestoreToESX = true;
  bool ConvertStandAloneDisk = false;
  int Page = rpFolder;
  int DiskPage = 0;
  TRestoreSelection Selection;  // owns the reader chains

  // Page 0.
  std::string BackupsFolder;
  // Page 2 and what the login found.
  std::string Addr, User, Password;
  std::string Thumbprint;  // the certificate pin accepted for Addr; empty: none
  bool IsVirtualCenter = false;
  std::vector<std::string> InventoryVMNames;
  // Page 3: the storage of the chosen pool and datastore, when there is one.
  bool HasStorage = false;
  TRestoreStorage Storage;
  // Page 4.
  bool CreateVM = true;
  bool CreateVMEnabled = true;
  std::string VMName, DSFolderName;
  bool CopyVMNameToFolderName = true;
  bool DelNotRestDisks = true;
  bool DelProblematicDevices = false;
  // Page 5: the checked provisioning button (a TRestoreDiskFormat), -1 for none.
  int DiskFormat = -1;
  // Page 6 and 7.
  std::string ConversionFolder;
  bool CreateMountableDiff = true, RestoreVMX = true, RestoreOVF = true;
  // Page 8: the checked format button, -1 for none.
  int FormatButton = -1;
  std::string ConvertedDiskFileName;
  // Page 9.
  int Compression = 1;
  // Page 10: the combo's item, -1 for none.
  std::string PassA, PassB;
  int CipherItem = -1;
  bool EncryptionPanelVisible = false;

  int DiskCount() const { return static_cast<int>(Selection.Disks.size()); }
  bool DiskPageInRange() const { return DiskPage >= 0 && DiskPage < DiskCount(); }
};
