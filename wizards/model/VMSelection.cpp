/*
 * Carries the wizard's VM selection from a job through a login's inventory and back into a job.
 * TakeInventory wraps each VM record in a display object and applies the job's earlier entries to
 * it; the check boxes then change BackupAllDisks there and DoBackup in the record's disks. Check
 * and WriteTo read those same flags, so no second copy of the selection has to be kept in step.
 * The two tree builders need TakeInventory to have run: they turn its objects into nodes that
 * point back at them, sort each level and add the all-VMs node last.
 */
#include "wizards/model/VMSelection.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>

#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "records/VMIdentity.h"

// The position is the TWizardImage value: entry 15 is X_VM_ON and wiVMOn is 15. A name added or
// moved here needs the same change in the enum.
const std::vector<std::string>& WizardImageNames() {
  static const std::vector<std::string> names = {
      "X_UNKNOWNTYPE",  "X_HOST",         "X_FOLDERCLOSED",   "X_FOLDEROPENED",  "X_DATACENTER",
      "X_RESOURCEPOOL", "X_COMPUTERES",   "X_VIRTUALMACHINE", "X_DISK",          "X_VIRTUALDISK",
      "X_ERRORSMALL",   "X_DISKWARNING",  "X_FOLDERCLOSE1",   "X_CHECK2",        "X_NOTCHECK2",
      "X_VM_ON",        "X_VM_PAUSED",    "X_VM_RED",         "X_VM_YELLOW",     "X_HEALTH_UNKNOWN",
      "X_HEALTH_GREEN", "X_HEALTH_YELLOW", "X_HEALTH_RED",    "X_OPEN"};
  return names;
}

// A disk shows as checked only if it can be backed up too, so a DoBackup left set on a disk
// without CanBackup does not count. A bad index or another row type reads as unchecked.
bool TDisplayVMObj::GetChecked(TDisplayObjType AType, int AIndex) const {
  if (AType == dotOtherDisks) return BackupAllDisks;
  if (AType != dotDisk || !PVM || AIndex < 0 || AIndex >= static_cast<int>(PVM->DisksInfo.size())) return false;
  const TVMDiskInfo& d = PVM->DisksInfo[AIndex];
  return d.CanBackup && d.DoBackup;
}

void TDisplayVMObj::SetChecked(TDisplayObjType AType, int AIndex, bool AValue) {
  if (AType == dotOtherDisks) {
    BackupAllDisks = AValue;
    return;
  }
  if (AType != dotDisk || !PVM || AIndex < 0 || AIndex >= static_cast<int>(PVM->DisksInfo.size())) return;
  TVMDiskInfo& d = PVM->DisksInfo[AIndex];
  // A disk that cannot be backed up stays off whatever AValue says.
  d.DoBackup = d.CanBackup && AValue;
}

// The "all other disks" box counts as one box beside the disks, so a VM without disks still has a
// state. With that box on and two usable disks, one of them off, checked is 2 and unchecked 1:
// mixed. Disks that cannot be backed up are left out, or they would keep a fully checked VM at
// mixed.
TNodeCheckState VMCheckState(const TDisplayVMObj& AVM) {
  int checked = AVM.BackupAllDisks ? 1 : 0;
  int unchecked = AVM.BackupAllDisks ? 0 : 1;
  if (AVM.PVM)
    for (const TVMDiskInfo& d : AVM.PVM->DisksInfo) {
      if (!d.CanBackup) continue;
      (d.DoBackup ? checked : unchecked) += 1;
    }
  if (checked == 0) return ncsUnchecked;
  return unchecked == 0 ? ncsChecked : ncsMixed;
}

void ToggleVMNode(TDisplayVMObj& AVM) {
  // Read before any box changes, as the state is worked out from the boxes set below.
  const bool check = VMCheckState(AVM) == ncsUnchecked;
  AVM.BackupAllDisks = check;
  if (AVM.PVM)
    for (TVMDiskInfo& d : AVM.PVM->DisksInfo) d.DoBackup = check && d.CanBackup;
}

