/*
 * Works out what each restored disk will look like and cost, and moves format and encryption
 * choices between the wizard's controls and the settings records. InitOriginalDiskFormats first
 * gives each selected disk the provisioning it had in the VM. EffectiveDiskFormat relies on that
 * value to resolve the original format, EstimatedDiskUsage builds on its answer, and
 * ProvisioningNote adds the estimates up per datastore. On the conversion side,
 * GetConversionFormat and GetEncryptionSettings read the controls, while ShowEncryptionSettings
 * fills them again. The two constant tables at the top are indexed by button and list position, so
 * their order matters.
 */
#include "wizards/model/RestoreOptions.h"

#include <exception>
#include <map>

#include "engine/BackupDiskMatch.h"
#include "engine/RestoreVM.h"
#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "foundation/TextUtils.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "vsphere/data/DataObject.h"
#include "vsphere/data/VMDisks.h"
#include "wizards/model/RestoreSummary.h"

namespace {

// A row's position is its button number and is also stored as DlgFormatID. ConversionFormatCaption
// in the summary keeps its own list in the same order, and the summary's constants 2, 10 and 11
// point at the compressed and encrypted rows. Moving or inserting a row means changing those too.
const TConversionFormatInfo kFormats[kConversionFormatCount] = {
    {"rbVMDKSingle", "VMDK - compact, single file", bffVMDK, false, false, -1,
     "Growable virtual disk contained in a single virtual disk file.\r\nThis is the default type for hosted disk."},
    {"rbVMDKMulti", "VMDK - compact, splitted to files < 2GB", bffVMDK, true, false, -1,
     "Growable virtual disk split into 2GB extents (s sequence).\r\nThese files can to 2GB, then continue growing in a "
     "new extent.\r\nThis type works on older file systems."},
    {"rbVMDKCompressed", "VMDK - compressed single file (OVF compatible)", bffVMDK, false, false,
     rpVirtDiskCompression,
     "Monolithic sparse format compressed for streaming.\r\nStream optimized format does not support random writes."},
    {"rbVMDKPrealloc", "VMDK - preallocated", bffVMDK, false, true, -1,
     "Preallocated virtual disk contained in a single virtual disk file.\r\nThis takes time to create and occupies a "
     "lot of space,\r\nbut might perform better than sparse (compact)."},
    {"rbVMDKPreallocMulti", "VMDK - preallocated, splitted to files < 2GB", bffVMDK, true, true, -1,
     "Preallocated virtual disk split into 2GB extents (f sequence).\r\nThese files start at 2GB, so they take a while "
     "to create,\r\nbut available space can grow in 2GB increments."},
    {"rbVMDK_ESX", "VMDK - compact, ESXi file format", bffVMDK_ESX, false, false, -1,
     "Growable virtual disk that consumes only as much space\r\nas needed, compatible with ESX 3 or later.\r\nAlso "
     "known as thin disk."},
    {"rbVMDKPrealloc_ESX", "VMDK - preallocated, ESXi file format", bffVMDK_ESX, false, true, -1,
     "Preallocated virtual disk compatible with ESX 3 and later.\r\nAlso known as thick disk."},
    {"rbVHD", "VHD - compact, single file", bffVHD, false, false, -1,
     "Compact, also known as \"dynamic\", \"dynamically expandable\",\r\nand \"sparse\", the VHD image file uses only "
     "as much space\r\non the storage as needed to store the actual data\r\nthe virtual disk currently contains."},
    {"rbVHDPrealloc", "VHD - preallocated, single file", bffVHD, false, true, -1,
     "The VHD image file is preallocated on the storage\r\nfor the maximum size requested."},
    {"rbQCOW2Single", "QCOW2 - compact, single file", bffQCOW2, false, false, -1,
     "Growable virtual disk contained in a single virtual disk file."},
    {"rbQCOW2Compressed", "QCOW2 - compressed single file", bffQCOW2, false, false, rpVirtDiskCompression,
     "Growable virtual disk contained in a single virtual disk file.\r\nEach cluster is independently compressed."},
    {"rbQCOW2Encrypted", "QCOW2 - compact, encrypted single file", bffQCOW2, false, false, rpVirtDiskEncryption,
     "Growable virtual disk contained in a single virtual disk file.\r\nEach sector within each cluster is "
     "independently encrypted using AES."},
    {"rbRAW", "IMG - raw, sector-by-sector binary dump", bffRAW, false, false, -1, ""},
};

// The position here is the CipherItem the page holds. GetEncryptionSettings copies the texts of
// the chosen row into the settings, and ShowEncryptionSettings finds the row again by comparing
// both texts, so two rows must not share the same pair.
const TQCOW2CipherRow kCiphers[kQCOW2CipherCount] = {
    {"aes256-xts-plain64", "sha512"},      {"aes128-xts-plain64", "sha512"},
    {"aes256-cbc-essiv:sha256", "sha512"}, {"aes128-cbc-essiv:sha256", "sha512"},
    {"", ""},
};

}  // namespace

