/*
 * Logs what the host says about itself by walking a fixed table of labels and property names over
 * its "about" object.
 */
#include "app/jobs/ServerDetails.h"

#include <string>
#include <utility>

#include "vsphere/VMWServer.h"

namespace {
// Table order is log order. Each second member is looked up as it stands, so it has to match the
// vSphere property name exactly, while the labels can be changed freely.
constexpr std::pair<const char*, const char*> kAboutFields[] = {
    {"Name : ", "name"},
    {"FullName : ", "fullName"},
    {"Vendor : ", "vendor"},
    {"Version : ", "version"},
    {"Build : ", "build"},
    {"LocaleVersion : ", "localeVersion"},
    {"LocaleBuild : ", "localeBuild"},
    {"OsType : ", "osType"},
    {"ProductLineId : ", "productLineId"},
    {"ApiType : ", "apiType"},
    {"ApiVersion : ", "apiVersion"},
    {"LicenseProductName : ", "licenseProductName"},
    {"LicenseProductVersion : ", "licenseProductVersion"},
};
}  // namespace

void LogServerDetails(const TVMWServer& AServer, const TJobLogFnc& ALog) {
  const TDataObject* content = AServer.ServiceContent();
  const TDataObject* about = content ? content->GetObject("about") : nullptr;
  if (!about) return;
  ALog(almtUnknown, "");
  ALog(almtInfo, "Server Details");
  for (const auto& [label, field] : kAboutFields) ALog(almtInfo, std::string(label) + about->GetText(field));
}
