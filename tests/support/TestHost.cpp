/*
 * Starts the test host as a child process, reads the one JSON line it prints and keeps the result
 * in FInfo, from which the accessors build addresses and local paths. The constructor makes the
 * temporary folder first, since the child gets it as TMPDIR, then writes the certificate and map
 * files into it once the announcement is parsed. Stop ends the process and drops FProcess, which
 * turns later stop, pause and continue calls into no-ops. FSilent remembers a pause, so that Stop
 * can resume the host first.
 */
#include "tests/support/TestHost.h"

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

#include "tests/support/JsonValue.h"

#ifndef BG_TESTHOST_PROGRAM
#error BG_TESTHOST_PROGRAM must name the built test host
#endif

namespace {
// Generous: these only bound a failure on a loaded machine; a host starts in well under a second.
constexpr auto StartDeadline = std::chrono::seconds(60);
// Bounds the wait of the pause and continue signals too, not just that of the final stop.
constexpr auto StopDeadline = std::chrono::seconds(30);
}  // namespace

TTestHostAnnouncement ParseTestHostAnnouncement(const std::string& ALine) {
  const TJsonValue info = ParseJson(ALine);
  TTestHostAnnouncement a;
  a.Url = info.TextOf("url");
  a.User = info.TextOf("user");
  a.Password = info.TextOf("password");
  a.Thumbprint = info.TextOf("thumbprint");
  a.CertificatePem = info.TextOf("certificate");
  for (const TJsonValue& ds : info["datastores"].Items)
    a.Datastores.push_back({ds.TextOf("name"), ds.TextOf("datacenter"), ds.TextOf("folder")});
  // FolderUrl takes the first datastore without a check and relies on this refusal.
  if (a.Datastores.empty()) throw std::runtime_error("the test host has no datastore");
  return a;
}

std::string TTestHostAnnouncement::HostPort() const {
  const std::string scheme = "https://";
  auto end = Url.find('/', scheme.size());
  return Url.substr(scheme.size(), end - scheme.size());
}

std::string TTestHostAnnouncement::VixMapText() const {
  std::string map = "server=" + HostPort() + "\nthumbprint=" + Thumbprint + "\nuser=" + User +
                    "\npassword=" + Password + "\n";
  for (const TTestHostDatastore& ds : Datastores) map += "datastore." + ds.Name + "=" + ds.Folder + "\n";
  return map;
}

TTestHost::TTestHost(TTestHostModel AModel) : TTestHost(TTestHostOptions{.Model = AModel}) {}

TTestHost::TTestHost(const TTestHostOptions& AOptions) : FTemp(std::make_unique<TTempFolder>("bgtesthost")) {
  std::vector<std::string> args{BG_TESTHOST_PROGRAM, "-stdin"};
  if (AOptions.Model == TTestHostModel::VCenter) args.push_back("-vcenter");
  // Counts of zero or less are not passed on, which leaves the host's own defaults in force.
  if (AOptions.VMCount > 0) args.push_back("-vms=" + std::to_string(AOptions.VMCount));
  if (AOptions.DiskKiB > 0) args.push_back("-diskkb=" + std::to_string(AOptions.DiskKiB));
  if (AOptions.Disks > 0) args.push_back("-disks=" + std::to_string(AOptions.Disks));
  if (AOptions.Datastores > 0) args.push_back("-datastores=" + std::to_string(AOptions.Datastores));
  TSpawnOptions options;
  options.Env = {{"TMPDIR", FTemp->Path()}};
  options.CaptureStdout = true;
  options.HoldStdin = true;
  FProcess = std::make_unique<TChildProcess>(args, options);

  // A large inventory takes its time to build: a second more per 20 VMs.
  FInfo = ParseTestHostAnnouncement(FProcess->ReadLine(StartDeadline + std::chrono::seconds(AOptions.VMCount / 20)));
  WriteWholeFile(CertificateFile(), FInfo.CertificatePem);
  WriteWholeFile(VixMapFile(), FInfo.VixMapText());
}

// Stop runs before the members are destroyed, so the process has been told to end before FTemp
// removes the folder it works in.
TTestHost::~TTestHost() { Stop(); }

std::string TTestHost::HostPort() const { return FInfo.HostPort(); }

std::string TTestHost::LocalPath(const std::string& ADatastorePath) const {
  // For "[ds1] vm/a.vmdk" close is 4, the name is the 3 characters from 1, and rel moves from 5
  // past the space to 6, giving the datastore's folder plus "/vm/a.vmdk". A path without a leading
  // bracket or a closing one gives an empty result.
  const std::size_t close = ADatastorePath.find(']');
  if (ADatastorePath.empty() || ADatastorePath[0] != '[' || close == std::string::npos) return "";
  const std::string name = ADatastorePath.substr(1, close - 1);
  std::size_t rel = close + 1;
  while (rel < ADatastorePath.size() && ADatastorePath[rel] == ' ') ++rel;
  for (const TTestHostDatastore& ds : FInfo.Datastores)
    if (ds.Name == name) return ds.Folder + "/" + ADatastorePath.substr(rel);
  return "";
}

std::string TTestHost::FolderUrl(const std::string& APath) const {
  const TTestHostDatastore& ds = FInfo.Datastores.front();
  return "https://" + HostPort() + "/folder/" + APath + "?dcPath=" + ds.Datacenter + "&dsName=" + ds.Name;
}

void TTestHost::StopAnswering() {
  if (!FProcess) return;
  FProcess->Signal(SIGSTOP, StopDeadline);
  FSilent = true;
}

void TTestHost::ContinueAnswering() {
  if (!FProcess || !FSilent) return;
  FProcess->Signal(SIGCONT, StopDeadline);
  FSilent = false;
}

bool TTestHost::Stop() {
  if (!FProcess) return false;
  // A stopped host would take its SIGTERM only once it runs again.
  ContinueAnswering();
  int status = FProcess->Stop(StopDeadline);
  FProcess.reset();
  // A negative status is no wait status, so it is ruled out before the macros look at it.
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
