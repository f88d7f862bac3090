// The test host's VM disks read and written through the binding and the stand-in library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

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
    // A datastore without a folder is skipped, since the recursive iterator would throw on it.
    if (!fs::is_directory(ds.Folder)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(ds.Folder)) {
      std::string name = e.path().filename().string();
      // Flat data files carry the same extension as descriptors and have to be told apart by the
      // end of their name.
      if (e.path().extension() != ".vmdk" || name.ends_with("-flat.vmdk")) continue;
      // The stem drops the extension, so "disk1.vmdk" leads to "disk1-flat.vmdk" in the same
      // folder.
      std::string data = (e.path().parent_path() / (e.path().stem().string() + "-flat.vmdk")).string();
      disks.push_back({"[" + ds.Name + "] " + fs::relative(e.path(), ds.Folder).string(), e.path().string(), data});
    }
  }
  return disks;
}

// SOAP calls to the host through the curl program, keeping the session in a cookie jar.
class TSoapCalls {
 public:
  // Only references are kept, so the host and the temporary folder must outlive this object.
  TSoapCalls(const TTestHost& AHost, const TTempFolder& ATemp) : FHost(AHost), FTemp(ATemp) {}
  std::string Call(const std::string& ABody) {
    WriteWholeFile(FTemp / "body.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
                   "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" +
                       ABody + "</soapenv:Body></soapenv:Envelope>");
    std::string out;
    // The same jar is read with -b and written with -c, which carries the login's cookie into
    // later calls. The host's own certificate is the trusted one, and a configured proxy is
    // bypassed. Without its fail option curl also returns 0 for an HTTP error status, so callers
    // have to look for the expected element in the answer.
    EXPECT_EQ(RunProcess({"curl", "-s", "--noproxy", "*", "--cacert", FHost.CertificateFile(), "-b", FTemp / "jar", "-c",
                          FTemp / "jar", "-H", "Content-Type: text/xml", "--data-binary", "@" + (FTemp / "body.xml"),
                          FHost.Url()},
                         &out),
              0);
    return out;
  }

 private:
  const TTestHost& FHost;
  const TTempFolder& FTemp;
};

std::string Between(const std::string& AText, const std::string& ARegex) {
  std::smatch m;
  // Gives the first group of the first match, so the expression needs one group. No match and an
  // empty group both give "", which callers test before using the value.
  return std::regex_search(AText, m, std::regex(ARegex)) ? m[1].str() : "";
}

}  // namespace

TEST(VixTestHostDisks, SnapshotReadsTheFrozenDataAfterTheLiveDiskChanged) {
  TTestHost host;
  TTempFolder temp("bgvixsoap");
  ::setenv("BG_VDDK_MAP", host.VixMapFile().c_str(), 1);
  TSoapCalls soap(host, temp);
  // The login has to come first, as its cookie is what the later calls are made with.
  ASSERT_NE(soap.Call("<Login xmlns=\"urn:vim25\"><_this type=\"SessionManager\">ha-sessionmgr</_this><userName>" +
                      host.User() + "</userName><password>" + host.Password() + "</password></Login>")
                .find("LoginResponse"),
            std::string::npos);
  std::string vm = Between(soap.Call("<FindByInventoryPath xmlns=\"urn:vim25\"><_this type=\"SearchIndex\">"
                                     "ha-searchindex</_this><inventoryPath>ha-datacenter/vm/ha-host_VM0"
                                     "</inventoryPath></FindByInventoryPath>"),
                           "type=\"VirtualMachine\">([^<]+)<");
  ASSERT_NE(vm, "");
  ASSERT_NE(soap.Call("<CreateSnapshot_Task xmlns=\"urn:vim25\"><_this type=\"VirtualMachine\">" + vm +
                      "</_this><name>backup</name><memory>false</memory><quiesce>false</quiesce></CreateSnapshot_Task>")
                .find("CreateSnapshot_TaskResponse"),
            std::string::npos);

  const TTestHostDatastore& ds = host.Datastores().at(0);
  const std::string base = ds.Folder + "/ha-host_VM0/disk1.vmdk";
  // The snapshot's reference is taken from the descriptor, where the host noted its frozen copy: a
  // line "frozen.snapshot-1=..." gives "snapshot-1".
  const std::string snapshot = Between(ReadWholeFile(base), "frozen\\.([^=]+)=");
  ASSERT_NE(snapshot, "");
  // Kept from before the live write below; this is the content the snapshot connection must still
  // deliver.
  const std::string before = ReadWholeFile(ds.Folder + "/ha-host_VM0/disk1-flat.vmdk");

  // The snapshot keeps its own disk record on the base file; the VM's moved to the delta.
  auto devices = [&](const std::string& AType, const std::string& ARef) {
    return soap.Call("<RetrieveProperties xmlns=\"urn:vim25\"><_this type=\"PropertyCollector\">ha-property-collector"
                     "</_this><specSet><propSet><type>" + AType + "</type><pathSet>config.hardware.device</pathSet>"
                     "</propSet><objectSet><obj type=\"" + AType + "\">" + ARef + "</obj></objectSet></specSet>"
                     "</RetrieveProperties>");
  };
  EXPECT_EQ(Between(devices("VirtualMachineSnapshot", snapshot), "<fileName>([^<]+)</fileName>"),
            "[" + ds.Name + "] ha-host_VM0/disk1.vmdk");
  EXPECT_EQ(Between(devices("VirtualMachine", vm), "<fileName>([^<]+)</fileName>"),
            "[" + ds.Name + "] ha-host_VM0/disk1-000001.vmdk");

  // The live VM writes through its new delta disk, into the data the snapshot does not see.
  TVixConnection live(nullptr, {});
  std::string error;
  ASSERT_TRUE(live.VixConnect(host.HostPort(), host.User(), host.Password(), "moid=" + vm, "", false, true,
                              host.Thumbprint(), error)) << error;
  // The table is copied after VixConnect, which loads the library. A copy taken while nothing is
  // loaded would have no functions in it.
  TVixDiskLibEntryPoints lib = VixDiskLibEntryPoints();
  VixDiskLibHandle disk = nullptr;
  std::string delta = "[" + ds.Name + "] ha-host_VM0/disk1-000001.vmdk";
  ASSERT_EQ(lib.Open(live.Data().Connection, delta.c_str(), 0, &disk), VIX_OK);
  // 4096 bytes are the eight sectors written from sector 0 on.
  std::string block(4096, 'Z');
  ASSERT_EQ(lib.Write(disk, 0, 8, reinterpret_cast<const std::uint8_t*>(block.data())), VIX_OK);
  // The disk was opened through the table and not through the connection, which therefore does not
  // know the handle. The test has to close it itself.
  ASSERT_EQ(lib.Close(disk), VIX_OK);

  TVixConnection backup(nullptr, {});
  // This second connection exists alongside the live one and differs from it in three ways: it
  // names the snapshot, is read-only and does not allow SSL.
  ASSERT_TRUE(backup.VixConnect(host.HostPort(), host.User(), host.Password(), "moid=" + vm, snapshot, true, false,
                                host.Thumbprint(), error)) << error;
  std::string path = "[" + ds.Name + "] ha-host_VM0/disk1.vmdk";
  ASSERT_EQ(lib.Open(backup.Data().Connection, path.c_str(), VIXDISKLIB_FLAG_OPEN_READ_ONLY, &disk), VIX_OK);
  std::string data(before.size(), '\0');
  // Reading counts in sectors, so the byte size taken from the data file is divided by 512.
  ASSERT_EQ(lib.Read(disk, 0, data.size() / 512, reinterpret_cast<std::uint8_t*>(data.data())), VIX_OK);
  EXPECT_EQ(data, before);
  EXPECT_EQ(lib.Close(disk), VIX_OK);
  // The write through the delta disk did change the base's flat file. The equal data above
  // therefore came from the frozen copy and not from a file left untouched.
  EXPECT_EQ(ReadWholeFile(ds.Folder + "/ha-host_VM0/disk1-flat.vmdk").substr(0, 4096), block);
  ::unsetenv("BG_VDDK_MAP");
}