// An index outside the table yields the cfbRAW row, so the returned reference is valid for any
// button number, including -1 for none checked.
const TConversionFormatInfo& ConversionFormatInfo(int AButton) {
  return kFormats[AButton >= 0 && AButton < kConversionFormatCount ? AButton : cfbRAW];
}

// An index outside the table yields the last row.
const TQCOW2CipherRow& QCOW2CipherRow(int AItem) {
  return kCiphers[AItem >= 0 && AItem < kQCOW2CipherCount ? AItem : kQCOW2CipherCount - 1];
}

// The original format is resolved before the datastore checks, so the fallbacks apply to it as
// well. For example, rdfOriginal for a disk that was thin, on a datastore without thin support,
// becomes rdfThin and then rdfThickLazy.
TRestoreDiskFormat EffectiveDiskFormat(const TRestoreDiskInfo& D, TRestoreDiskFormat AFormat) {
  TRestoreDiskFormat f = AFormat;
  if (f == rdfOriginal) f = D.OriginalDiskFormat;
  // The disk's own original format may itself still be rdfOriginal, which says nothing concrete;
  // thick lazy then stands in, so the result is never rdfOriginal.
  if (f == rdfOriginal) f = rdfThickLazy;
  if (f == rdfThin && !D.DestStorage.ThinProvSupported) f = rdfThickLazy;
  if (f == rdfThickEager && !D.DestStorage.EagerlyScrubSupported) f = rdfThickLazy;
  return f;
}

// The estimate follows the effective format, not the requested one: a thin request that falls back
// to thick costs the full size. With 20 GB used on a 100 GB disk, thin gives 20 GB and both thick
// formats give 100 GB.
std::int64_t EstimatedDiskUsage(const TRestoreDiskInfo& D, TRestoreDiskFormat AFormat) {
  if (EffectiveDiskFormat(D, AFormat) == rdfThin) return D.UsedBytes_x64 < 0 ? -1 : D.UsedBytes_x64;
  // The full size comes from the first reader of the disk, so it is unknown until readers have
  // been attached.
  if (D.Disk.empty() || !D.Disk.front()) return -1;
  return D.Disk.front()->TotalSize_x64();
}

std::int64_t EstimatedDiskUsage(const TRestoreDiskInfo& D) { return EstimatedDiskUsage(D, D.DestFormat); }

std::int64_t AddUsage(std::int64_t A, std::int64_t B) { return A < 0 || B < 0 ? -1 : AddSaturated(A, B); }

// With no current disk there is no datastore to judge by, and every button stays enabled. The
// original format is enabled only if the datastore offers what the VM's disk had.
bool DiskFormatEnabled(const TRestoreWizardState& S, TRestoreDiskFormat AFormat) {
  if (!S.DiskPageInRange()) return true;
  const TRestoreDiskInfo& d = S.Selection.Disks[S.DiskPage];
  switch (AFormat) {
    case rdfOriginal:
      if (d.OriginalDiskFormat == rdfThickEager) return d.DestStorage.EagerlyScrubSupported;
      if (d.OriginalDiskFormat == rdfThin) return d.DestStorage.ThinProvSupported;
      return true;
    case rdfThin: return d.DestStorage.ThinProvSupported;
    case rdfThickEager: return d.DestStorage.EagerlyScrubSupported;
    default: return true;
  }
}

