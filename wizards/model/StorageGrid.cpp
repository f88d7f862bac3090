/*
 * Turns one resource pool of the inventory into a flat list of grid rows, and turns the checked
 * row back into a storage record. Fill appends its rows through AddRow and gives each datastore
 * row the pool pointer with a host and a datastore index; GetSelectedStorage follows those three
 * back to the records. The indexes stand for positions, so the pool's host and datastore lists
 * must keep their order between the two calls. MeasureTabColumns collects column widths per host
 * table, and ToggleGridBox moves the check mark between rows of one group.
 */
#include "wizards/model/StorageGrid.h"

#include <exception>
#include <unordered_set>

#include "foundation/ByteSize.h"
#include "foundation/TextUtils.h"
#include "vsphere/InventoryTree.h"

const std::vector<std::string>& RestoreWizardImageNames() {
  // The settings wizard's pictures but its last (X_OPEN), then the restore wizard's three.
  static const std::vector<std::string> names = [] {
    // Taking exactly rwiBackupFullS (23) names puts the three added ones at 23, 24 and 25, the
    // values of TRestoreWizardImage. The settings list must hold at least 23 names, or the end
    // iterator would lie past it.
    std::vector<std::string> n(WizardImageNames().begin(), WizardImageNames().begin() + rwiBackupFullS);
    n.insert(n.end(), {"X_BACKUP_FULL_S", "X_BACKUP_DIFF_S", "X_DATASTORE"});
    return n;
  }();
  return names;
}

namespace {

// The datacenter above a pool that knows its VM folder, or null.
TObjContentInfo* DatacenterWithVMFolder(TObjContentInfo* APool, const TManagedObjectReference*& AVMFolder) {
  AVMFolder = nullptr;
  int steps = 0;
  // The walk starts at the parent, and the cap of 1000 steps ends a parent chain that loops. A
  // datacenter without a usable vmFolder reference is passed over and the search goes on above it.
  // AVMFolder points into the returned object's properties and is null whenever the result is
  // null.
  for (TObjContentInfo* o = APool ? APool->Parent : nullptr; o && steps < 1000; o = o->Parent, ++steps) {
    if (!SameTextAscii(o->ObjType(), "Datacenter")) continue;
    const int i = o->GetPropertyIndex(TDynamicPropertyClass::ManagedObjectReference, "vmFolder");
    if (i < 0) continue;
    if (const TManagedObjectReference* r = o->ObjCont.propSet[i].val.Reference()) {
      AVMFolder = r;
      return o;
    }
  }
  return nullptr;
}

}  // namespace

// The datastore rows show a VM as the settings wizard's tree does.
int StorageGridVMImage(const TVMInfo& AVM) { return VMNodeImage(AVM); }

void TStorageGrid::Clear() {
  Rows.clear();
  TabInfo.clear();
  Interaction.Reset();
}

// The result is an index because a later push_back may move the rows, which would leave a
// reference dangling.
int TStorageGrid::AddRow(std::string AText, int AStyle, int ALevel, int AImageIndex, const void* ANode) {
  TStorageRow r;
  r.Text = std::move(AText);
  r.Style = AStyle;
  r.OffsetX = 16 * ALevel;
  r.ImageIndex = AImageIndex;
  r.Node = ANode;
  Rows.push_back(std::move(r));
  return static_cast<int>(Rows.size()) - 1;
}

void TStorageGrid::MeasureTabColumns(int T, const std::string& AText, bool ABold) {
  if (T < 0 || T >= static_cast<int>(TabInfo.size())) return;
  TStorageTabInfo& t = TabInfo[T];
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    const std::size_t tab = AText.find('\t', start);
    if (tab == std::string::npos) break;  // the last field reaches to the cell's edge
    // The header has seven fields and six TABs, so it yields six widths. Without a TextWidth
    // function each of them is 16, the padding alone.
    const int w = (TextWidth ? TextWidth(AText.substr(start, tab - start), ABold) : 0) + 16;
    if (t.size() <= i) t.resize(i + 1, 0);
    if (w > t[i]) t[i] = w;
    start = tab + 1;
  }
}

