/*
 * Picks a VM's folder name by trying the cleaned name first and falling back to one with an id
 * when the folder belongs to someone else. Ownership is judged by names given out earlier in the
 * run and by the newest identifiable backup on disk.
 */
#include "app/jobs/VMSubFolder.h"

#include <algorithm>

#include "engine/RotatedBackupsList.h"
#include "foundation/TextEscape.h"
#include "records/VMIdentity.h"
#include "storage/vio/VirtualIOLocal.h"

namespace {

// Whether the newest backup in AFolder that names its VM names another one.
bool NewestBackupIsOtherVM(const std::string& AFolder, const std::string& ASMBIOSID, const std::string& AInstanceID) {
  if (AFolder.empty()) return false;
  TRotatedBackupsList list;
  list.Init(&LocalVirtualIO(), AFolder, RotatedFolderNamePrefix, false, false);
  const TRotatedBackupInfo* newest = nullptr;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TRotatedBackupInfo* b = list.GetItem(i);
    const TVMInfo& vm = b->Details.VMInfo;
    if (vm.VMInstanceID.empty() && vm.VMSMBIOSID.empty()) continue;  // its info file told nothing
    if (!newest || b->BkpNum > newest->BkpNum) newest = b;
  }
  // With no identifiable backup the folder counts as free.
  return newest &&
         !IsSameVM(newest->Details.VMInfo.VMSMBIOSID, ASMBIOSID, newest->Details.VMInfo.VMInstanceID, AInstanceID);
}

// An empty parent stays empty, which NewestBackupIsOtherVM answers with false, so an unset folder
// never forces the longer name.
std::string SubFolder(const std::string& AFolder, const std::string& AName) {
  return AFolder.empty() ? std::string() : LocalVirtualIO().IncludeTrailingPathDelim(AFolder) + AName;
}

}  // namespace

std::string ChooseVMSubFolder(const TVMBackupParams& P, const std::string& AVMName, const std::string& ASMBIOSID,
                              const std::string& AInstanceID, std::vector<std::string>& ATakenFolders) {
  std::string name = MakeSafeName(AVMName);
  if (P.BackupsRotation) {
    const bool taken = std::find(ATakenFolders.begin(), ATakenFolders.end(), name) != ATakenFolders.end();
    // The cheap tests come first: an empty name must not reach SubFolder, which would point at the
    // parent itself.
    if (name.empty() || taken || NewestBackupIsOtherVM(SubFolder(P.BackupsFolder, name), ASMBIOSID, AInstanceID) ||
        NewestBackupIsOtherVM(SubFolder(P.FullBackupsFolderExpanded, name), ASMBIOSID, AInstanceID))
      name = MakeSafeName(AVMName + "_" + (AInstanceID.empty() ? ASMBIOSID : AInstanceID));
  }
  ATakenFolders.push_back(name);
  return name;
}
