/*
 * Turns a folder on disk into the catalogue and the tree of nodes a wizard shows.
 * ScanBackupsFolder drives it: it walks the folder for info files, links the backups found to
 * their parents, reads the remaining parents from disk, sorts, and only then builds the tree. When
 * no backup turns up in conversion mode, a second walk gathers loose disk files and builds its
 * folder nodes on the way. Tree nodes hold plain pointers to objects owned by BackupsObjects, so
 * the two must be kept and cleared together.
 */
#include "wizards/model/BackupsCatalogue.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>


#include "engine/RotatedBackupInfo.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "foundation/FileUtils.h"
#include "foundation/TextUtils.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_RAW.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "wizards/model/ParentChains.h"
#include "wizards/model/ScannedParentLinks.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t StandAloneClusterSizeB = 65536;

struct TListing {
  std::vector<std::string> Files, Folders;
};

// A folder's entries sorted by name (exactly, or without case), so that a scan gives the same
// catalogue whatever order the file system lists them in. Unreadable entries are left out.
TListing ListFolder(const std::string& AFolder, bool AIgnoreCase) {
  TListing l;
  std::error_code ec;
  // The error_code forms do not throw on file system errors: a folder that cannot be opened gives
  // an empty listing, and an error while stepping ends the loop with what was read so far.
  fs::directory_iterator it(AFolder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so that one entry whose type cannot be read is skipped without ending
    // the loop.
    std::error_code tec;
    const std::string name = it->path().filename().string();
    if (it->is_directory(tec))
      l.Folders.push_back(name);
    else if (!tec && it->is_regular_file(tec))
      l.Files.push_back(name);
  }
  auto less = [AIgnoreCase](const std::string& a, const std::string& b) {
    if (!AIgnoreCase) return a < b;
    const std::string ua = UpperCaseAscii(a), ub = UpperCaseAscii(b);
    // Names equal but for case fall back to the exact order, since std::sort promises nothing for
    // ties: "A.img" comes before "a.img" in every run.
    return ua != ub ? ua < ub : a < b;
  };
  std::sort(l.Files.begin(), l.Files.end(), less);
  std::sort(l.Folders.begin(), l.Folders.end(), less);
  return l;
}

// False when AFolder (links followed) was walked already; a folder that cannot be told is
// walked, as its listing will say.
bool FirstWalk(const std::string& AFolder, TBackupsCatalogue& C) {
  TFileIdentity id;
  // Asking also marks the folder as walked, so ask once per visit. Where the identity cannot be
  // read, nothing is recorded.
  return !GetFileIdentity(AFolder, id) || C.WalkedFolders.insert(id).second;
}

bool IsBackupInfoName(const std::string& AName) {
  const std::string u = UpperCaseAscii(AName);
  // 13 is the nine letters of the prefix plus the four characters of ".BIN", so the shortest name
  // accepted is "brontavex.bin", in upper or lower case.
  return u.size() >= 13 && u.rfind("BRONTAVEX", 0) == 0 && TextEndsWith(".BIN", u);
}

std::string JoinPath(const std::string& AFolder, const std::string& AName) {
  // The root already ends in the delimiter: "/" and "a" give "/a", not "//a".
  return AFolder == "/" ? "/" + AName : AFolder + "/" + AName;
}

// A reader for a loose disk file by its extension; none for other files.
std::unique_ptr<TReadVirtualDisk> StandAloneReader(const std::string& AName) {
  const std::string u = UpperCaseAscii(AName);
  if (TextEndsWith(".VMDK", u)) return std::make_unique<TReadVirtualDisk_VMDK>(StandAloneClusterSizeB);
  if (TextEndsWith(".VHD", u)) return std::make_unique<TReadVirtualDisk_VHD>(StandAloneClusterSizeB);
  if (TextEndsWith(".QCOW2", u)) return std::make_unique<TReadVirtualDisk_QCOW2>(StandAloneClusterSizeB);
  if (TextEndsWith(".IMG", u) || TextEndsWith(".BIN", u) || TextEndsWith(".RAW", u))
    return std::make_unique<TReadVirtualDisk_RAW>(StandAloneClusterSizeB);
  return nullptr;
}

