/*
 * Turns a restore or conversion job into text that goes two ways at once: rows through the
 * caller's sink for the grid, and labelled entries into the run log. Both entry points build a
 * local TSettingsWriter, whose helpers keep the two outputs in step, and walk the configuration in
 * a fixed order, so the order of the calls is the order the user reads. Disk lists go to the grid
 * row by row while the same lines gather in a vector, which is logged as one block afterwards.
 */
#include "app/core/RestoreRunSettings.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/jobs/DiskChainPrep.h"
#include "foundation/ByteSize.h"
#include "foundation/FileUtils.h"
#include "foundation/TextUtils.h"
#include "storage/disks/DiskEncryptionDesc.h"

namespace {

TLocText Same(std::string AText) { return {AText, AText}; }

const char* YesNo(bool AValue) { return AValue ? "Yes" : "No"; }

// Writes the grid rows and run-log lines of one job, in the order they are called.
class TSettingsWriter {
 public:
  // Both arguments are kept as references, so the writer must not outlive the log or the sink; the
  // two entry points hold it as a local.
  TSettingsWriter(TLogFile& ALog, const TSettingsRowSink& AAddRow) : Log(ALog), AddRow(AAddRow) {}

  void Row(const std::string& AText) { AddRow(Same(AText)); }
  void Row(const std::string& ALabel, const std::string& AValue) { Row(ALabel + " : " + AValue); }
  void Separator() {
    AddRow(TLocText{});
    Log.AddLineSeparator();
  }
  // Grid row and AddString.
  void String(const std::string& ALabel, const std::string& AValue) {
    Row(ALabel, AValue);
    Log.AddString(ALabel, ALabel, AValue);
  }
  // A value that is itself a label: grid row and AddLocValue.
  void LocValue(const std::string& ALabel, const std::string& AValue) {
    Row(ALabel, AValue);
    Log.AddLocValue(ALabel, ALabel, AValue, AValue);
  }
  void Boolean(const std::string& ALabel, bool AValue) {
    Row(ALabel, YesNo(AValue));
    Log.AddBoolean(ALabel, ALabel, AValue);
  }
  // Writes to the log alone: callers add the matching rows themselves, one line to a row, while
  // the log takes the whole list under one label.
  void Strings(const std::string& ALabel, const std::vector<std::string>& ALines) {
    Log.AddStrings(ALabel, ALabel, ALines);
  }

  // Backup folder, time and type, then the stored VM; each part ends with a separator.
  void BackupRows(const TRestoreConfig& C) {
    String("Backup folder", C.BackupFolder);
    LocValue("Backup datetime", BackupDateTimeText(C.BackupDetails.BackupDateTime));
    LocValue("Backup type", BackupKindText(C.BackupDetails.BackupKind));
    Separator();
    const TVMInfo& vm = C.BackupDetails.VMInfo;
    // In the grid this heading gives the short labels their context. The log gets no heading, so
    // its entries carry the full label.
    Row("Virtual machine info");
    Row("Name", vm.VMName);
    Row("Path", vm.VMPath);
    Row("Guest name", vm.GuestName);
    Row("Description", vm.GuestDesc);
    Log.AddString("Virtual machine name", "Virtual machine name", vm.VMName);
    Log.AddString("Virtual machine path", "Virtual machine path", vm.VMPath);
    Log.AddString("Virtual machine guest name", "Virtual machine guest name", vm.GuestName);
    Log.AddString("Virtual machine description", "Virtual machine description", vm.GuestDesc);
    Separator();
  }

  static const char* BackupKindText(TBackupKind AKind) {
    switch (AKind) {
      case bckkFull: return "Full";
      case bckkDiff: return "Differential";
      case bckkIncr: return "Incremental";
      default: return "Unknown";
    }
  }