int VMNodeImage(const TVMInfo& AVM) {
  if (AVM.VMStatus == mesYellow) return wiVMYellow;
  if (AVM.VMStatus == mesRed) return wiVMRed;
  if (AVM.VMPowerState == vmpsPoweredOn) return wiVMOn;
  if (AVM.VMPowerState == vmpsSuspended) return wiVMPaused;
  return wiVirtualMachine;
}

bool CheckVMIdentity(const TVMInfo& AVM, std::string& Reason) {
  Reason.clear();
  if (AVM.Text.empty()) Reason = "Missing VM text";
  else if (AVM.Type_.empty()) Reason = "Missing VM type";
  else if (AVM.VMName.empty()) Reason = "Missing VM name";
  else if (AVM.VMPath.empty()) Reason = "Missing VM path";
  else if (AVM.VMSMBIOSID.empty()) Reason = "Missing VM smbios uuid";
  return Reason.empty();
}

TVMTreeNode::~TVMTreeNode() {
  // Each node's children are taken over before it goes, so every node dies with none left.
  std::vector<TVMTreeNode> pending = std::move(Children);
  while (!pending.empty()) {
    std::vector<TVMTreeNode> kids = std::move(pending.back().Children);
    pending.pop_back();
    pending.insert(pending.end(), std::make_move_iterator(kids.begin()), std::make_move_iterator(kids.end()));
  }
}

// Texts equal but for case fall back to their bytes, so the order does not depend on the input's:
// "VM1" comes before "vm1".
bool TreeTextLess(const std::string& A, const std::string& B) {
  const std::string a = UpperCaseAscii(A), b = UpperCaseAscii(B);
  return a != b ? a < b : A < B;
}

// The display objects point into the records of TreeObjects, so they go first. The Initial fields
// and BackupAllVM stay, which lets the next TakeInventory apply the job's selection again.
void TVMSelection::Clear() {
  VMObjects.clear();
  TreeObjects.clear();
}

// An entry in InitialBackupVM wins over the all-VM mode and its exclusions. A VM with no entry
// outside that mode is left as it came. AVM.PVM must not be null.
void TVMSelection::ApplyInitialSelection(TDisplayVMObj& AVM, const TVMEntryIndex& ASelected,
                                         const TVMEntryIndex& AExcluded) const {
  TVMInfo& v = *AVM.PVM;
  if (const std::size_t at = ASelected.Find(v); at != TVMEntryIndex::npos) {
    // TakeInventory adds entry i under the number i, so the position found is an index into
    // InitialBackupVM.
    const TBackupVM& e = InitialBackupVM[at];
    AVM.BackupAllDisks = e.BackupAllDisks;
    // The entry's disks by key, the first of each.
    std::unordered_map<std::string, const TBackupVMDisk*> entryDisks;
    for (const TBackupVMDisk& sd : e.Disks) entryDisks.emplace(DiskFileAndUUIDKey(sd.RootFileName, sd.DiskUUID), &sd);
    for (TVMDiskInfo& d : v.DisksInfo) {
      const auto sd = entryDisks.find(DiskFileAndUUIDKey(d.RootFileName, d.DiskUUID));
      // A disk the entry lists keeps its own setting, even off while BackupAllDisks is on. A disk
      // it does not list, such as one added to the VM later, follows BackupAllDisks.
      d.DoBackup = d.CanBackup && (sd != entryDisks.end() ? sd->second->DoBackup : e.BackupAllDisks);
    }
    return;
  }
  if (!InitialBackupAllVM) return;
  if (AExcluded.Find(v) != TVMEntryIndex::npos) {
    AVM.BackupAllDisks = false;
    return;
  }
  AVM.BackupAllDisks = true;
  for (TVMDiskInfo& d : v.DisksInfo) d.DoBackup = d.CanBackup;
}

