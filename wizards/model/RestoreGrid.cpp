/*
 * Turns a backup into rows for the wizard's details list and the ticked rows back into a
 * selection. Filling goes through the parent chain, the stored disks and the disks that only the
 * saved VM configuration names. Each disk row carries a pointer to its backup and an index into
 * one of that backup's lists. Reading the selection follows both, so the backup must stay alive
 * and its lists unchanged while the rows are in use.
 */
#include "wizards/model/RestoreGrid.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>

#include "engine/RestoreVM.h"
#include "engine/RotatedBackupInfo.h"
#include "foundation/ByteSize.h"
#include "foundation/TextUtils.h"
#include "vsphere/data/DataObject.h"
#include "vsphere/data/VMDisks.h"

namespace {

std::string TwoDigits(int V) { return (V < 10 ? "0" : "") + std::to_string(V); }

// A path that ends in a separator gives an empty name, which is why MissingParentRow strips it
// first.
std::string NamePart(const std::string& APath) {
  const std::size_t p = APath.find_last_of("/\\");
  return p == std::string::npos ? APath : APath.substr(p + 1);
}

std::string SizeText(std::int64_t ACapacitykB) { return FormatByteSizeDec(ACapacitykB * 1024, 2); }

TRestoreDisplayInfo Row(std::string AText, int AStyle, int AIndent, int AImage) {
  TRestoreDisplayInfo r;
  r.Text = std::move(AText);
  r.Style = AStyle;
  r.OffsetX = 16 * AIndent;
  r.ImageIndex = AImage;
  return r;
}

// The row starts ticked. AIndex is the position in B->BackupFiles, by which
// InitSelectedBackupDetails finds the file again.
TRestoreDisplayInfo DiskRow(TRestoreBackupInfo* B, std::size_t AIndex, std::string AText) {
  TRestoreDisplayInfo r = Row(std::move(AText), 0, 1, rgiDisk);
  r.Button = bbsCheckNormal;
  r.Checked = true;
  r.ObjType = rotDisk;
  r.RBI = B;
  r.DiskIndex = static_cast<int>(AIndex);
  return r;
}

const char* KindText(TBackupKind AKind) {
  switch (AKind) {
    case bckkFull: return ", Full";
    case bckkDiff: return ", Differential";
    case bckkIncr: return ", Incremental";
    default: return "";
  }
}

// The row of a parent the catalogue did not find, described from its recorded folder name.
TRestoreDisplayInfo MissingParentRow(const TRestoreBackupInfo& B) {
  // Content() is needed because a parent read under a second spelling of its folder keeps its
  // ParentFolder in the other object.
  const std::string name = NamePart(WithoutTrailingDelimiter(B.Content().BackupDetails.ParentFolder));
  std::string bare = name;
  // The parser gets the name without the rotation prefix, while the suffix test further down uses
  // the full name.
  if (TextStartsWith(RotatedFolderNamePrefix, bare)) bare = bare.substr(std::string(RotatedFolderNamePrefix).size());
  TRotatedBackupInfo info;
  info.Clear();
  const bool parsed = info.ParseBkpDirName(bare);
  std::string kind = "Unknown";
  int image = rgiUnknownType;
  if (parsed) {
    // rbkMonth is listed as full. A parsed kind that is neither of these two nor rbkDiff is shown
    // as incremental.
    if (info.Kind == rbkMonth || info.Kind == rbkFull) {
      kind = "Full";
      image = rgiBackupFull;
    } else {
      kind = info.Kind == rbkDiff ? "Differential" : "Incremental";
      image = rgiBackupDiff;
    }
  }
  std::string text = (parsed ? BackupDateText(info.DTM) : std::string("<unknown datetime>")) + ", " + kind;
  if (TextEndsWith(WrongFolderSuffix, name)) {
    image = rgiErrorSmall;
    text += " - INVALID";
  }
  text += " - not yet located";
  TRestoreDisplayInfo r = Row(text, 6, 0, image);
  r.Hint = "Backup location is yet unknown - you will be prompted for\r\nthis backup location only if will not be found "
           "automatically";
  return r;
}

void AddChainRows(TRestoreBackupInfo* B, TRestoreDisplayList& Rows) {
  // The chains are bounded and acyclic by construction; the walk stays bounded anyway.
  std::vector<TRestoreBackupInfo*> chain;
  TParentWalk walk(*B);
  TRestoreBackupInfo* p = B;
  // Takes B and at most 100 parents, 101 entries in all, and stops at a repeated one. A chain cut
  // short in either way leaves p set, so no missing parent is reported for it below.
  for (; p && chain.size() <= TRestoreBackupInfo::MaxParents; p = walk.Next()) {
    if (std::find(chain.begin(), chain.end(), p) != chain.end()) break;
    chain.push_back(p);
  }
  std::reverse(chain.begin(), chain.end());
  int n = 0;
  const TRestoreBackupInfo& oldest = *chain.front();
  // p is null where the chain ended at its oldest backup.
  if ((oldest.BackupDetails.BackupKind == bckkDiff || oldest.BackupDetails.BackupKind == bckkIncr) && !p) {
    TRestoreDisplayInfo r = MissingParentRow(oldest);
    // Each row stands 4 further right than the one before: a missing parent and two backups are
    // placed at 4, 8 and 12.
    r.OffsetX = 4 * ++n;
    Rows.push_back(std::move(r));
  }
  for (TRestoreBackupInfo* b : chain) {
    const TBackupDetails& d = b->BackupDetails;
    std::string text = BackupDateText(d.BackupDateTime) + KindText(d.BackupKind);
    if (!b->BackupIsValid) text += " - INVALID";
    int image = rgiUnknownType;
    // Validity is tested first, so an invalid backup gets the error image whatever its kind.
    if (!b->BackupIsValid) image = rgiErrorSmall;
    else if (d.BackupKind == bckkFull) image = rgiBackupFull;
    else if (d.BackupKind == bckkDiff || d.BackupKind == bckkIncr) image = rgiBackupDiff;
    TRestoreDisplayInfo r = Row(text, b == B ? 0 : 5, 0, image);
    r.OffsetX = 4 * ++n;
    r.Hint = b->Folder;
    Rows.push_back(std::move(r));
  }
}

}  // namespace