void TStorageGrid::Fill(TObjContentInfo* P, const std::string& AWantedName, bool APreselect, const void* ANode) {
  // Clearing comes before the null test, so a null pool leaves an empty grid and not the rows of
  // the pool shown before.
  Clear();
  if (!P || !P->PRPI) return;
  Rows.reserve(20);
  try {
    AddRow(P->Name(), 2, 0, wiResourcePool, ANode);
    AddRow("", 0, 0, -1, ANode);
    bool preselected = false;
    const TSharedList<THostSystemInfo>& hosts = P->PRPI->CompRes->Hosts;
    // A host the compute resource names again gets no second section: the rows follow the
    // hosts and datastores the answer holds, not the times one names the other.
    std::unordered_set<std::string> shown;
    for (std::size_t h = 0; h < hosts.size(); ++h) {
      const THostSystemInfo& host = hosts[h];
      if (!shown.insert(InventoryRefKey(host.Type_, host.Text)).second) continue;
      AddRow(host.Name, 1, 0, wiHost, ANode);
      // One width list serves the header and all datastore rows of this host, which keeps their
      // columns aligned; another host's table gets its own.
      TabInfo.emplace_back();
      const int t = static_cast<int>(TabInfo.size()) - 1;
      MeasureTabColumns(t, kTableHeader, true);
      // Image index 1000 lies beyond the picture list, so the space is kept with nothing drawn and
      // the header text starts where the datastore texts do.
      const int header = AddRow(kTableHeader, 2, 1, 1000, ANode);
      Rows[header].Button = bbsOnlySpace;
      Rows[header].TabInfoIndex = t;
      for (std::size_t d = 0; d < host.DataStores.size(); ++d) {
        const TDataStoreInfo& ds = host.DataStores[d];
        const std::string text = ds.Name + "\t" + ds.FSType + "\t" + FormatByteSizeDec(ds.Capacity_x64, 2) + "\t" +
                                 FormatByteSizeDec(ds.FreeSpace_x64, 2) + "\t" +
                                 (ds.perFileThinProvisioningSupported ? "Supported" : "Not Supported") + "\t" +
                                 (ds.multipleHostAccess ? "Multiple host" : "Single host") + "\t" + ds.Desc;
        MeasureTabColumns(t, text, false);
        const int r = AddRow(text, 0, 1, rwiDatastore, ANode);
        // This reference holds only until the next AddRow, which may move the vector's storage.
        TStorageRow& row = Rows[r];
        if (ds.Accessible) {
          row.Button = bbsRadioNormal;
        } else {
          // GetSelectedStorage accepts bbsRadioNormal rows only, so a datastore that is not
          // accessible can't become the target.
          row.Button = bbsDisabled;
          row.Hint = "Datastore not accessible";
        }
        row.GroupIndex = 1;
        row.TabInfoIndex = t;
        row.ResourcePool = P;
        // The plain loop index is stored, counting hosts that were skipped as duplicates: for
        // hosts A, A, B the datastores of B get HostIndex 2, which is B's place in Hosts.
        row.HostIndex = static_cast<int>(h);
        row.DatastoreIndex = static_cast<int>(d);
        // All datastore rows are in group 1 across the hosts, and several hosts may list the same
        // name. Stopping at the first match keeps a single row of the group checked.
        if (APreselect && !preselected && ds.Accessible && SameTextAscii(ds.Name, AWantedName)) {
          row.Checked = true;
          preselected = true;
        }
      }
      AddRow("", 0, 0, -1, ANode);
    }
    bool noted = false;
    // A sibling chain that loops ends at the first object seen twice.
    std::unordered_set<const TObjContentInfo*> seen;
    for (TObjContentInfo* c = P->FirstChild; c && seen.insert(c).second; c = c->Sibling) {
      // Children that are not VMs are left out, and the heading is added with the first VM found,
      // so a pool without VMs shows no heading.
      if (!c->PVMI) continue;
      if (!noted) {
        AddRow("Note: Virtual machines existing in this resource pool", 4, 0, -1, ANode);
        noted = true;
      }
      AddRow(c->PVMI->VMName, 5, 1, StorageGridVMImage(*c->PVMI), ANode);
    }
  } catch (const std::exception&) {
    // The rows made so far stay; the owner shows them.
  }
}