TEST(VixTestHostDisks, ReadsEqualTheDataFilesAndWritesLandInThem) {
  TTestHost host;
  ::setenv("BG_VDDK_MAP", host.VixMapFile().c_str(), 1);
  std::vector<TDisk> disks = HostDisks(host);
  // With an empty list the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(disks.empty());

  TVixConnection vix(nullptr, {});
  std::string error;
  ASSERT_TRUE(vix.VixConnect(host.HostPort(), host.User(), host.Password(), "moid=vm-1", "", false, true,
                             host.Thumbprint(), error)) << error;
  for (const TDisk& disk : disks) {
    // Adds the disk's path to any failure reported in this pass of the loop.
    SCOPED_TRACE(disk.DatastorePath);
    ASSERT_TRUE(vix.OpenDisk(disk.DatastorePath, false, error)) << error;
    VixDiskLibInfo* info = nullptr;
    ASSERT_EQ(vix.GetInfo(&info), VIX_OK);
    // The capacity is copied out because the structure is given back below and must not be read
    // after that.
    const std::uint64_t sectors = info->capacity;
    EXPECT_NE(std::string(info->uuid), "");
    vix.FreeInfo(info);
    ASSERT_GT(sectors, 0u);
    // Capacity counts sectors of 512 bytes, so the flat file must have exactly that size; the
    // reads and offsets below rely on it.
    ASSERT_EQ(std::filesystem::file_size(disk.Data), sectors * 512);

    std::string data(sectors * 512, '\0');
    ASSERT_EQ(vix.Read(0, sectors, reinterpret_cast<std::uint8_t*>(data.data())), VIX_OK);
    // The copy ends in ".read" and lies beside the data file, so cmp can compare the two byte by
    // byte. The list of disks was gathered before and is not affected.
    std::string copy = disk.Data + ".read";
    WriteWholeFile(copy, data);
    std::string out;
    EXPECT_EQ(RunProcess({"cmp", copy, disk.Data}, &out), 0) << out;
    // The buffer started out as zeros, so this rules out that the comparison merely matched zeros
    // with zeros.
    EXPECT_NE(data, std::string(data.size(), '\0'));

    std::string block(1024, 'Q');
    // Two sectors from sector 2 on are bytes 1024 to 2047, the stretch then cut from the file.
    ASSERT_EQ(vix.Write(2, 2, reinterpret_cast<const std::uint8_t*>(block.data())), VIX_OK);
    EXPECT_EQ(ReadWholeFile(disk.Data).substr(1024, 1024), block);
    // Closes this disk and keeps the connection, so the next pass opens its disk on the same one.
    ASSERT_TRUE(vix.VixDisconnectEx(vcnsConnected, error)) << error;
  }

  std::string refused;
  TVixConnection wrong(nullptr, {});
  EXPECT_FALSE(wrong.VixConnect(host.HostPort(), host.User(), host.Password() + "x", "moid=vm-1", "", true, true,
                                host.Thumbprint(), refused));
  // Searching backwards from position 0 can match just at the start, so this checks the prefix and
  // leaves the library's own error text open.
  EXPECT_EQ(refused.rfind("VixDiskLib_Connect fail : ", 0), 0u) << refused;
  ::unsetenv("BG_VDDK_MAP");
}