void TVMSelection::TakeInventory(TObjContentInfoList AList) {
  Clear();
  TreeObjects = std::move(AList);
  // Each VM looks its entries up: comparing it with every entry took 3.5 s for 4,000 VMs and a
  // job of 100,000 excluded ones.
  TVMEntryIndex selected, excluded;
  for (std::size_t i = 0; i < InitialBackupVM.size(); ++i) selected.Add(InitialBackupVM[i], i);
  for (std::size_t i = 0; i < InitialDisabledVM.size(); ++i) excluded.Add(InitialDisabledVM[i], i);
  for (auto& obj : TreeObjects) {
    if (!obj || !obj->PVMI) continue;
    auto vm = std::make_unique<TDisplayVMObj>(obj->PVMI.get());
    // BuildTreeByFolders finds the display object through this pointer. It stays good when
    // VMObjects grows or is sorted, since only the unique_ptr moves, not the object.
    obj->TagObj = vm.get();
    ApplyInitialSelection(*vm, selected, excluded);
    VMObjects.push_back(std::move(vm));
  }
  EntrySteps = selected.Steps() + excluded.Steps();
}

TVMSelectionCheck TVMSelection::Check() const {
  TVMSelectionCheck r;
  // Count adds up boxes, not VMs: the all-VMs box, one VM's "all other disks" box and two of its
  // disks make 4. Zero means nothing is selected.
  r.Count = BackupAllVM ? 1 : 0;
  for (const auto& vm : VMObjects) {
    if (!vm->PVM) continue;
    const TVMInfo& v = *vm->PVM;
    int count = vm->BackupAllDisks ? 1 : 0;
    for (const TVMDiskInfo& d : v.DisksInfo)
      if (d.CanBackup && d.DoBackup) {
        ++count;
        if (!d.ChangeIDAvail || !v.changeTrackingSupported) r.DiffIncrSupported = false;
      }
    r.Count += count;
    // With the all-VMs box on, an unselected VM needs its identity too, because WriteTo stores it
    // as an exclusion.
    if (count > 0 || BackupAllVM) {
      std::string reason;
      if (!CheckVMIdentity(v, reason)) {
        // The first VM with a missing field ends the check, and -1 replaces the sum so far. The
        // advice depends on what brought the VM in: its own boxes, or only the all-VMs box.
        r.Count = -1;
        r.Error = "Virtual Machine \"" + v.VMName + "\" is invalid : " + reason + "\r\n\r\n" +
                  (count == 0 ? "Please, uncheck \"All other Virtual Machines\"" : "Please, uncheck this virtual machine.");
        return r;
      }
    }
  }
  return r;
}

// A VM with any box on goes to BackupVM. One with none goes to DisabledVM in all-VM mode and is
// otherwise not stored at all.
void TVMSelection::WriteTo(TBackupConfig& Config) const {
  Config.BackupAllVM = BackupAllVM;
  Config.BackupVM.clear();
  Config.DisabledVM.clear();
  for (const auto& vm : VMObjects) {
    if (!vm->PVM) continue;
    const TVMInfo& v = *vm->PVM;
    const TDisabledVM id = v;
    const bool selected = vm->BackupAllDisks || std::any_of(v.DisksInfo.begin(), v.DisksInfo.end(), [](const auto& d) {
                            return d.CanBackup && d.DoBackup;
                          });
    if (selected) {
      TBackupVM b;
      static_cast<TDisabledVM&>(b) = id;
      b.BackupAllDisks = vm->BackupAllDisks;
      // Unchecked disks are written as well, with DoBackup false. Without them
      // ApplyInitialSelection would take such a disk for an unlisted one and check it whenever
      // BackupAllDisks is on.
      for (const TVMDiskInfo& d : v.DisksInfo) {
        TBackupVMDisk bd;
        static_cast<TDiskIdentity&>(bd) = d;
        bd.DoBackup = d.CanBackup && d.DoBackup;
        b.Disks.push_back(std::move(bd));
      }
      Config.BackupVM.push_back(std::move(b));
    } else if (BackupAllVM) {
      Config.DisabledVM.push_back(id);
    }
  }
}

