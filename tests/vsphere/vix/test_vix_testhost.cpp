// The test host's VM disks read and written through the binding and the stand-in library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestHost.h"
#include "vsphere/vix/VixConnection.h"
#include "vsphere/vix/VixDiskLibBinding.h"

namespace {

struct TDisk {
  std::string DatastorePath, Descriptor, Data;
};

// Every descriptor in the host's datastore folders, with its flat data file.
std::vector<TDisk> HostDisks(const TTestHost& AHost) {
  namespace fs = std::filesystem;
  std::vector<TDisk> disks;
  for (const TTestHostDatastore& ds : AHost.Datastores()) {
    if (!fs::is_directory(ds.Folder)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(ds.Folder)) {
      std::string name = e.path().filename().string();
      if (e.path().extension() != ".vmdk" || name.ends_with("-flat.vmdk")) continue;
      std::string data = (e.path().parent_path() / (e.path().stem().string() + "-flat.vmdk")).string();
      disks.push_back({"[" + ds.Name + "] " + fs::relative(e.path(), ds.Folder).string(), e.path().string(), data});
    }
  }
  return disks;
}

}  // namespace

TEST(VixTestHostDisks, ReadsEqualTheDataFilesAndWritesLandInThem) {
  TTestHost host;
  ::setenv("BG_VDDK_MAP", host.VixMapFile().c_str(), 1);
  std::vector<TDisk> disks = HostDisks(host);
  ASSERT_FALSE(disks.empty());

  TVixConnection vix(nullptr, {});
  std::string error;
  ASSERT_TRUE(vix.VixConnect(host.HostPort(), host.User(), host.Password(), "moid=vm-1", "", false, true,
                             host.Thumbprint(), error)) << error;
  TVixDiskLibEntryPoints lib = VixDiskLibEntryPoints();
  TVixGlobalData& d = vix.Data();
  for (const TDisk& disk : disks) {
    SCOPED_TRACE(disk.DatastorePath);
    d.DiskFile = disk.DatastorePath;
    ASSERT_EQ(lib.Open(d.Connection, d.DiskFile.c_str(), 0, &d.DiskHandle), VIX_OK);
    d.ConnectState = vcnsOpened;
    VixDiskLibInfo* info = nullptr;
    ASSERT_EQ(lib.GetInfo(d.DiskHandle, &info), VIX_OK);
    const std::uint64_t sectors = info->capacity;
    EXPECT_NE(std::string(info->uuid), "");
    lib.FreeInfo(info);
    ASSERT_GT(sectors, 0u);
    ASSERT_EQ(std::filesystem::file_size(disk.Data), sectors * 512);

    std::string data(sectors * 512, '\0');
    ASSERT_EQ(lib.Read(d.DiskHandle, 0, sectors, reinterpret_cast<std::uint8_t*>(data.data())), VIX_OK);
    std::string copy = disk.Data + ".read";
    WriteWholeFile(copy, data);
    std::string out;
    EXPECT_EQ(RunProcess({"cmp", copy, disk.Data}, &out), 0) << out;
    EXPECT_NE(data, std::string(data.size(), '\0'));

    std::string block(1024, 'Q');
    ASSERT_EQ(lib.Write(d.DiskHandle, 2, 2, reinterpret_cast<const std::uint8_t*>(block.data())), VIX_OK);
    EXPECT_EQ(ReadWholeFile(disk.Data).substr(1024, 1024), block);
    ASSERT_TRUE(vix.VixDisconnectEx(vcnsConnected, error)) << error;
  }

  std::string refused;
  TVixConnection wrong(nullptr, {});
  EXPECT_FALSE(wrong.VixConnect(host.HostPort(), host.User(), host.Password() + "x", "moid=vm-1", "", true, true,
                                host.Thumbprint(), refused));
  EXPECT_EQ(refused.rfind("VixDiskLib_Connect fail : ", 0), 0u) << refused;
  ::unsetenv("BG_VDDK_MAP");
}
