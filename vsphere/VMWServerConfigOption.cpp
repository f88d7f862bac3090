/*
 * Finds the configuration option for a virtual machine version by asking an environment browser,
 * and falls back to the default option of a given host. The version path lists the descriptor
 * keys, queries them one by one and keeps the first option whose own version matches. Both paths
 * can share a cache owned by the caller, which remembers misses as well as hits. Failed calls
 * count as "none found", so the caller sees just true or false.
 */
#include "vsphere/VMWServerConfigOption.h"

#include <algorithm>

#include "foundation/TextUtils.h"
#include "vsphere/InventoryTree.h"

namespace {

// The type name is what marks a real answer: a call that did not throw but gave an object without
// one counts as no option.
bool IsConfigOption(const TDataObject& AObject) { return !AObject.TypeName().empty(); }

}  // namespace

bool TVMWServer::GetVMConfigOption(const std::string& VMVersion, const TManagedObjectReference* EnvBrowserRef,
                                   const TManagedObjectReference* HostRef, TDataObject& VMConfigOption) {
  return GetVMConfigOptionCached(VMVersion, EnvBrowserRef, HostRef, VMConfigOption, nullptr);
}

bool TVMWServer::GetVMConfigOptionCached(const std::string& VMVersion, const TManagedObjectReference* EnvBrowserRef,
                                         const TManagedObjectReference* HostRef, TDataObject& VMConfigOption,
                                         TConfigOptionCache* ACache) {
  VMConfigOption = TDataObject();
  if (!EnvBrowserRef) return false;
  const std::string browserKey = InventoryRefKey(EnvBrowserRef->Type, EnvBrowserRef->Value);
  std::optional<TDataObject> found;
  if (!VMVersion.empty()) {
    // Upper-cased because versions are compared without regard to case below, so "vmx-08" and
    // "VMX-08" share one entry.
    const auto versionKey = std::make_pair(browserKey, UpperCaseAscii(VMVersion));
    if (ACache && ACache->ByVersion.count(versionKey)) {
      // The entry may hold no option; a remembered miss skips the queries too and goes on to the
      // host fallback.
      found = ACache->ByVersion[versionKey];
    } else {
      std::vector<std::string> keys;
      try {
        if (!FServiceConnection) throw EException("Not connected");
        TDataObject request;
        request.Set("_this", *EnvBrowserRef);
        const TDataObject answer = FServiceConnection->Call("QueryConfigOptionDescriptor", request);
        for (const TDataValue* d : answer.GetAll("returnval"))
          if (d->Object()) keys.push_back(d->Object()->GetText("key"));
      } catch (const std::exception&) {
        keys.clear();
      }
      const auto named = std::find_if(keys.begin(), keys.end(),
                                      [&](const std::string& k) { return SameTextAscii(k, VMVersion); });
      // The key that equals the version moves to the front and the rest keep their order: a, b, c
      // with c named becomes c, a, b. This must precede the cut below, or a named key far down the
      // list would be lost.
      if (named != keys.end()) std::rotate(keys.begin(), named, named + 1);
      if (keys.size() > static_cast<std::size_t>(MaxConfigOptionKeys)) keys.resize(MaxConfigOptionKeys);
      for (const std::string& key : keys) {
        try {
          TDataObject request;
          request.SetText("key", key);
          TDataObject option = CallPort("QueryConfigOption", *EnvBrowserRef, std::move(request));
          // The key is only a hint; the version inside the option decides, so a key with another
          // name can still match.
          if (IsConfigOption(option) && SameTextAscii(option.GetText("version"), VMVersion)) {
            found = std::move(option);
            break;
          }
        } catch (const std::exception&) {
        }
      }
      if (ACache) ACache->ByVersion[versionKey] = found;
    }
  }
  // Reached for an empty version as well as for one without a match, so the option returned here
  // may be of another version than the one asked for.
  if (!found && HostRef) {
    const auto hostKey = std::make_pair(browserKey, InventoryRefKey(HostRef->Type, HostRef->Value));
    if (ACache && ACache->ByHost.count(hostKey)) {
      found = ACache->ByHost[hostKey];
    } else {
      try {
        TDataObject request;
        request.Set("host", *HostRef);
        TDataObject option = CallPort("QueryConfigOption", *EnvBrowserRef, std::move(request));
        if (IsConfigOption(option)) found = std::move(option);
      } catch (const std::exception&) {
      }
      if (ACache) ACache->ByHost[hostKey] = found;
    }
  }
  if (!found) return false;
  VMConfigOption = std::move(*found);
  return true;
}
