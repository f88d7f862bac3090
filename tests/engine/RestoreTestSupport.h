#pragma once
// Fixtures of the restore tests: stored disk chains written by our own containers, and a
// session on the test host with a read-write disk-library connection and a restore target.
// Header only: the other engine tests do not link the test host's control paths.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AppLog.h"
#include "records/TransferTally.h"
#include "storage/disks/ClusterFeed.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/Disk_VMDK.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "tests/storage/disks/BytesClusterSource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/InventoryTree.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"
#include "vsphere/data/VMDisks.h"

// A job's tally over a test's own counter of saved bytes: what the job adds lands in ASaved
// when the call's full expression ends.
class TTallyOver {
 public:
  TTallyOver(TProgressCallbackFnc ACallBack, std::int64_t ATotal, std::int64_t& ASaved)
      : FSaved(ASaved), FTally{std::move(ACallBack), ATotal, ASaved} {}
  ~TTallyOver() { FSaved = FTally.GrandSavedBytes_x64; }
  TTallyOver(const TTallyOver&) = delete;
  TTallyOver& operator=(const TTallyOver&) = delete;
  operator TTransferTally&() { return FTally; }

 private:
  std::int64_t& FSaved;
  TTransferTally FTally;
};
inline TTallyOver TallyOver(TProgressCallbackFnc ACallBack, std::int64_t ATotal, std::int64_t& ASaved) {
  return {std::move(ACallBack), ATotal, ASaved};
}

