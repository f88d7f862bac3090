#include "tests/support/TestHost.h"

#include <sys/wait.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/JsonValue.h"

#ifndef BG_TESTHOST_PROGRAM
#error BG_TESTHOST_PROGRAM must name the built test host
#endif

namespace {
// Generous: these only bound a failure on a loaded machine; a host starts in well under a second.
constexpr auto StartDeadline = std::chrono::seconds(60);
constexpr auto StopDeadline = std::chrono::seconds(30);
}  // namespace

TTestHost::TTestHost(TTestHostModel AModel) : TTestHost(TTestHostOptions{.Model = AModel}) {}

TTestHost::TTestHost(const TTestHostOptions& AOptions) : FTemp(std::make_unique<TTempFolder>("bgtesthost")) {
  std::vector<std::string> args{BG_TESTHOST_PROGRAM, "-stdin"};
  if (AOptions.Model == TTestHostModel::VCenter) args.push_back("-vcenter");
  if (AOptions.VMCount > 0) args.push_back("-vms=" + std::to_string(AOptions.VMCount));
  if (AOptions.DiskKiB > 0) args.push_back("-diskkb=" + std::to_string(AOptions.DiskKiB));
  TSpawnOptions options;
  options.Env = {{"TMPDIR", FTemp->Path()}};
  options.CaptureStdout = true;
  options.HoldStdin = true;
  FProcess = std::make_unique<TChildProcess>(args, options);

  // A large inventory takes its time to build: a second more per 20 VMs.
  const TJsonValue info = ParseJson(FProcess->ReadLine(StartDeadline + std::chrono::seconds(AOptions.VMCount / 20)));
  FUrl = info.TextOf("url");
  FUser = info.TextOf("user");
  FPassword = info.TextOf("password");
  FThumbprint = info.TextOf("thumbprint");
  FCertificatePem = info.TextOf("certificate");
  for (const TJsonValue& ds : info["datastores"].Items)
    FDatastores.push_back({ds.TextOf("name"), ds.TextOf("datacenter"), ds.TextOf("folder")});
  if (FDatastores.empty()) throw std::runtime_error("the test host has no datastore");
  WriteWholeFile(CertificateFile(), FCertificatePem);
  std::string map = "server=" + HostPort() + "\nthumbprint=" + FThumbprint + "\nuser=" + FUser +
                    "\npassword=" + FPassword + "\n";
  for (const TTestHostDatastore& ds : FDatastores) map += "datastore." + ds.Name + "=" + ds.Folder + "\n";
  WriteWholeFile(VixMapFile(), map);
}

TTestHost::~TTestHost() { Stop(); }

std::string TTestHost::HostPort() const {
  const std::string scheme = "https://";
  auto end = FUrl.find('/', scheme.size());
  return FUrl.substr(scheme.size(), end - scheme.size());
}

std::string TTestHost::FolderUrl(const std::string& APath) const {
  const TTestHostDatastore& ds = FDatastores.front();
  return "https://" + HostPort() + "/folder/" + APath + "?dcPath=" + ds.Datacenter + "&dsName=" + ds.Name;
}

bool TTestHost::Stop() {
  if (!FProcess) return false;
  int status = FProcess->Stop(StopDeadline);
  FProcess.reset();
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