std::string BackupDateText(const TDateTime& ADateTime) {
  TDateTimeParts t;
  if (ADateTime > TDateTime() && ADateTime.TryDecode(t))
    return std::to_string(t.Year) + "." + TwoDigits(t.Month) + "." + TwoDigits(t.Day) + " / " + TwoDigits(t.Hour) +
           ":" + TwoDigits(t.Minute);
  return "<unknown datetime>";
}

void InitNotBackupedDisks(TRestoreBackupInfo& B) {
  if (B.NotBackupedDisksValid) return;
  // Set before the work, so a configuration that is absent or cannot be read is not parsed again
  // on each display; the list then stays empty.
  B.NotBackupedDisksValid = true;
  B.NotBackupedDisks.clear();
  try {
    TDataObject config;
    if (B.BackupDetails.SnapshotVMConfigXML.empty() || !VMConfigInfoFromXML(B.BackupDetails.SnapshotVMConfigXML, config))
      return;
    TVMDisksInfo disks;
    std::string error;
    if (!GetVMDisksInfo(&config, disks, error)) return;
    std::uint64_t steps = 0;
    B.NotBackupedDisks = DisksNotStored(disks, B.BackupFiles, steps);
  } catch (const std::exception&) {
    B.NotBackupedDisks.clear();
  }
}

TVMDisksInfo DisksNotStored(const TVMDisksInfo& AConfigured, const TFilesForBackup& AStored, std::uint64_t& ASteps) {
  // This comparison both orders the set and decides which names are equal. ASteps is added to and
  // not reset, so the caller supplies the starting value.
  const auto less = [&ASteps](std::string_view A, std::string_view B) {
    ++ASteps;
    return CompareTextAscii(A, B) < 0;
  };
  // 20,000 disks each way compared pairwise took 10 s.
  std::set<std::string_view, decltype(less)> stored(less);
  // The set holds views into AStored's strings, so AStored must not change until the lookups are
  // done. Repeated names collapse into one entry.
  for (const TFileForBackup& f : AStored) stored.insert(f.RootDiskFileName);
  TVMDisksInfo missing;
  for (const TVMDiskInfo& d : AConfigured)
    if (stored.count(d.RootFileName) == 0) missing.push_back(d);
  return missing;
}