namespace restoretest {

constexpr std::int32_t KiB64 = 65536;

enum class TChainKind { Qcow2Compressed, VmdkSparse, VhdDynamic };

inline const char* ChainKindName(TChainKind AKind) {
  switch (AKind) {
    case TChainKind::Qcow2Compressed: return "qcow2";
    case TChainKind::VmdkSparse: return "vmdk";
    case TChainKind::VhdDynamic: return "vhd";
  }
  return "";
}

// Disk content no cluster of which is zero; another seed gives other bytes.
inline TBytes DiskData(std::int64_t ASize, std::uint32_t ASeed) {
  TBytes d(static_cast<std::size_t>(ASize));
  std::uint32_t x = ASeed * 2654435761U + 7;
  for (auto& b : d) {
    x = x * 1103515245U + 12345U;
    b = static_cast<std::uint8_t>((x >> 16) | 1);
  }
  return d;
}

// One backup of a chain: the clusters it stores (none: an empty container).
struct TLayer {
  std::vector<std::int64_t> Clusters;
};

// A stored chain as a restore opens it: the readers (top first) and the disk it shows.
struct TStoredChain {
  std::vector<std::shared_ptr<TReadVirtualDisk>> Readers;
  std::vector<std::string> Files;  // the containers, full backup first
  TBytes Data;
  TReadVirtualDisk* Top() const { return Readers.front().get(); }
};

inline TGUID LayerGuid(std::size_t ALayer) {
  TGUID g;
  g.D1 = static_cast<std::uint32_t>(0x5EED0000 + ALayer);
  return g;
}

// Writes one container of the chain; its parent is the previous layer's file.
inline std::string WriteLayer(TChainKind AKind, const std::string& AFile, const std::string& AParent,
                              std::size_t ALayer, std::int64_t ASize, std::int32_t AClusterB, const TBytes& AData,
                              const TLayer& ALayerSpec) {
  std::string err;
  std::unique_ptr<TVirtualDisk> disk;
  const std::uint32_t stamp = 1000 + static_cast<std::uint32_t>(ALayer);
  switch (AKind) {
    case TChainKind::Qcow2Compressed: {
      auto q = std::make_unique<TVirtualDisk_QCOW2>();
      if (!q->CreateNewDisk_x64(AFile, ASize, AClusterB, !AParent.empty(),
                                TContainerOptions{dfmQCOW2, true, -1, false, TDiskEncryption{}}, LayerGuid(ALayer),
                                stamp, AParent, AParent.empty() ? "" : "qcow2",
                                AParent.empty() ? TGUID{} : LayerGuid(ALayer - 1), stamp - 1, nullptr, err))
        return err;
      disk = std::move(q);
      break;
    }
    case TChainKind::VmdkSparse: {
      auto v = std::make_unique<TVirtualDisk_VMDK>();
      const std::string hint = AParent.empty() ? "" : std::filesystem::path(AParent).filename().string();
      if (!v->CreateNewDisk_x64(AFile, ASize, AClusterB, {}, vmdk_monolithicSparse, -1, hint, nullptr, false, err))
        return err;
      disk = std::move(v);
      break;
    }
    case TChainKind::VhdDynamic: {
      auto h = std::make_unique<TVirtualDisk_VHD>();
      if (!h->CreateNewDisk_x64(AFile, ASize, AClusterB, LayerGuid(ALayer), stamp, AParent,
                                AParent.empty() ? TGUID{} : LayerGuid(ALayer - 1), stamp - 1, nullptr, err))
        return err;
      disk = std::move(h);
      break;
    }
  }
  TBackupFilesInfo files;
  if (ALayerSpec.Clusters.empty()) {
    if (!disk->CloseDiskStream(files, err)) return err;
  } else {
    TBytesClusterSource source(AData, AClusterB, ALayerSpec.Clusters);
    TClusterFeedSettings settings;
    settings.BuffersCount = 3;
    settings.ClustersInBuffer = 4;
    if (!FeedClusters(*disk, source, settings, files, err)) return err;
  }
  if (AKind == TChainKind::VhdDynamic) {
    // A VHD child checks its parent's modification time against the stamp it recorded.
    struct utimbuf t {};
    t.actime = t.modtime = DiskTimeStampEpoch + stamp;
    if (utime(AFile.c_str(), &t) != 0) return "utime " + AFile;
  }
  return {};
}

inline std::unique_ptr<TReadVirtualDisk> ReaderFor(const std::string& AFile, std::int32_t AClusterB) {
  const std::string ext = std::filesystem::path(AFile).extension().string();
  if (ext == ".qcow2") return std::make_unique<TReadVirtualDisk_QCOW2>(AClusterB);
  if (ext == ".vmdk") return std::make_unique<TReadVirtualDisk_VMDK>(AClusterB);
  if (ext == ".vhd") return std::make_unique<TReadVirtualDisk_VHD>(AClusterB);
  return nullptr;
}

// Writes the layers (each with the data of its own seed) into AFolder and opens the chain with
// readers of AReaderClusterB bytes per cluster. Fails the test on any error.
inline TStoredChain WriteStoredChain(const std::string& AFolder, TChainKind AKind, std::int64_t ASize,
                                     std::int32_t AClusterB, const std::vector<TLayer>& ALayers,
                                     std::int32_t AReaderClusterB = KiB64) {
  TStoredChain chain;
  chain.Data.assign(static_cast<std::size_t>(ASize), 0);
  std::string parent;
  for (std::size_t i = 0; i < ALayers.size(); ++i) {
    const std::string file = AFolder + "/layer" + std::to_string(i) + "." + ChainKindName(AKind);
    const TBytes data = DiskData(ASize, static_cast<std::uint32_t>(i + 1));
    const std::string err = WriteLayer(AKind, file, parent, i, ASize, AClusterB, data, ALayers[i]);
    if (!err.empty()) throw std::runtime_error("writing " + file + ": " + err);
    for (std::int64_t c : ALayers[i].Clusters) {
      const std::int64_t from = c * AClusterB, to = std::min<std::int64_t>(from + AClusterB, ASize);
      std::copy(data.begin() + from, data.begin() + to, chain.Data.begin() + from);
    }
    chain.Files.push_back(file);
    parent = file;
  }
  std::string err;
  const TReadVirtualDiskFactory factory = [AReaderClusterB](const std::string& f) {
    return ReaderFor(f, AReaderClusterB);
  };
  if (OpenReadDiskChain(parent, "", {}, factory, chain.Readers, err) != ordOK)
    throw std::runtime_error("opening " + parent + ": " + err);
  return chain;
}

inline std::vector<std::int64_t> ClusterRange(std::int64_t AFrom, std::int64_t ATo) {
  std::vector<std::int64_t> c;
  for (std::int64_t i = AFrom; i < ATo; ++i) c.push_back(i);
  return c;
}

// One progress report as the callback saw it.
struct TReport {
  const void* Sender;
  TProgressOperation Operation;
  TProgressPhase Phase;
  std::int32_t Percent;
  std::int64_t Done, Total, GrandDone, GrandTotal;
  std::string Desc;
};

// A session on a fresh test host: logged in, the disk library connected read-write (no VM, no
// snapshot) through the stand-in, whose calls are traced, and a restore target on the host's
// first datastore.
class TRestoreSession {
 public:
  TRestoreSession() : FLog({}, true, {}), FServer(&FLog) {
    ::setenv("BG_VDDK_MAP", FHost.VixMapFile().c_str(), 1);
    ::setenv("BG_VDDK_TRACE", TracePath().c_str(), 1);
    ConnectToTestHost(FServer, FHost);
    std::string err;
    FillStorage();
    if (!FServer.VixInit(err)) throw std::runtime_error(err);
    if (!VixConnect("", err)) throw std::runtime_error(err);
  }
  ~TRestoreSession() {
    ::unsetenv("BG_VDDK_MAP");
    ::unsetenv("BG_VDDK_TRACE");
  }

