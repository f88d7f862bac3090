/*
 * Builds the menu in a fixed order: user and computer name, the drive-label template, then the
 * labelled volumes.
 */
#include "wizards/model/VariableMenu.h"

std::vector<TVariableMenuItem> BuildVariableMenu(const TPathVariableSources& Sources) {
  std::vector<TVariableMenuItem> items;
  for (const char* name : {"USERNAME", "COMPUTERNAME"}) {
    const std::string var = std::string("%") + name + "%";
    std::string value = ExpandFolderVariables(var, Sources);
    // The environment is asked only for what ExpandFolderVariables left unexpanded. A percent sign
    // that still remains counts as no value, and the item is left out.
    if (value.find('%') != std::string::npos) value = ExpandEnvStrings(value);
    if (value.find('%') == std::string::npos) items.push_back({var + "\t" + value, var});
  }
  items.push_back({"%DRIVEBYLABEL:<drivelabel>%", "%DRIVEBYLABEL:<drivelabel>%"});
  if (Sources.MountedVolumes)
    for (const TMountedVolume& v : Sources.MountedVolumes()) {
      if (v.Label.empty()) continue;
      const std::string var = "%DRIVEBYLABEL:" + v.Label + "%";
      items.push_back({var + "\t" + v.MountPoint, var});
    }
  return items;
}
