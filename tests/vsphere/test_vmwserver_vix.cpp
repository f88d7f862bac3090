// The session's disk-library connection against the test host and the stand-in library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "vsphere/VMWServer.h"
#include "vsphere/vix/VixDiskLibBinding.h"

namespace {

// The data file of a datastore path ("[ds] dir/name.vmdk") on this machine.
std::string DataFile(const TTestHost& AHost, const std::string& ADatastorePath) {
  // For "[ds1] vm/disk.vmdk" the bracket is found at 4, so ds is "ds1" and rel is "vm/disk.vmdk".
  // Taking five characters off rel removes ".vmdk", and the result is
  // "<folder>/vm/disk-flat.vmdk". The path must contain "] " and end in that extension.
  const size_t close = ADatastorePath.find("] ");
  const std::string ds = ADatastorePath.substr(1, close - 1);
  const std::string rel = ADatastorePath.substr(close + 2);
  for (const TTestHostDatastore& d : AHost.Datastores())
    if (d.Name == ds) return d.Folder + "/" + rel.substr(0, rel.size() - 5) + "-flat.vmdk";
  // A datastore name the host does not list gives an empty path.
  return "";
}

// Index of the first log line containing AText; -1 when none does.
int LineOf(const TAppLogList& ALog, const std::string& AText) {
  std::string line;
  // The loop has no count to go by; it ends when GetMessage returns false for an index.
  for (int i = 0; ALog.GetMessage(i, line); ++i)
    if (line.find(AText) != std::string::npos) return i;
  return -1;
}

}  // namespace

TEST(VMWServerVix, ReadsASnapshotDiskAndTearsDownAfterTheSoapSession) {
  TTestHost host;
  ::setenv("BG_VDDK_MAP", host.VixMapFile().c_str(), 1);
  // The log is declared outside the block below because the session writes to it while being
  // destroyed, and its lines are searched after that.
  TAppLogList log({}, true, {});
  std::string error;
  {
    TVMWServer server(&log);
    server.SetPinnedThumbprint(host.Thumbprint());
    ASSERT_TRUE(server.Connect(host.HostPort(), host.User(), host.Password(), error)) << error;
    TObjContentInfoList vms;
    ASSERT_TRUE(server.GetVirtualMachines(vms, error)) << error;
    ASSERT_FALSE(vms.empty());
    TVMInfo vm;
    TVMBackupSnapshots own;
    ASSERT_TRUE(server.GetVMInfo(vms.front()->Text(), vms.front()->ObjType(), vm, own, error)) << error;
    ASSERT_FALSE(vm.DisksInfo.empty());
    const std::string disk = vm.DisksInfo.front().FileName;
    // Sector 0 is read straight from the data file before the snapshot exists, so it is the
    // content the snapshot has to show later.
    const std::string frozen = ReadWholeFile(DataFile(host, disk)).substr(0, 512);
    ASSERT_EQ(frozen.size(), 512u);

    TManagedObjectReference snapshot;
    bool canRetry = false;
    ASSERT_TRUE(server.CreateSnapshot(vm, "QBrontavex_vix", "", false, false, {}, snapshot, canRetry, error)) << error;

    ASSERT_TRUE(server.VixInit(error)) << error;
    ASSERT_TRUE(server.VixConnect(host.HostPort(), host.User(), host.Password(), "moid=" + vm.Text, snapshot.Value,
                                  true, false, server.SSLThumbprint(), error))
        << error;
    EXPECT_TRUE(server.VixConnected());
    // This is a reference to the connection's state, so the checks after the disconnect below see
    // the changed values.
    const TVixGlobalData& d = server.Vix().Data();
    ASSERT_TRUE(server.Vix().OpenDisk(disk, true, error)) << error;
    EXPECT_EQ(d.ConnectState, vcnsOpened);
    std::string sector(512, '\0');
    ASSERT_EQ(server.Vix().Read(0, 1, reinterpret_cast<std::uint8_t*>(sector.data())), VIX_OK);
    EXPECT_EQ(sector, frozen);

    // Going down to vcnsConnected closes the disk but keeps the connection, which leaves the
    // connection itself for the destructor to end.
    ASSERT_TRUE(server.VixDisconnectEx(vcnsConnected, error)) << error;
    EXPECT_EQ(d.DiskHandle, nullptr);
    EXPECT_TRUE(server.VixConnected());
    EXPECT_EQ(LineOf(log, "VixDiskLib_Close fail"), -1);
  }
  // The session logs out first; the disk connection goes after it.
  const int logout = LineOf(log, "[VMWServer:Disconnect] : Disconnect Result : cnsNone");
  const int vixEnd = LineOf(log, "VixDisconnect Result : vcnsNone");
  // Both lines must exist before their order is compared: a missing logout line would give -1,
  // which is less than any index and would pass the check below.
  ASSERT_NE(logout, -1);
  ASSERT_NE(vixEnd, -1);
  EXPECT_LT(logout, vixEnd);
  EXPECT_EQ(LineOf(log, "VixDiskLib_Disconnect fail"), -1);
  ::unsetenv("BG_VDDK_MAP");
}