namespace {

bool HasSelection(const TDisplayVMObj& vm) {
  if (vm.BackupAllDisks) return true;
  if (!vm.PVM) return false;
  return std::any_of(vm.PVM->DisksInfo.begin(), vm.PVM->DisksInfo.end(),
                     [](const TVMDiskInfo& d) { return d.CanBackup && d.DoBackup; });
}

// Needs vm.PVM set; both builders call it only for VMs with a record.
TVMTreeNode VMNode(TDisplayVMObj& vm, TVMTree& Tree) {
  TVMTreeNode n;
  n.Kind = TVMTreeNodeKind::VM;
  n.Text = vm.PVM->VMName;
  n.Image = n.ExpandedImage = VMNodeImage(*vm.PVM);
  n.VM = &vm;
  // The first VM fills the empty pointer, and later ones replace it only if they have a selection.
  // The order is that in which nodes are made, before SortTree, not the one shown.
  if (!Tree.SelectVM || HasSelection(vm)) Tree.SelectVM = &vm;
  return n;
}

// Level by level from the root: each node's children are sorted before pointers to them are
// taken, and their vector is not touched again.
void SortTree(TVMTreeNode& ARoot) {
  std::vector<TVMTreeNode*> pending = {&ARoot};
  while (!pending.empty()) {
    TVMTreeNode& n = *pending.back();
    pending.pop_back();
    // Nodes with identical texts keep the order they were added in.
    std::stable_sort(n.Children.begin(), n.Children.end(),
                     [](const TVMTreeNode& a, const TVMTreeNode& b) { return TreeTextLess(a.Text, b.Text); });
    for (TVMTreeNode& c : n.Children) pending.push_back(&c);
  }
}

void StartTree(const std::string& RootText, TVMTree& Tree) {
  // Drops an earlier tree along with its SelectVM, which VMNode expects to be null for the first
  // VM.
  Tree = TVMTree{};
  Tree.Root.Kind = TVMTreeNodeKind::Root;
  Tree.Root.Text = RootText;
  Tree.Root.Image = Tree.Root.ExpandedImage = wiHost;
}

void FinishTree(TVMTree& Tree) {
  SortTree(Tree.Root);
  TVMTreeNode all;
  all.Kind = TVMTreeNodeKind::AllVMs;
  all.Text = "All other Virtual Machines";
  all.Image = all.ExpandedImage = wiVirtualMachine;
  // Added after the sort, so it stays last whatever the other texts are.
  Tree.Root.Children.push_back(std::move(all));
}

// Kind keeps its default, Object. Types are compared without regard to case, only a folder has a
// separate expanded picture, and an unlisted type gets the unknown one.
TVMTreeNode ObjectNode(TObjContentInfo& AObj) {
  TVMTreeNode n;
  n.Object = &AObj;
  n.Text = AObj.Name();
  const std::string type = AObj.ObjType();
  if (SameTextAscii(type, "Folder")) {
    n.Image = wiFolderClosed;
    n.ExpandedImage = wiFolderOpened;
  } else {
    n.Image = SameTextAscii(type, "Datacenter")        ? wiDatacenter
              : SameTextAscii(type, "ResourcePool")    ? wiResourcePool
              : SameTextAscii(type, "ComputeResource") ? wiComputeRes
                                                       : wiUnknownType;
    n.ExpandedImage = n.Image;
  }
  return n;
}

// The tops' subtrees under Root, in list order, walked with a stack of our own: a host's answer
// sets how deep folders nest. First the place of every node is planned (objects below
// kMaxVMTreeDepth are left out, their VMs go to the deepest shown ancestor), so each children's
// vector is reserved whole before the nodes are added and never moves while pointed into.
bool AddFolderNodes(const std::vector<TObjContentInfo*>& ATops, TVMTreeNode& ARoot, TVMTree& Tree,
                    std::string& ErrorDesc) {
  struct TPlanned {
    TObjContentInfo* Obj;
    std::size_t Parent;  // index in the plan
    int Depth;
    std::size_t Children = 0;
  };
  // Entry 0 is the root at depth 0, so the tops come out at depth 1.
  std::vector<TPlanned> plan = {{nullptr, 0, 0}};  // the root
  struct TFrame {
    TObjContentInfo* Obj;
    std::size_t Under;  // the plan entry it goes under
  };
  std::vector<TFrame> stack;
  // Pushed in reverse, so that they are popped in list order; the children below likewise.
  for (auto it = ATops.rbegin(); it != ATops.rend(); ++it) stack.push_back({*it, 0});
  std::vector<TObjContentInfo*> kids;
  while (!stack.empty()) {
    const TFrame f = stack.back();
    stack.pop_back();
    const int depth = plan[f.Under].Depth + 1;
    std::size_t under = f.Under;  // where its children go
    // With the limit at 32, a folder at depth 33 is not planned and its children go under the same
    // depth-32 entry, so they come out at 33 again. A VM there is planned, but never becomes a
    // parent itself.
    if (f.Obj->PVMI || depth <= kMaxVMTreeDepth) {
      plan.push_back({f.Obj, f.Under, depth});
      ++plan[f.Under].Children;
      if (depth <= kMaxVMTreeDepth) under = plan.size() - 1;
    }
    kids.clear();
    for (TObjContentInfo* c = f.Obj->FirstChild; c; c = c->Sibling) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, under});
  }

  std::vector<TVMTreeNode*> nodes(plan.size());
  nodes[0] = &ARoot;
  ARoot.Children.reserve(ARoot.Children.size() + plan[0].Children + 1);  // and the all-VMs node
  // A parent is planned before its children, so its pointer in nodes is already set when they need
  // it.
  for (std::size_t i = 1; i < plan.size(); ++i) {
    TObjContentInfo& obj = *plan[i].Obj;
    TVMTreeNode n;
    if (obj.PVMI) {
      auto* vm = static_cast<TDisplayVMObj*>(obj.TagObj);
      if (!vm) {
        ErrorDesc = "VMObj not found - internal error";
        return false;
      }
      n = VMNode(*vm, Tree);
    } else {
      n = ObjectNode(obj);
    }
    // The reserved buffer goes along when n is moved into its parent, so pointers to the children
    // added later hold.
    n.Children.reserve(plan[i].Children);
    std::vector<TVMTreeNode>& into = nodes[plan[i].Parent]->Children;
    into.push_back(std::move(n));
    nodes[i] = &into.back();
  }
  return true;
}