std::string TwoDigits(int V) { return (V < 10 ? "0" : "") + std::to_string(V); }

int BackupImage(const TRestoreBackupInfo& B) {
  // Validity is asked first, so an invalid full backup gets the invalid picture and not the full
  // one.
  if (!B.BackupIsValid) return btiInvalid;
  switch (B.BackupDetails.BackupKind) {
    case bckkFull: return btiFull;
    case bckkDiff:
    case bckkIncr: return btiDiffIncr;
    default: return btiUnknownKind;
  }
}

// Needs BackupsObjects already sorted: a new VM node starts whenever a backup's VM differs from
// that of the current group's first backup, so a VM whose backups lay apart would get several
// nodes. Three backups of one VM followed by two of another give two top nodes with three and two
// children.
void FillBackupsTree(TBackupsCatalogue& C) {
  const TRestoreBackupInfo* groupFirst = nullptr;
  for (auto& b : C.BackupsObjects) {
    if (!groupFirst || !IsSameBackupVM(groupFirst->BackupDetails.VMInfo, b->BackupDetails.VMInfo)) {
      TBackupsTreeNode vm;
      vm.Text = b->BackupDetails.VMInfo.VMName;
      vm.ImageIndex = vm.SelectedIndex = vm.ExpandedIndex = btiVM;
      vm.Expanded = true;
      C.Tree.push_back(std::move(vm));
      groupFirst = b.get();
    }
    TBackupsTreeNode node;
    node.Text = BackupNodeText(*b);
    node.ImageIndex = node.SelectedIndex = node.ExpandedIndex = BackupImage(*b);
    node.Data = b.get();
    C.Tree.back().Children.push_back(std::move(node));
  }
}

// Pre-order path to the first node carrying data.
bool FindFirstDataNode(const std::vector<TBackupsTreeNode>& ANodes, std::vector<std::size_t>& APath) {
  for (std::size_t i = 0; i < ANodes.size(); ++i) {
    APath.push_back(i);
    if (ANodes[i].Data || FindFirstDataNode(ANodes[i].Children, APath)) return true;
    APath.pop_back();
  }
  return false;
}

// Folder nodes of the loose-disk walk; none when the folder and its sub-folders hold no disk.
std::optional<TBackupsTreeNode> StandAloneNode(const std::string& AFolder, int ALevel, TBackupsCatalogue& C) {
  const std::string f = WithoutTrailingDelimiter(AFolder);
  if (!FirstWalk(f, C)) return std::nullopt;
  const TListing listing = ListFolder(f, true);
  TFilesForBackup records;
  for (const auto& name : listing.Files) {
    std::unique_ptr<TReadVirtualDisk> reader = StandAloneReader(name);
    if (!reader) continue;
    TFileForBackup r;
    ClearFileForBackup(r);
    const std::string path = JoinPath(f, name);
    const std::size_t dot = name.rfind('.');
    // A reader was chosen by an extension with its dot, so rfind has found one: "disk.vmdk" gives
    // "disk".
    r.DiskFileName = name.substr(0, dot);
    r.RootDiskFileName = path;
    r.BackupFileName = name;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    r.Files = {{path, ec ? 0 : static_cast<std::int64_t>(size)}};
    try {
      std::string parent, error;
      const TOpenReadDiskResult res = reader->OpenDisk_x64(path, "", parent, error);
      // The capacity and the parent are taken even when the reader answers ordInvalidPassword.
      // With other results the record is still kept, just without them; only an exception drops
      // the file. A total of 1073741824 bytes becomes 1048576.
      if (res == ordOK || res == ordInvalidPassword) {
        r.CapacitykB_x64 = reader->TotalSize_x64() / 1024;
        r.ParentFileName = parent;
      }
    } catch (const std::exception&) {
      continue;  // a file the reader chokes on is no disk
    }
    records.push_back(std::move(r));
  }
  std::optional<TBackupsTreeNode> node;
  auto makeNode = [&] {
    TBackupsTreeNode n;
    n.Text = ALevel == 0 ? f : LastPathComponent(f);
    n.ImageIndex = btiFolder;
    n.SelectedIndex = n.ExpandedIndex = btiFolderOpen;
    return n;
  };
  // All disks of one folder form a single object, named after the folder and created as not valid
  // with number 0. It is added before the sub-folders are walked, so a folder's object precedes
  // those below it.
  if (!records.empty()) {
    TBackupDetails details;
    details.VMInfo.VMName = f;
    C.BackupsObjects.push_back(
        std::make_unique<TRestoreBackupInfo>(f, "X", std::move(records), std::move(details), false, 0));
    node = makeNode();
    // The pointer stays good while the recursion below adds objects: a growing vector moves the
    // unique_ptrs, not what they own.
    node->Data = C.BackupsObjects.back().get();
  }
  if (ALevel < 2 && !listing.Folders.empty()) {
    // A folder without disks of its own gets a node just to hold its children, and loses it again
    // when no sub-folder yields one. A folder with disks keeps its node either way.
    const bool madeHere = !node;
    if (madeHere) node = makeNode();
    for (const auto& sub : listing.Folders)
      if (auto child = StandAloneNode(JoinPath(f, sub), ALevel + 1, C)) node->Children.push_back(std::move(*child));
    node->Expanded = !node->Children.empty();
    if (madeHere && node->Children.empty()) node.reset();
  }
  return node;
}

}  // namespace