  // Read-write, nbdssl allowed, for the VM given as "moid=..." or none.
  bool VixConnect(const std::string& AVMXSpec, std::string& AErr) {
    return FServer.VixConnect(FHost.HostPort(), FHost.User(), FHost.Password(), AVMXSpec, "", false, true,
                              FServer.SSLThumbprint(), AErr);
  }

  // "[ds] AFolder" on the target datastore, made on the host.
  std::string MakeFolder(const std::string& AFolder) {
    const std::string path = "[" + Storage.DSName + "] " + AFolder;
    const TManagedObjectReference dc{Storage.DataCenterType, Storage.DataCenterText};
    std::string err;
    if (!FServer.MakeDirectory(path, &dc, err)) throw std::runtime_error(err);
    return path;
  }

  // Where a datastore path of the target datastore lies here.
  std::string LocalPath(const std::string& ADSPath) const {
    if (ADSPath.rfind("[" + Storage.DSName + "] ", 0) != 0) return {};
    return FHost.LocalPath(ADSPath);
  }
  // The descriptor's key=value lines of a disk ("[ds] dir/name.vmdk").
  std::map<std::string, std::string> Descriptor(const std::string& ADSPath) const {
    std::map<std::string, std::string> keys;
    std::istringstream in(ReadWholeFile(LocalPath(ADSPath)));
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (!line.empty() && line[0] != '#' && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
  }
  std::string FlatFile(const std::string& ADSPath) const {
    const std::string local = LocalPath(ADSPath);
    return local.substr(0, local.size() - 5) + "-flat.vmdk";
  }

  // The stand-in's writes so far (first sector, sectors), and forgetting them.
  std::vector<std::pair<std::int64_t, std::int64_t>> Writes() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> writes;
    std::istringstream in(ReadWholeFile(TracePath()));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Write ", 0) == 0) {
        std::istringstream w(line.substr(6));
        std::int64_t first = 0, count = 0;
        w >> first >> count;
        writes.emplace_back(first, count);
      }
    return writes;
  }
  void ClearTrace() const { std::filesystem::remove(TracePath()); }
  // Later connections fail a write that covers ASector.
  void FailWriteAt(std::int64_t ASector) const {
    WriteWholeFile(FHost.VixMapFile(), ReadWholeFile(FHost.VixMapFile()) + "failwrite=" + std::to_string(ASector) + "\n");
  }

  // Index of the first log line containing AText; -1 when none does.
  int LogLine(const std::string& AText) const {
    std::string line;
    for (int i = 0; FLog.GetMessage(i, line); ++i)
      if (line.find(AText) != std::string::npos) return i;
    return -1;
  }

  TProgressCallbackFnc Recorder() {
    return [this](const TProgressReport& R) {
      Reports.push_back({R.Sender, R.Operation, R.Phase, R.DonePerc, R.DoneBytes, R.TotalBytes, R.GrandDoneBytes,
                         R.GrandTotalBytes, R.ProgressDesc});
      bool aborted = false;
      if (OnReport) OnReport(Reports.back(), aborted);
      return TProgressAnswer{.Abort = aborted};
    };
  }