// The sum covers the current disk and the earlier ones on the same datastore; disks on later pages
// are not counted. With 30 GB for the current disk and 10 GB and 5 GB for two before it, the note
// says 45 GB.
std::string ProvisioningNote(const TRestoreWizardState& S) {
  if (S.DiskFormat < rdfOriginal || S.DiskFormat > rdfThin) return "";
  std::string note = "\\b1\\u1Note:\\u0\\b0\r\nFor \\b1" + RestoreDiskFormatCaption(S.DiskFormat) +
                     "\\b0 disk format estimated used size in datastore ";
  if (!S.DiskPageInRange()) return note + "\\b1\\c1is unknown\\c0\\b0.";
  const TRestoreDiskInfo& d = S.Selection.Disks[S.DiskPage];
  // The current disk is measured in the format checked on the page, while the earlier disks below
  // use the DestFormat already stored for them.
  std::int64_t sum = EstimatedDiskUsage(d, static_cast<TRestoreDiskFormat>(S.DiskFormat));
  for (int j = S.DiskPage - 1; j >= 0; --j) {
    const TRestoreDiskInfo& e = S.Selection.Disks[j];
    if (SameTextAscii(e.DestStorage.DSName, d.DestStorage.DSName)) sum = AddUsage(sum, EstimatedDiskUsage(e));
  }
  // One disk of unknown size makes the whole sum -1, so no partial figure is shown.
  if (sum < 0) return note + "\\b1\\c1is unknown\\c0\\b0.";
  note += "will be \\b1" + FormatByteSizeDec(sum, 2) + "\\b0";
  if (d.DestStorage.FreeSize_x64 > 0) {
    // Free size is above zero and the sum is not negative here, so neither the subtraction nor the
    // negation below can overflow. 40 GB free and a sum of 45 GB show as -5 GB.
    const std::int64_t after = d.DestStorage.FreeSize_x64 - sum;
    note += ", free size after restore will be \\b1" +
            (after < 0 ? "\\c1-" + FormatByteSizeDec(-after, 2) + "\\c0" : FormatByteSizeDec(after, 2)) + "\\b0";
  }
  return note + ".";
}

// Only the format fields of A are written; its compression and encryption stay as they were. On
// failure the fields are reset, with DlgFormatID at -1, so an earlier choice does not linger.
bool GetConversionFormat(const TRestoreWizardState& S, TDiskConversionSettings& A, std::string& ErrorDesc) {
  ErrorDesc.clear();
  A.DlgFormatID = S.FormatButton >= 0 && S.FormatButton < kConversionFormatCount ? S.FormatButton : -1;
  if (A.DlgFormatID < 0) {
    A.DiskFileFormat = bffUnknown;
    A.LimitFileSizeTo2GB = A.Preallocated = false;
    ErrorDesc = "File format not specified";
    return false;
  }
  const TConversionFormatInfo& f = kFormats[A.DlgFormatID];
  A.DiskFileFormat = f.DiskFileFormat;
  A.LimitFileSizeTo2GB = f.LimitTo2GB;
  A.Preallocated = f.Preallocated;
  return true;
}

// E is written only on success. The password checks come first and apply to every format; the
// cipher is looked at only for encrypted QCOW2.
bool GetEncryptionSettings(const TRestoreWizardState& S, TDiskEncryption& E, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (S.PassA.empty()) {
    ErrorDesc = "Password is undefined.";
    return false;
  }
  if (S.PassA != S.PassB) {
    ErrorDesc = "Password is different than password confirmation.";
    return false;
  }
  if (S.FormatButton == cfbQCOW2Encrypted) {
    // This is the one refusal that leaves ErrorDesc empty, so a caller cannot take an empty text
    // as success.
    if (!S.EncryptionPanelVisible) return false;
    if (S.CipherItem < 0 || S.CipherItem >= kQCOW2CipherCount) {
      ErrorDesc = "Encryption algorithm is not selected.";
      return false;
    }
    E = {S.PassA, kCiphers[S.CipherItem].Cipher, kCiphers[S.CipherItem].Hash};
    return true;
  }
  // Other formats take no cipher from the page, only the password.
  E = {S.PassA, "", ""};
  return true;
}