// SelectedPath indexes into Tree, and Tree points into BackupsObjects, so clearing one without the
// others would leave stale references.
void TBackupsCatalogue::Clear() {
  Tree.clear();
  SelectedPath.clear();
  BackupsObjects.clear();
  ReadParents.clear();
  Work = TCatalogueWork();
  WalkedFolders.clear();
  ConvertStandAloneDisk = false;
}

// Follows the indexes from the top level: 1, 0 means the first child of the second top node. An
// empty path or an index out of range gives null. The pointer holds only until the tree changes.
const TBackupsTreeNode* TBackupsCatalogue::SelectedNode() const {
  const std::vector<TBackupsTreeNode>* level = &Tree;
  const TBackupsTreeNode* node = nullptr;
  for (std::size_t i : SelectedPath) {
    if (i >= level->size()) return nullptr;
    node = &(*level)[i];
    level = &node->Children;
  }
  return node;
}

int CompareRestoreBackups(const TRestoreBackupInfo& A, const TRestoreBackupInfo& B) {
  const std::string pa = UpperCaseAscii(A.BackupDetails.VMInfo.VMPath);
  const std::string pb = UpperCaseAscii(B.BackupDetails.VMInfo.VMPath);
  if (pa != pb) return pa < pb ? -1 : 1;
  // Numbers compare as integers, so backup 2 comes before backup 10.
  if (const int c = CompareInt(A.BackupNumber, B.BackupNumber)) return c;
  return CompareDateTimeMs(A.BackupDetails.BackupDateTime, B.BackupDetails.BackupDateTime);
}

std::string BackupNodeText(const TRestoreBackupInfo& B) {
  std::string s;
  TDateTimeParts t;
  // A zero date-time, or one that cannot be decoded, is shown as unknown.
  if (B.BackupDetails.BackupDateTime > TDateTime() && B.BackupDetails.BackupDateTime.TryDecode(t))
    s = std::to_string(t.Year) + "." + TwoDigits(t.Month) + "." + TwoDigits(t.Day) + " / " + TwoDigits(t.Hour) + ":" +
        TwoDigits(t.Minute);
  else
    s = "<unknown datetime>";
  switch (B.BackupDetails.BackupKind) {
    case bckkFull: s += ", Full"; break;
    case bckkDiff: s += ", Diff."; break;
    case bckkIncr: s += ", Incr."; break;
    default: break;
  }
  if (B.BackupIsValid) {
    std::int64_t used = 0;
    // The sum stops at the limit instead of wrapping around. Sizes of 500, -1 and 700 add up to
    // 1200.
    for (const auto& d : B.BackupFiles) used = AddSaturated(used, std::max<std::int64_t>(d.UsedSizeB_x64, 0));  // -1: not measured
    s += ", " + FormatByteSizeDec(used, 0);
  } else {
    s += " - INVALID";
  }
  return s;
}

