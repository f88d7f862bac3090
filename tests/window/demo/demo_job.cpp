// The demo's job maker: from the test host's announcement line it writes the disk library
// stand-in's map and a settings file for an unattended backup of the host's first VM (listed
// over the pinned connection), all disks, rotation with a new job's counts, compressed QCOW2
// into "backups/" of the demo folder.
//
//   demo_job <file holding the announcement line> <demo folder>
//
// Prints the settings file's path; exit status 0, or 1 with the reason on the error output.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "app/core/SettingsDocument.h"
#include "foundation/AppLog.h"
#include "tests/support/TempFolder.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"

namespace {

std::string FirstLine(const std::string& AFile) {
  std::ifstream In(AFile);
  std::string Line;
  if (!In || !std::getline(In, Line)) throw std::runtime_error("no announcement line in \"" + AFile + "\"");
  return Line;
}

int Make(const std::string& AAnnouncementFile, const std::string& AFolder) {
  const TTestHostAnnouncement Host = ParseTestHostAnnouncement(FirstLine(AAnnouncementFile));
  // The map holds the host's password: readable by its owner only.
  const std::string Map = AFolder + "/vix-map.ini";
  WriteWholeFile(Map, Host.VixMapText());
  ::chmod(Map.c_str(), 0600);

  TAppLogList Log({}, false, {});
  TVMWServer Server(&Log);
  ConnectToTestHost(Server, Host);
  const TVMInfo VM = FirstTestHostVM(Server);

  TBackupConfig C;
  DefaultBackupConfig(C);
  C.vCenterAddr = Host.HostPort();
  C.vCenterUser = Host.User;
  C.vCenterPass = Host.Password;
  C.vCenterThumbprint = Host.Thumbprint;
  C.BackupsRotation = true;
  C.BackupsFolder.Original = AFolder + "/backups";
  C.DiskFileFormat = bffQCOW2;
  C.FullCompression = 1;
  C.DiffCompression = 1;
  C.BackupVM = {ConfiguredVM(VM, true)};

  const std::string Job = AFolder + "/demo.dbw";
  TSettingsDocument Document(AFolder + "/LastSettings.dbw");
  Document.SetBackupConfig(C);
  std::string Error;
  if (!Document.SaveSettings(Job, Error)) throw std::runtime_error(Error);
  std::printf("%s\n", Job.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo_job <announcement file> <demo folder>\n");
    return 1;
  }
  try {
    return Make(argv[1], argv[2]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "demo_job: %s\n", E.what());
    return 1;
  }
}
