#pragma once
// One inventory object from the property collector, linked into the tree the wizards show.
// It owns its ObjectContent and the VM or resource-pool description made from it; the tree
// links are not owned (the list or tree holding the nodes owns them). One thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "records/RestoreTargets.h"
#include "records/SharedText.h"
#include "records/VMInfo.h"
#include "vsphere/data/DynamicProperty.h"

class TObjContentInfo {
 public:
  explicit TObjContentInfo(TObjectContent AObjCont);
  TObjContentInfo(const TObjContentInfo&) = delete;
  TObjContentInfo& operator=(const TObjContentInfo&) = delete;

  // Index into ObjCont.propSet of the first property of exactly that class and name (case
  // folded); -1 when none.
  int GetPropertyIndex(TDynamicPropertyClass RequiredClassType, const std::string& AName) const;
  int GetPropertyIndexEx(const std::string& AName) const;

  std::string ObjType() const;
  std::string Text() const;
  std::string Name();
  std::string ParentText();
  std::string ParentType();
  std::string ResourcePoolText();
  std::string ResourcePoolType();

  void GetDebugDesc(std::vector<std::string>& SList) const;

  TObjectContent ObjCont;
  TObjContentInfo* Parent = nullptr;
  TObjContentInfo* FirstChild = nullptr;
  TObjContentInfo* Sibling = nullptr;
  int Level = 0;
  bool Selected = false;
  int NameIndex = -2;  // -2 not looked up yet, -1 absent
  int ParentIndex = -2;
  int ResourcePoolIndex = -2;
  std::unique_ptr<TVMInfo> PVMI;  // set for a VM
  std::unique_ptr<TRPInfo> PRPI;  // set for a resource pool
  TSharedText ParentFolders;  // the folders above a node in a restore-target tree
  void* TagObj = nullptr;  // the user interface's, not owned

 private:
  const TDynamicProperty* CachedProperty(int& AIndex, TDynamicPropertyClass AClass, const char* AName);
};