  // Every VM of the host with its configuration, by name.
  std::map<std::string, std::pair<TManagedObjectReference, TDataObject>> VMConfigs() {
    std::map<std::string, std::pair<TManagedObjectReference, TDataObject>> vms;
    TObjectContents contents;
    std::string err;
    if (!FServer.RetrieveProperties(AllVMsFilter(FServer, {"name", "config"}), contents, err))
      throw std::runtime_error(err);
    for (const TObjectContent& o : contents) {
      std::string name;
      const TDataObject* config = nullptr;
      for (const TDynamicProperty& p : o.propSet) {
        if (p.name == "name") name = p.val.Text();
        if (p.name == "config") config = p.Object();
      }
      if (config && o.obj) vms[name] = {*o.obj, *config};
    }
    return vms;
  }
  // The host's first VM by name, whose configuration holds exactly one disk: both.
  void FirstVMAndItsDisk(TDataObject& AConfig, TVMDiskInfo& ADisk) {
    auto vms = VMConfigs();
    ASSERT_FALSE(vms.empty());
    AConfig = vms.begin()->second.second;
    TVMDisksInfo disks;
    std::string err;
    ASSERT_TRUE(GetVMDisksInfo(&AConfig, disks, err)) << err;
    ASSERT_EQ(disks.size(), 1u);
    ADisk = disks.front();
  }
  // One VM's configuration as the host has it now.
  TDataObject VMConfig(const TManagedObjectReference& AVM) {
    TObjectContents contents;
    std::string err;
    const TDataObject filter = vim25::PropertyFilterSpec::CreateEx2(
        {vim25::PropertySpec::CreateEx3("VirtualMachine", false, {"config"})}, {vim25::ObjectSpec::CreateEx3(AVM, false, {})});
    if (!FServer.RetrieveProperties(filter, contents, err)) throw std::runtime_error(err);
    for (const TObjectContent& o : contents)
      for (const TDynamicProperty& p : o.propSet)
        if (p.name == "config" && p.Object()) return *p.Object();
    throw std::runtime_error("no configuration of " + AVM.Value);
  }

  TTestHost FHost;
  TAppLogList FLog;
  TVMWServer FServer;
  TRestoreStorage Storage;
  std::vector<TReport> Reports;
  std::function<void(const TReport&, bool& Aborted)> OnReport;

 private:
  std::string TracePath() const { return FHost.TempDir() + "/vix-trace.txt"; }

  // The first resource pool with a host, that host and the datastore the fixture's host lists
  // first, as the restore wizard's datastore grid fills a target.
  void FillStorage() {
    TObjContentInfoList tree;
    std::string err;
    if (!FServer.GetResoucePoolTree("vmx-10", tree, err)) throw std::runtime_error(err);
    for (auto& node : tree) {
      if (!node->PRPI || node->PRPI->CompRes->Hosts.empty()) continue;
      const TComputeResourceInfo& cr = *node->PRPI->CompRes;
      const THostSystemInfo& host = cr.Hosts.front();
      TObjContentInfo* dc = TreeDatacenterOf(*node);
      if (!dc) continue;
      const int folder = dc->GetPropertyIndexEx("vmFolder");
      if (folder < 0 || !dc->ObjCont.propSet[folder].val.Reference()) continue;
      for (const TDataStoreInfo& ds : host.DataStores) {
        if (ds.Name != FHost.Datastores().front().Name) continue;
        Storage.DataCenterPathName = dc->Name();
        Storage.DataCenterText = dc->Text();
        Storage.DataCenterType = dc->ObjType();
        Storage.VMFolderText = dc->ObjCont.propSet[folder].val.Reference()->Value;
        Storage.VMFolderType = dc->ObjCont.propSet[folder].val.Reference()->Type;
        Storage.RPName = node->Name();
        Storage.RPText = node->Text();
        Storage.RPType = node->ObjType();
        Storage.EnvBrowserText = cr.EnvBrowserText;
        Storage.EnvBrowserType = cr.EnvBrowserType;
        Storage.HostName = host.Name;
        Storage.HostText = host.Text;
        Storage.HostType = host.Type_;
        Storage.DSName = ds.Name;
        Storage.DSText = ds.Text;
        Storage.DSType = ds.Type_;
        Storage.VDFlatVer2Supported = host.SupportsVDFlatVer2;
        Storage.ThinProvSupported = host.SupportsThinProv;
        Storage.EagerlyScrubSupported = host.SupportsEagerlyScrub;
        Storage.TotalSize_x64 = ds.Capacity_x64;
        Storage.FreeSize_x64 = ds.FreeSpace_x64;
        return;
      }
    }
    throw std::runtime_error("no restore target on the test host");
  }
};

}  // namespace restoretest