bool TStorageGrid::GetSelectedStorage(TRestoreStorage& Storage) const {
  ClearRestoreStorage(Storage);
  for (const TStorageRow& row : Rows) {
    if (row.Button != bbsRadioNormal || !row.Checked || !row.ResourcePool || !row.ResourcePool->PRPI ||
        row.HostIndex < 0 || row.DatastoreIndex < 0)
      continue;
    const TRPInfo& rp = *row.ResourcePool->PRPI;
    // Both indexes are compared with the present list sizes, because the lists may have become
    // shorter since Fill stored them.
    if (row.HostIndex >= static_cast<int>(rp.CompRes->Hosts.size())) continue;
    const THostSystemInfo& host = rp.CompRes->Hosts[row.HostIndex];
    if (row.DatastoreIndex >= static_cast<int>(host.DataStores.size())) continue;
    const TDataStoreInfo& ds = host.DataStores[row.DatastoreIndex];
    try {
      const TManagedObjectReference* vmFolder = nullptr;
      // Folders "A/B" and name "DC" give the path "A/B/DC"; without parent folders it is just
      // "DC". An exception in this part passes over the row, and the next checked one is tried.
      if (TObjContentInfo* dc = DatacenterWithVMFolder(row.ResourcePool, vmFolder)) {
        const std::string name = dc->Name();
        Storage.DataCenterPathName =
            !dc->ParentFolders.empty() && !name.empty() ? dc->ParentFolders + "/" + name : name;
        Storage.DataCenterText = dc->Text();
        Storage.DataCenterType = dc->ObjType();
        Storage.VMFolderText = vmFolder->Value;
        Storage.VMFolderType = vmFolder->Type;
      }
    } catch (const std::exception&) {
      continue;
    }
    Storage.RPName = rp.Name;
    Storage.RPText = rp.Text;
    Storage.RPType = rp.Type_;
    Storage.EnvBrowserText = rp.CompRes->EnvBrowserText;
    Storage.EnvBrowserType = rp.CompRes->EnvBrowserType;
    Storage.HostName = host.Name;
    Storage.HostText = host.Text;
    Storage.HostType = host.Type_;
    Storage.DSName = ds.Name;
    Storage.DSText = ds.Text;
    Storage.DSType = ds.Type_;
    Storage.VDFlatVer2Supported = host.SupportsVDFlatVer2;
    // Thin provisioning needs the host's flat version 2 support, the host's own thin support and
    // the datastore's. Eager scrubbing depends on the host alone.
    Storage.ThinProvSupported =
        host.SupportsVDFlatVer2 && host.SupportsThinProv && ds.perFileThinProvisioningSupported;
    Storage.EagerlyScrubSupported = host.SupportsVDFlatVer2 && host.SupportsEagerlyScrub;
    Storage.TotalSize_x64 = ds.Capacity_x64;
    Storage.FreeSize_x64 = ds.FreeSpace_x64;
    // The VM folder decides success. A row without one has filled the record, yet the loop goes on
    // to the next checked row.
    if (!Storage.VMFolderText.empty()) return true;
  }
  return false;
}

// Row must be a valid index. With row 4 checked, toggling row 7 of the same group checks 7,
// unchecks 4 and lists 4 in Effect.Repaint; the toggled row itself is not listed. Toggling a
// checked radio row leaves it checked.
void ToggleGridBox(std::vector<TStorageRow>& Rows, int Row, TGridEffect& Effect) {
  TStorageRow& row = Rows[Row];
  if (row.Button == bbsCheckNormal) {
    row.Checked = !row.Checked;
    return;
  }
  row.Checked = true;
  for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
    TStorageRow& other = Rows[i];
    if (i == Row || other.Button != bbsRadioNormal || other.GroupIndex != row.GroupIndex || !other.Checked) continue;
    other.Checked = false;
    Effect.Repaint.push_back(i);
  }
}