void CollectFolderBackups(const std::string& AFolder, int ALevel, TBackupsCatalogue& C) {
  const std::string f = WithoutTrailingDelimiter(AFolder);
  if (!FirstWalk(f, C)) return;
  // The folder's name alone decides validity here: backups in a folder with the wrong-folder
  // suffix are still listed, but marked invalid. Each info file in the folder shares this flag and
  // the number parsed from the name.
  const bool valid = !TextEndsWith(WrongFolderSuffix, f);
  std::int32_t number = 0;
  TDateTime parsed;
  ParseBackupFolderName(f, number, parsed);
  const TListing listing = ListFolder(f, false);
  for (const auto& name : listing.Files) {
    if (!IsBackupInfoName(name)) continue;
    TFilesForBackup files;
    TBackupDetails details;
    std::string error;
    // A damaged or foreign info file is no backup; the catalogue simply leaves it out.
    ++C.Work.InfoReads;
    if (!TBackupInfo::LoadBackupInfo(f, JoinPath(f, name), files, details, error)) continue;
    // The date in the info file wins; the one from the folder's name only fills a gap.
    if (parsed > TDateTime() && details.BackupDateTime.IsZero()) details.BackupDateTime = parsed;
    C.BackupsObjects.push_back(
        std::make_unique<TRestoreBackupInfo>(f, name, std::move(files), std::move(details), valid, number));
  }
  // The chosen folder is level 0, so its sub-folders and theirs are searched, and level 2 goes no
  // deeper.
  if (ALevel < 2)
    for (const auto& sub : listing.Folders) CollectFolderBackups(JoinPath(f, sub), ALevel + 1, C);
}

void CollectStandAloneDisks(TBackupsTreeNode* AParent, const std::string& AFolder, int ALevel,
                            TBackupsCatalogue& C) {
  if (auto node = StandAloneNode(AFolder, ALevel, C)) (AParent ? AParent->Children : C.Tree).push_back(std::move(*node));
  // The path is searched from the top of the tree, not from AParent, and a selection already made
  // is kept.
  if (C.SelectedPath.empty()) FindFirstDataNode(C.Tree, C.SelectedPath);
}

bool ScanBackupsFolder(const std::string& AFolder, bool ARestoreToESX, TBackupsCatalogue& C, std::string& ErrorDesc) {
  ErrorDesc.clear();
  C.Clear();
  const std::string folder = WithoutTrailingDelimiter(AFolder);
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    ErrorDesc = "Folder \"" + folder + "\" not exists";
    return false;
  }
  CollectFolderBackups(folder, 0, C);
  if (C.BackupsObjects.empty()) {
    if (ARestoreToESX) {
      ErrorDesc = "None backup found in specified folder \"" + folder + "\"";
      return false;
    }
    // The walk for info files has marked these folders as walked; without this the second walk
    // would pass over the chosen folder at once and find nothing.
    C.WalkedFolders.clear();
    CollectStandAloneDisks(nullptr, folder, 0, C);
    C.ConvertStandAloneDisk = true;
    if (C.BackupsObjects.empty()) {
      C.Clear();
      ErrorDesc = "None backup / virtual disks found in specified folder \"" + folder + "\"";
      return false;
    }
    return true;
  }
  std::vector<TRestoreBackupInfo*> scanned;
  for (auto& b : C.BackupsObjects) scanned.push_back(b.get());
  LinkScannedParents(scanned, C.Work.LinkSteps);
  TParentChains chains(C.Work.InfoReads, C.Work.ChainSteps);
  // Runs after the linking, so only backups that found no parent among the scanned ones have their
  // chain looked up on disk.
  for (TRestoreBackupInfo* b : scanned)
    if (!b->Parent()) chains.InitParent(*b);
  // The catalogue takes over the parents read from disk, because chains ends with this function
  // while the backups resting on them live on.
  C.ReadParents = chains.TakeObjects();
  // Sorting moves only the unique_ptrs, so links between backups stay good. Equal backups keep the
  // scan's name order. The tree must be filled after this; SelectedPath stays empty for backups.
  std::stable_sort(C.BackupsObjects.begin(), C.BackupsObjects.end(),
                   [](const auto& a, const auto& b) { return CompareRestoreBackups(*a, *b) < 0; });
  FillBackupsTree(C);
  return true;
}