// A null backup gives no rows. For a folder of loose disks the disk list is the whole result,
// without VM details or a chain.
TRestoreDisplayList FillBackupDetailsGrid(TRestoreBackupInfo* B, bool AStandAlone) {
  TRestoreDisplayList rows;
  if (!B) return rows;
  if (AStandAlone) {
    rows.push_back(Row("Found disks in folder", 1, 0, -1));
    for (std::size_t i = 0; i < B->BackupFiles.size(); ++i) {
      const TFileForBackup& f = B->BackupFiles[i];
      rows.push_back(DiskRow(B, i, NamePart(f.RootDiskFileName) + " (" + SizeText(f.CapacitykB_x64) + ")"));
    }
    return rows;
  }
  const TVMInfo& vm = B->BackupDetails.VMInfo;
  rows.push_back(Row(vm.VMName, 2, 0, rgiVirtualMachine));
  AddChainRows(B, rows);
  rows.push_back(Row("", 0, 0, -1));
  rows.push_back(Row("Virtual machine disks", 1, 0, -1));
  for (std::size_t i = 0; i < B->BackupFiles.size(); ++i) {
    const TFileForBackup& f = B->BackupFiles[i];
    rows.push_back(DiskRow(B, i, f.RootDiskFileName + " (" + SizeText(f.CapacitykB_x64) + ")"));
  }
  // Must come before NotBackupedDisks is read, as the first call for a backup fills it.
  InitNotBackupedDisks(*B);
  if (!B->NotBackupedDisks.empty()) {
    rows.push_back(Row("Not backuped virtual machine disks", 6, 1, -1));
    for (std::size_t i = 0; i < B->NotBackupedDisks.size(); ++i) {
      const TVMDiskInfo& d = B->NotBackupedDisks[i];
      TRestoreDisplayInfo r = Row(d.RootFileName + " (" + SizeText(d.CapacitykB_x64) + ")", 5, 1, rgiDisk);
      r.Button = bbsDisabled;
      r.ObjType = rotNotBackupedDisk;
      r.RBI = B;
      // This index counts in NotBackupedDisks, not in BackupFiles; ObjType tells the reader of the
      // row which list is meant.
      r.DiskIndex = static_cast<int>(i);
      r.Hint = "This virtual machine disk was not backuped";
      rows.push_back(std::move(r));
    }
  }
  rows.push_back(Row("", 0, 0, -1));
  rows.push_back(Row("Virtual machine configuration", 1, 0, -1));
  rows.push_back(Row(vm.VMPath, 0, 1, rgiVirtualMachine));
  rows.push_back(Row("", 0, 0, -1));
  rows.push_back(Row("Virtual machine details", 1, 0, -1));
  rows.push_back(Row(vm.GuestName, 0, 1, -1));
  rows.push_back(Row(vm.GuestDesc, 0, 1, -1));
  return rows;
}

// Disks that were not stored carry bbsDisabled and are left out, so they cannot enable Next on
// page 1.
int CountCheckedDisks(const TRestoreDisplayList& Rows) {
  return static_cast<int>(std::count_if(Rows.begin(), Rows.end(), [](const TRestoreDisplayInfo& r) {
    return r.Button == bbsCheckNormal && r.ObjType == rotDisk && r.Checked;
  }));
}

// The backup is forgotten but not freed, as the selection holds a plain pointer to it. The readers
// are let go in list order before the disk records are dropped.
void TRestoreSelection::Clear() {
  Backup = nullptr;
  for (auto& d : Disks)
    for (auto& r : d.Disk) r.reset();
  Disks.clear();
  NotRestored.clear();
}

bool InitSelectedBackupDetails(const TRestoreDisplayList& Rows, bool ARestoreToESX, TRestoreSelection& S,
                               std::string& ErrorDesc) {
  ErrorDesc.clear();
  // S is emptied even if the call then fails, so an earlier selection does not survive it.
  S.Clear();
  for (const auto& r : Rows) {
    if (!r.RBI) continue;
    // The first row that names a backup decides which one is selected; rows without one were
    // skipped above.
    if (!S.Backup) S.Backup = r.RBI;
    if (r.Button == bbsCheckNormal && r.ObjType == rotDisk && r.DiskIndex >= 0 &&
        r.DiskIndex < static_cast<int>(r.RBI->BackupFiles.size())) {
      const TFileForBackup& f = r.RBI->BackupFiles[r.DiskIndex];
      if (r.Checked) {
        TRestoreDiskInfo d;
        d.BackupInfo = f;
        d.ConversionSettings.DlgFormatID = -1;
        S.Disks.push_back(std::move(d));
      } else {
        // Filled by position, so the values must follow the field order of the list's element
        // type. Unticked disks join those never stored, and GetRestoreConfig reports the size of
        // the whole list.
        S.NotRestored.push_back({f.DiskFileName, f.RootDiskFileName, f.CapacitykB_x64, f.DiskType, f.DeviceKey,
                                 f.DiskUUID});
      }
    } else if (r.ObjType == rotNotBackupedDisk && r.DiskIndex >= 0 &&
               r.DiskIndex < static_cast<int>(r.RBI->NotBackupedDisks.size())) {
      const TVMDiskInfo& d = r.RBI->NotBackupedDisks[r.DiskIndex];
      S.NotRestored.push_back(d);
    }
  }
  if (!S.Backup) {
    ErrorDesc = ARestoreToESX ? "Nothing selected to restore" : "Nothing selected for conversion";
    return false;
  }
  // Also reached when no disk is ticked, with Disks empty; RestoreNextEnabled keeps Next disabled
  // for a count of 0.
  return true;
}

// Row must be a valid index, as operator[] does not check it. The effect argument is left
// untouched.
void ToggleGridBox(TRestoreDisplayList& Rows, int Row, TGridEffect&) { Rows[Row].Checked = !Rows[Row].Checked; }