 private:
  TLogFile& Log;
  const TSettingsRowSink& AddRow;
};

// "[ds] vm/disk.vmdk (16.00 GB)": the stored disk and its capacity.
std::string StoredDiskText(const TRestoreDiskInfo& D) {
  // The capacity is held in kB, hence the factor: 16777216 kB * 1024 = 17179869184 bytes, shown as
  // 16.00 GB.
  return D.BackupInfo.RootDiskFileName + " (" + FormatByteSizeDec(D.BackupInfo.CapacitykB_x64 * 1024, 2) + ")";
}

// Ignores ASCII case, as the equality test in RestoreDatastores does. The two must agree, or names
// differing only in case might not end up side by side and std::unique would miss them.
bool LessText(const std::string& A, const std::string& B) {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

// The datastores a restore writes to: the VM's when one is made, and every disk's.
std::vector<std::string> RestoreDatastores(const TRestoreConfig& C) {
  std::vector<std::string> names;
  if (C.RestoreVMX && !C.VMStorage.DSName.empty()) names.push_back(C.VMStorage.DSName);
  for (const TRestoreDiskInfo& d : C.DiskInfo)
    if (!d.DestStorage.DSName.empty()) names.push_back(d.DestStorage.DSName);
  // std::unique drops only neighbouring duplicates, so the sort must come first. Being stable, it
  // keeps the first spelling collected in front, and that one survives: SSD1 for the VM, then ssd1
  // and nas for two disks, sort to nas, SSD1, ssd1 and end as nas, SSD1.
  std::stable_sort(names.begin(), names.end(), LessText);
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& A, const std::string& B) { return SameTextAscii(A, B); }),
              names.end());
  return names;
}

}  // namespace

std::string BackupDateTimeText(TDateTime ADateTime) {
  TDateTimeParts p;
  // Zero or a negative time counts as no time. The parts are read only after a successful decode.
  if (ADateTime.Ms() <= 0 || !ADateTime.TryDecode(p)) return "<unknown datetime>";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d / %02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
  return buf;
}

std::string ProvisioningText(TRestoreDiskFormat ADestFormat, TRestoreDiskFormat AOriginalFormat) {
  switch (ADestFormat) {
    case rdfThickLazy: return "Thick Provision Lazy Zeroed";
    case rdfThickEager: return "Thick Provision Eager Zeroed";
    case rdfThin: return "Thin Provision";
    // Keeping the original format leads on to the second switch, which names that format in
    // brackets; an unlisted destination value returns before reaching it.
    case rdfOriginal: break;
    default: return "Unknown";
  }
  switch (AOriginalFormat) {
    case rdfThickLazy: return "Original (Thick Provision Lazy Zeroed)";
    case rdfThickEager: return "Original (Thick Provision Eager Zeroed)";
    case rdfThin: return "Original (Thin Provision)";
    default: return "Original";
  }
}

std::string CompressionLevelName(std::int32_t ALevel) { return CompressionLevelText(ALevel).Orig; }

TConversionFormatDesc ConversionFormatDesc(const TDiskConversionSettings& S) {
  TConversionFormatDesc d;
  // Any level below 1 means uncompressed. Only the VMDK and QCOW2 cases look at this; for the
  // other formats the level does not change the description.
  const bool compressed = S.Compression >= 1;
  switch (S.DiskFileFormat) {
    case bffVMDK:
      d.Ext = ".vmdk";
      // Compression is tested first and wins: at level 5 neither Preallocated nor the 2 GB limit
      // shows in the description.
      if (compressed) {
        d.Description = "VMDK - compressed single file";
        d.Compressed = true;
      } else if (S.LimitFileSizeTo2GB) {
        d.Description = S.Preallocated ? "VMDK - preallocated, splitted to files < 2GB"
                                       : "VMDK - compact, splitted to files < 2GB";
      } else {
        d.Description = S.Preallocated ? "VMDK - preallocated" : "VMDK - compact, single file";
      }
      break;
    case bffVMDK_ESX:
      d.Ext = ".vmdk";
      d.Description = S.Preallocated ? "VMDK - preallocated, ESXi file format" : "VMDK - compact, ESXi file format";
      break;
    case bffVHD:
      d.Ext = ".vhd";
      d.Description = S.Preallocated ? "VHD - preallocated, single file" : "VHD - compact, single file";
      break;
    case bffQCOW2:
      d.Ext = ".qcow2";
      // With compression tested before the password, at most one of the two flags is set, so
      // WriteConversionSettings adds at most one detail line per disk.
      if (compressed) {
        d.Description = "QCOW2 - compressed single file";
        d.Compressed = true;
      } else if (!S.DiskEncryption.Password.empty()) {
        d.Description = "QCOW2 - compact, encrypted single file";
        d.Encrypted = true;
      } else {
        d.Description = "QCOW2 - compact, single file";
      }
      break;
    case bffRAW:
      d.Ext = ".img";
      d.Description = "IMG - raw, sector-by-sector binary dump";
      break;
    default:
      d.Ext = ".???";
      d.Description = "Unknown";
      break;
  }
  return d;
}