// Both password boxes get the same text, so the confirmation check in GetEncryptionSettings passes
// unless the user edits one. CipherItem stays -1 when no row matches, which that method reports as
// no algorithm selected.
void ShowEncryptionSettings(TRestoreWizardState& S, const TDiskEncryption& E, int AButton) {
  S.PassA = S.PassB = E.Password;
  S.EncryptionPanelVisible = AButton == cfbQCOW2Encrypted;
  S.CipherItem = -1;
  if (!S.EncryptionPanelVisible) return;
  for (int i = 0; i < kQCOW2CipherCount; ++i) {
    const TQCOW2CipherRow& r = kCiphers[i];
    const bool rowHasAny = r.Cipher[0] || r.Hash[0];
    // A row with neither cipher nor hash would also match settings that were never filled in, so
    // it is chosen only when a password is present.
    if (SameTextAscii(r.Cipher, E.Cipher) && SameTextAscii(r.Hash, E.Hash) && (rowHasAny || !E.Password.empty())) {
      S.CipherItem = i;
      return;
    }
  }
}

std::vector<std::size_t> ConfigDisksOf(const TRestoreDisksArray& ADisks, const TVMDisksInfo& AListed,
                                       std::uint64_t& ASteps) {
  // The comparator counts its own calls through the captured reference, so ASteps must outlive the
  // map.
  const auto less = [&ASteps](const TDiskMatchKey& A, const TDiskMatchKey& B) {
    ++ASteps;
    return CompareDiskMatchKeys(A, B) < 0;
  };
  // Both lists come from one info file and may be long: each selected disk is looked up, not
  // compared with every listed one (20,000 of each took 5 s).
  std::map<TDiskMatchKey, std::size_t, decltype(less)> first(less);
  // emplace leaves an existing key alone, so among listed disks with equal keys the lowest index
  // wins.
  for (std::size_t i = 0; i < AListed.size(); ++i) first.emplace(DiskMatchKey(AListed[i]), i);
  std::vector<std::size_t> found;
  found.reserve(ADisks.size());
  for (const TRestoreDiskInfo& d : ADisks) {
    const auto it = first.find(DiskMatchKey(d.BackupInfo));
    found.push_back(it == first.end() ? kNoConfigDisk : it->second);
  }
  return found;
}

// Any failure to read the stored configuration ends in an empty list. Every lookup then misses and
// each disk gets thick lazy, so callers need no error path.
void InitOriginalDiskFormats(TRestoreWizardState& S) {
  TVMDisksInfo listed;
  const TRestoreBackupInfo* b = S.Selection.Backup;
  try {
    TDataObject config;
    std::string error;
    if (b && !b->BackupDetails.SnapshotVMConfigXML.empty() &&
        VMConfigInfoFromXML(b->BackupDetails.SnapshotVMConfigXML, config) && !GetVMDisksInfo(&config, listed, error))
      listed.clear();
  } catch (const std::exception&) {
    // An exception may come after some disks were already added; a partly filled list is dropped
    // rather than matched.
    listed.clear();
  }
  std::uint64_t steps = 0;
  const std::vector<std::size_t> found = ConfigDisksOf(S.Selection.Disks, listed, steps);
  for (std::size_t i = 0; i < found.size(); ++i) {
    TRestoreDiskInfo& d = S.Selection.Disks[i];
    d.OriginalDiskFormat = rdfThickLazy;
    if (found[i] == kNoConfigDisk) continue;
    const TVMDiskInfo& v = listed[found[i]];
    // Thin is tested first, so a disk flagged both thin and eagerly scrubbed counts as thin.
    d.OriginalDiskFormat = v.ThinProvisioned ? rdfThin : v.EagerlyScrub ? rdfThickEager : rdfThickLazy;
  }
}