// Ranks of the VMs' texts of AField in case-folded order, equal for texts that differ only in
// letter case. The VMs of one host share its texts, so each text is ordered once, not once per
// pair of VMs compared.
std::unordered_map<const std::string*, int> HostTextRanks(const std::vector<std::unique_ptr<TDisplayVMObj>>& AVMs,
                                                          TSharedText TVMHostInfo::*AField) {
  // Keyed by the string's address: VMs that share a text hit the same key, and it is collected
  // once.
  std::unordered_map<const std::string*, int> ranks;
  std::vector<const std::string*> texts;
  for (const auto& vm : AVMs)
    if (vm->PVM)
      if (const std::string& text = vm->PVM->VMHostInfo.*AField; ranks.emplace(&text, 0).second) texts.push_back(&text);
  std::sort(texts.begin(), texts.end(),
            [](const std::string* A, const std::string* B) { return CompareTextAscii(*A, *B) < 0; });
  int rank = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Sorted neighbours that compare equal share a rank: "host-1", "HOST-1" and "host-2" get 0, 0
    // and 1. Separate strings with the same text therefore still fall into one group.
    if (i > 0 && CompareTextAscii(*texts[i - 1], *texts[i]) != 0) ++rank;
    ranks[texts[i]] = rank;
  }
  return ranks;
}

}  // namespace