void WriteRestoreSettings(const TRestoreConfig& C, TLogFile& ALog, const TSettingsRowSink& AAddRow) {
  TSettingsWriter w(ALog, AAddRow);
  w.BackupRows(C);

  w.Row("Disks to restore:");
  std::vector<std::string> disks;
  for (const TRestoreDiskInfo& d : C.DiskInfo) {
    // The target name takes .vmdk in place of its own extension: web.vmdk in folder vm1 on ds1
    // reads "-> [ds1] vm1/web.vmdk", then the provisioning.
    const std::string target = "-> [" + d.DestStorage.DSName + "] " + d.DestFolder + "/" +
                               WithoutFileExt(d.DestName) + ".vmdk, " +
                               ProvisioningText(d.DestFormat, d.OriginalDiskFormat);
    for (const std::string& line : {StoredDiskText(d), target}) {
      w.Row(line);
      disks.push_back(line);
    }
  }
  w.Strings("Disks to restore", disks);
  w.Separator();

  w.String("vCenter or ESX(i) Addr", C.vCenterAddr);
  w.String("vCenter or ESX(i) User", C.vCenterUser);
  // The stars are a fixed string, so not even the password's length shows.
  w.Row("vCenter or ESX(i) Password", C.vCenterPass.empty() ? "<none>" : "*****");
  ALog.AddBoolean("vCenter or ESX(i) Password", "vCenter or ESX(i) Password", !C.vCenterPass.empty());
  w.Separator();

  w.String("Datacenter", C.VMStorage.DataCenterPathName);
  w.String("Host name", C.VMStorage.HostName);
  w.String("Resource pool", C.VMStorage.RPName);
  const std::vector<std::string> datastores = RestoreDatastores(C);
  w.Row("Datastores:");
  for (const std::string& ds : datastores) w.Row(ds);
  w.Strings("Datastores", datastores);
  w.Separator();

  w.Boolean("Create virtual machine", C.RestoreVMX);
  if (C.RestoreVMX) {
    w.String("Virtual Machine name", C.VMName);
    w.String("Virtual Machine folder", "[" + C.VMStorage.DSName + "] " + C.VMName);
  }
}

void WriteConversionSettings(const TRestoreConfig& C, TLogFile& ALog, const TSettingsRowSink& AAddRow) {
  TSettingsWriter w(ALog, AAddRow);
  if (!C.ConvertStandAloneDisk) w.BackupRows(C);

  w.Row("Disks for conversion:");
  std::vector<std::string> disks;
  const auto add = [&](const std::string& ALine) {
    w.Row(ALine);
    disks.push_back(ALine);
  };
  for (std::size_t i = 0; i < C.DiskInfo.size(); ++i) {
    const TRestoreDiskInfo& d = C.DiskInfo[i];
    // The gap goes between disks, so the first gets none; the empty string marks it in the list
    // kept for the log.
    if (i > 0) {
      w.Separator();
      disks.emplace_back();
    }
    const TDiskConversionSettings& s = d.ConversionSettings;
    const TConversionFormatDesc f = ConversionFormatDesc(s);
    add(StoredDiskText(d));
    add("-> " + IncludeTrailingPathDelimiter(d.DestFolder) + WithoutFileExt(d.DestName) + f.Ext);
    add("     " + f.Description);
    if (f.Compressed)
      add("     Compression : " + CompressionLevelName(s.Compression));
    else if (f.Encrypted)
      add("     Encryption : " + GetDiskEncryptionDesc(s.DiskFileFormat, s.DiskEncryption, false));
  }
  w.Strings("Disks for conversion", disks);
  w.Separator();

  w.Boolean("Create mountable diff. disk", C.CreateMountableEmptyDisk);
  // For a stand-alone disk the settings end here, just as its backup rows were left out at the
  // start.
  if (C.ConvertStandAloneDisk) return;
  w.Boolean("Copy VMX to output folder", C.RestoreVMX);
  w.Boolean("Create OVF in output folder", C.RestoreOVF);
  if (C.RestoreVMX || C.RestoreOVF) {
    w.Separator();
    w.String("Output Folder", C.OutputFolder);
  }
}