bool TVMSelection::BuildTreeByFolders(const std::string& RootText, TVMTree& Tree, std::string& ErrorDesc) {
  ErrorDesc.clear();
  StartTree(RootText, Tree);
  std::vector<TObjContentInfo*> tops;
  // Only the tops are gathered here; AddFolderNodes reaches the rest through FirstChild and
  // Sibling.
  for (auto& o : TreeObjects)
    if (o && o->Level == 0) tops.push_back(o.get());
  if (!AddFolderNodes(tops, Tree.Root, Tree, ErrorDesc)) return false;
  FinishTree(Tree);
  return true;
}

// Sorts the VMs so that those of one datacenter and host stand together, then makes one pass that
// opens a new node whenever the key changes. VMObjects keeps the new order, so a later WriteTo
// stores the VMs in it.
bool TVMSelection::BuildTreeByHosts(const std::string& RootText, TVMTree& Tree, std::string& ErrorDesc) {
  ErrorDesc.clear();
  StartTree(RootText, Tree);
  // Datacenter type and reference, host type and reference, by rank.
  using THostKey = std::array<int, 4>;
  constexpr TSharedText TVMHostInfo::*kKeyFields[] = {&TVMHostInfo::DatacenterType, &TVMHostInfo::DatacenterText,
                                                      &TVMHostInfo::HostType, &TVMHostInfo::HostText};
  std::unordered_map<const TDisplayVMObj*, THostKey> keys;
  for (std::size_t f = 0; f < std::size(kKeyFields); ++f) {
    const auto ranks = HostTextRanks(VMObjects, kKeyFields[f]);
    for (auto& vm : VMObjects)
      if (vm->PVM) keys[vm.get()][f] = ranks.at(&static_cast<const std::string&>(vm->PVM->VMHostInfo.*kKeyFields[f]));
  }
  std::stable_sort(VMObjects.begin(), VMObjects.end(), [&](const auto& a, const auto& b) {
    // VMs without a record have no key and go to the end; this test must come before keys.at,
    // which would throw for them.
    if (!a->PVM || !b->PVM) return a->PVM != nullptr && b->PVM == nullptr;
    const THostKey& ka = keys.at(a.get());
    const THostKey& kb = keys.at(b.get());
    return ka != kb ? ka < kb : CompareTextAscii(a->PVM->VMName, b->PVM->VMName) < 0;
  });
  // Indexes, not pointers: the vectors grow while the walk goes on.
  int dc = -1, host = -1;
  // These point into keys, which is not changed any more during the walk.
  const THostKey* curDC = nullptr;
  const THostKey* curHost = nullptr;
  for (auto& vmp : VMObjects) {
    if (!vmp->PVM) continue;
    const TVMHostInfo& h = vmp->PVM->VMHostInfo;
    const THostKey& key = keys.at(vmp.get());
    // Groups by type and reference, not by name, so two datacenters of the same name get a node
    // each.
    if (!curDC || key[0] != (*curDC)[0] || key[1] != (*curDC)[1]) {
      TVMTreeNode n;
      n.Text = h.DatacenterName;
      n.Image = n.ExpandedImage = wiDatacenter;
      Tree.Root.Children.push_back(std::move(n));
      dc = static_cast<int>(Tree.Root.Children.size()) - 1;
      curDC = &key;
      // Makes the next test open a host node under the new datacenter, even if the host part of
      // the key is the same.
      curHost = nullptr;
    }
    TVMTreeNode& dcNode = Tree.Root.Children[dc];
    if (!curHost || key[2] != (*curHost)[2] || key[3] != (*curHost)[3]) {
      TVMTreeNode n;
      n.Kind = TVMTreeNodeKind::Host;
      n.Text = h.HostName;
      n.Image = n.ExpandedImage = wiHost;
      n.VM = vmp.get();
      dcNode.Children.push_back(std::move(n));
      host = static_cast<int>(dcNode.Children.size()) - 1;
      curHost = &key;
    }
    dcNode.Children[host].Children.push_back(VMNode(*vmp, Tree));
  }
  // The walk followed the references' order; this sorts each level by the text shown.
  FinishTree(Tree);
  return true;
}
