// Restore of stored disk chains into new disks on the test host, through the disk library
// stand-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "RestoreTestSupport.h"
#include "engine/RestoreVMDisk.h"
#include "foundation/ByteSize.h"
#include "storage/disks/Disk_RAW.h"
#include "storage/disks/ReadDisk_RAW.h"
#include "tests/support/QemuImg.h"

using namespace restoretest;

namespace {

// Runs the restore as one call, RestoreVMDisk, and as its two halves, RestoreVMDisk_Create and
// RestoreVMDisk_Upload, then compares what reached the host with what the chain holds. A test
// writes a chain under FDir, makes a target folder through S, restores into it and reads the flat
// file back. S also gathers the traced writes, progress reports and log lines, so a test clears
// them just before the call it measures. The result codes pinned here are 0 for success, 1 for a
// stop, 2 for a lost login, 3 for a source or disk library error and 5 for a refused creation.
TFileForBackup StoredDisk(std::int64_t ACapacityKB) {
  TFileForBackup d;
  d.DiskFileName = d.RootDiskFileName = "[LocalDS_0] vm/vm.vmdk";
  d.DiskUUID = "6000C29a-0000-1111-2222-333344445555";
  d.DiskType = "VirtualDiskFlatVer2BackingInfo";
  d.CapacitykB_x64 = ACapacityKB;
  d.DeviceKey = 2000;
  d.DiskInfo_adapterType = 3;
  return d;
}

// The stored VM's own record of the disk StoredDisk describes.
TVMDiskInfo ConfigDisk(const TFileForBackup& AStored) {
  // Copies the root file name, UUID, type, capacity and device key, so the result matches the
  // stored disk until a test changes one of them. Provisioning and write-through keep their
  // defaults for the test to set.
  TVMDiskInfo d;
  d.FileName = d.RootFileName = AStored.RootDiskFileName;
  d.DiskUUID = AStored.DiskUUID;
  d.DiskType = AStored.DiskType;
  d.CapacitykB_x64 = AStored.CapacitykB_x64;
  d.DeviceKey = AStored.DeviceKey;
  d.DiskMode = "persistent";
  return d;
}

// GoogleTest builds a new fixture for each test, so folders, reports and connection state do not
// carry over. FDir is declared before S and is therefore destroyed after it.
class RestoreVMDiskTest : public ::testing::Test {
 protected:
  TTempFolder FDir{"restore"};
  TRestoreSession S;
};

}  // namespace

// Every chain kind, one with a last cluster the disk only partly covers, arrives on the host
// as the chain shows it; only used clusters cross, and progress ends at the disk's size.
TEST_F(RestoreVMDiskTest, ChainsArriveWhole) {
  struct TCase {
    TChainKind Kind;
    std::int64_t Size;
    // One entry per file of the chain, oldest first; an entry lists the clusters that file holds.
    std::vector<TLayer> Layers;
    bool QemuJudges;  // qemu-img reads the chain too
  };
  // 20 full clusters and 3072 bytes more: 1313792 bytes, or 1283 kB. The size stays a whole number
  // of kB, which the restore demands, while cluster 20 holds just 6 sectors.
  const std::int64_t partial = 20 * KiB64 + 3 * 1024;
  // The layers overlap on purpose. In the first case clusters 2, 3 and 17 are in both files, so
  // the union is 0 to 17, 20 and 23: 20 clusters to write, not 23. The third case has 6 distinct
  // clusters out of 64.
  const std::vector<TCase> cases = {
      {TChainKind::Qcow2Compressed, 24 * KiB64, {{ClusterRange(0, 18)}, {{2, 3, 17, 20, 23}}}, true},
      {TChainKind::VmdkSparse, partial, {{ClusterRange(0, 21)}, {{0, 7, 20}}}, true},
      {TChainKind::VhdDynamic, 64 * KiB64, {{{0, 1, 2, 40, 63}}, {{1, 41}}, {{63}}}, false},
  };
  // Runs on across the cases, as a job with several disks would count; it is checked by its growth
  // per case.
  std::int64_t grandSaved = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(ChainKindName(c.Kind));
    std::filesystem::create_directories(FDir / ChainKindName(c.Kind));
    const TStoredChain chain = WriteStoredChain(FDir / ChainKindName(c.Kind), c.Kind, c.Size, KiB64, c.Layers);
    const std::string target = S.MakeFolder("restored") + "/" + ChainKindName(c.Kind) + ".vmdk";
    const TFileForBackup stored = StoredDisk(c.Size / 1024);
    // Reports and writes of the previous case must go, because the checks below look at the first
    // and last report and sum up the writes.
    S.Reports.clear();
    S.ClearTrace();
    TVMVirtualDiskInfo created;
    std::string err;
    const std::int64_t before = grandSaved;
    ASSERT_EQ(RestoreVMDisk(S.FServer, chain.Top(), stored, target, rdfOriginal, {}, S.Storage, created,
                            TallyOver(S.Recorder(), 1000, grandSaved), err),
              0)
        << err;
    // The grand tally grows by the full disk size, so skipped clusters count as done too.
    EXPECT_EQ(grandSaved - before, c.Size);
    EXPECT_EQ(ReadWholeBytes(S.FlatFile(target)), chain.Data);
    if (c.QemuJudges) {
      const std::string raw = FDir / (std::string(ChainKindName(c.Kind)) + ".raw");
      std::string out;
      // qemu-img flattens the chain from its newest file, which checks the chain writer itself:
      // without this, an error shared by our writer and reader could go unnoticed.
      ASSERT_EQ(QemuImgConvert({"-O", "raw", chain.Files.back(), raw}, &out), 0) << out;
      EXPECT_EQ(ReadWholeBytes(raw), chain.Data);
    }
    // The descriptor holds the capacity in 512-byte sectors: 1313792 bytes give 2566.
    EXPECT_EQ(S.Descriptor(target)["capacity"], std::to_string(c.Size / 512));

    std::int64_t written = 0;
    // The trace holds pairs of first sector and sector count, so the counts times 512 give the
    // bytes that crossed.
    for (const auto& [first, count] : S.Writes()) written += count * 512;
    std::int64_t used = 0;
    for (std::int64_t cl = 0; cl < chain.Top()->TotalClusters_x64(); ++cl) {
      bool inChain = false;
      // The flag is set once however many layers hold the cluster, which keeps overlapping
      // clusters from being counted twice.
      for (const TLayer& l : c.Layers) inChain |= std::count(l.Clusters.begin(), l.Clusters.end(), cl) > 0;
      // The last cluster counts just the part inside the disk. For cluster 20 of the partial case
      // that is min(65536, 1313792 - 1310720) = 3072 bytes.
      if (inChain) used += std::min<std::int64_t>(KiB64, c.Size - cl * KiB64);
    }
    EXPECT_EQ(written, used);

    std::vector<TReport> restore;
    // Creating the disk reports as well, under its own operation, so the restore's reports are
    // picked out before their order is checked.
    std::copy_if(S.Reports.begin(), S.Reports.end(), std::back_inserter(restore),
                 [](const TReport& r) { return r.Operation == poRestore; });
    // At least a start, one running report and the end.
    ASSERT_GE(restore.size(), 3u);
    EXPECT_EQ(restore.front().Phase, ppStarted);
    EXPECT_EQ(restore.front().Desc, std::string(ChainKindName(c.Kind)) + ".vmdk");
    // The very first report belongs to the creation, which shows that the disk is made before the
    // copying starts.
    EXPECT_EQ(S.Reports.front().Operation, poCreateVirtualDisk);
    const TReport& last = S.Reports.back();
    EXPECT_EQ(last.Operation, poRestore);
    EXPECT_EQ(last.Phase, ppDone);
    EXPECT_EQ(last.Percent, 100);
    EXPECT_EQ(last.Done, c.Size);
    EXPECT_EQ(last.Total, c.Size);
    // The tally in the report already includes this disk and the cases before it.
    EXPECT_EQ(last.GrandDone, grandSaved);
    EXPECT_EQ(last.GrandTotal, 1000);
    // LogLine gives a negative number when no line matches, so 0 or more means the line was
    // logged. In the partial case all 21 clusters are used and the skipped part is 0.
    EXPECT_GE(S.LogLine("Copied " + FormatByteSizeDec(used, 2) + " (Disk size " + FormatByteSizeDec(c.Size, 2) +
                        ", Skipped " + FormatByteSizeDec(c.Size - used, 2) + ")"),
              0);
  }
  EXPECT_GE(S.LogLine("Transport mode : \"nbdssl\""), 0);
  // The connection stays open after the uploads, ready for the next disk.
  EXPECT_EQ(S.FServer.Vix().Data().ConnectState, vcnsConnected);
}

// Runs of used clusters go in one write, never past a progress report (clusters 0, 32, 64...)
// nor across an unused cluster.
TEST_F(RestoreVMDiskTest, UsedClustersAreWrittenInRunsBetweenReports) {
  // A cluster is 8 sectors here and the disk is 100 clusters, so a cluster's number plus one is
  // also its percentage.
  constexpr std::int32_t cluster = 4096;
  constexpr std::int64_t clusters = 100;
  std::vector<std::int64_t> used = ClusterRange(0, 40);
  // The gaps and runs are placed around the report points: 63 to 66 runs across 64, and 96 to 99
  // begins on one.
  for (std::int64_t c : {45, 46, 47, 63, 64, 65, 66, 96, 97, 98, 99}) used.push_back(c);
  const TStoredChain chain =
      WriteStoredChain(FDir.Path(), TChainKind::Qcow2Compressed, clusters * cluster, cluster, {{used}}, cluster);
  const std::string target = S.MakeFolder("runs") + "/runs.vmdk";
  TVMVirtualDiskInfo created;
  std::string err;
  // Creation is called apart from the upload so that the trace can be cleared between them and
  // holds the upload alone.
  ASSERT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), StoredDisk(clusters * cluster / 1024), target, rdfOriginal, {},
                                 S.Storage, true, created, {}, err),
            0)
      << err;
  S.ClearTrace();
  std::int64_t grand = 0;
  ASSERT_EQ(RestoreVMDisk_Upload(S.FServer, chain.Top(), target, TallyOver(S.Recorder(), 0, grand), err), 0) << err;
  // A run ends with the cluster that is reported. Cluster 0 goes alone, 1 to 32 go together
  // (sector 8, 256 sectors), and 33 to 39 stop at the gap. The run 63 to 66 is cut after 64,
  // giving 16 sectors from 504 and 16 from 520.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {0, 8},       {8, 32 * 8},     {33 * 8, 7 * 8}, {45 * 8, 3 * 8},
      {63 * 8, 16}, {65 * 8, 2 * 8}, {96 * 8, 8},     {97 * 8, 3 * 8}};
  EXPECT_EQ(S.Writes(), expected);
  EXPECT_EQ(ReadWholeBytes(S.FlatFile(target)), chain.Data);
  std::vector<std::int32_t> running;
  for (const TReport& r : S.Reports)
    if (r.Phase == ppRunning) running.push_back(r.Percent);
  // A report comes after clusters 0, 32, 64 and 96 are done, which makes 1, 33, 65 and 97 of 100
  // clusters.
  EXPECT_EQ(running, (std::vector<std::int32_t>{1, 33, 65, 97}));
}

// A chain no backup wrote into restores as a disk of zeros without a single write.
TEST_F(RestoreVMDiskTest, AllUnusedChainWritesNothing) {
  const std::int64_t size = 8 * KiB64;
  // Two files, neither holding a cluster, so the reader has to pass through the whole chain to
  // find that nothing is used.
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, size, KiB64, {{}, {}});
  const std::string target = S.MakeFolder("empty") + "/empty.vmdk";
  TVMVirtualDiskInfo created;
  std::int64_t grand = 0;
  std::string err;
  S.ClearTrace();
  ASSERT_EQ(RestoreVMDisk(S.FServer, chain.Top(), StoredDisk(size / 1024), target, rdfOriginal, {}, S.Storage, created,
                          TallyOver({}, size, grand), err),
            0)
      << err;
  EXPECT_TRUE(S.Writes().empty());
  // The zeros come from the creation of the flat file, since the upload wrote nothing.
  EXPECT_EQ(ReadWholeBytes(S.FlatFile(target)), TBytes(size, 0));
  EXPECT_GE(S.LogLine("Copied 0 B (Disk size 512.00 kB, Skipped 512.00 kB)"), 0);
  // A disk that is skipped entirely still moves the overall progress by its full size, here 512
  // kB.
  EXPECT_EQ(grand, size);
}

// What the source cannot be is refused before the host is asked for anything.
TEST_F(RestoreVMDiskTest, UnfitSourcesAreRefusedBeforeAnythingIsMade) {
  struct TCase {
    std::int64_t FileSize;
    std::int32_t Cluster;  // 0: no reader
    const char* Error;
  };
  // Cluster 1000 leaves a remainder of 488 when divided by 512. In the last case the cluster is
  // fine but the size, 1536 bytes, is one and a half kB.
  for (const TCase& c : {TCase{4096, 0, "Source disk is not assigned"},
                         TCase{4000, 1000, "Disk cluster is not aligned to vix sector size"},
                         TCase{3 * 512, 512, "Disk size is not aligned to kB"}}) {
    SCOPED_TRACE(c.Error);
    const std::string file = FDir / "source.img";
    WriteWholeFile(file, std::string(static_cast<std::size_t>(c.FileSize), 'x'));
    TReadVirtualDisk_RAW raw(c.Cluster ? c.Cluster : 512);
    std::string parent, err;
    // Our readers refuse such a cluster size themselves; another reader might not.
    if (c.Cluster % 512 == 0) {
      // Cluster 0 passes this test too, so the file is opened although the restore is then given a
      // null source.
      ASSERT_EQ(raw.OpenDisk_x64(file, "", parent, err), ordOK) << err;
    }
    TReadVirtualDisk* source = c.Cluster ? &raw : nullptr;
    // Comparing this count afterwards proves that the refusal came before any request, not just
    // before a file appeared.
    const int requests = TestHostRequestCount(S.FHost);
    const std::string target = "[" + S.Storage.DSName + "] refused/refused.vmdk";
    TVMVirtualDiskInfo created;
    // A marker value: if the refused call filled in any new file name, the check below would see
    // it.
    created.FullFileName = "untouched";
    std::int64_t grand = 0;
    // An old text in err must be replaced by the new one, not kept or added to.
    err = "earlier";
    EXPECT_EQ(RestoreVMDisk(S.FServer, source, StoredDisk(4), target, rdfOriginal, {}, S.Storage, created,
                            TallyOver({}, 0, grand), err),
              3);
    EXPECT_EQ(err, c.Error);
    err.clear();
    // The upload checks its source by itself. No disk exists at the target, yet the error is about
    // the source, so that check comes before the open.
    EXPECT_EQ(RestoreVMDisk_Upload(S.FServer, source, target, TallyOver({}, 0, grand), err), 3);
    EXPECT_EQ(err, c.Error);
    EXPECT_EQ(created.FullFileName, "untouched");
    EXPECT_EQ(TestHostRequestCount(S.FHost), requests);
    EXPECT_FALSE(std::filesystem::exists(S.LocalPath(target)));
  }
}

// The upload needs a connection it may write through.
TEST_F(RestoreVMDiskTest, UploadNeedsAWritableConnection) {
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, 4 * KiB64, KiB64, {{{1}}});
  const std::string target = S.MakeFolder("ro") + "/ro.vmdk";
  TVMVirtualDiskInfo created;
  std::string err;
  ASSERT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), StoredDisk(256), target, rdfOriginal, {}, S.Storage, true,
                                 created, {}, err),
            0)
      << err;
  std::int64_t grand = 0;
  // Replaces the session's connection with a read-only one. The disk already exists, so the
  // refusal that follows can only be about the connection.
  ASSERT_TRUE(S.FServer.VixConnect(S.FHost.HostPort(), S.FHost.User(), S.FHost.Password(), "", "", true, true,
                                   S.FServer.SSLThumbprint(), err))
      << err;
  EXPECT_EQ(RestoreVMDisk_Upload(S.FServer, chain.Top(), target, TallyOver({}, 0, grand), err), 3);
  EXPECT_EQ(err, "VIX connected in ReadOnly mode");
  // Now there is no connection at all, which has to give its own text and not the read-only one.
  ASSERT_TRUE(S.FServer.VixDisconnectEx(vcnsInitialized, err)) << err;
  EXPECT_EQ(RestoreVMDisk_Upload(S.FServer, chain.Top(), target, TallyOver({}, 0, grand), err), 3);
  EXPECT_EQ(err, "VIX not connected");
  // A writable connection is needed again, or the next upload would stop at the connection check
  // and never reach the open.
  ASSERT_TRUE(S.VixConnect("", err)) << err;
  const std::string missing = "[" + S.Storage.DSName + "] ro/missing.vmdk";
  EXPECT_EQ(RestoreVMDisk_Upload(S.FServer, chain.Top(), missing, TallyOver({}, 0, grand), err), 3);
  // The error names the full datastore path and carries the library's own text and code.
  EXPECT_EQ(err, "VixDiskLib_Open \"" + missing + "\" fail : The file was not found (4)");
  // A failed open ends the upload but not the connection, so another disk can still be tried.
  EXPECT_EQ(S.FServer.Vix().Data().ConnectState, vcnsConnected);
  // None of the three refused uploads may add to the overall progress.
  EXPECT_EQ(grand, 0);
}

// The provisioning the host is asked for: the stored disk's own, or the one wanted, each only
// where the datastore offers it; the stored VM's disk also gives the mode and write-through.
TEST_F(RestoreVMDiskTest, ProvisioningFollowsTheStoredDiskTheWishAndTheDatastore) {
  struct TCase {
    bool Thin, Eager;            // the stored VM's disk
    bool Matches;                // the stored VM lists the disk
    TRestoreDiskFormat Format;
    bool ThinOK, EagerOK;        // the datastore
    const char* DiskType;
  };
  // An unsupported kind falls back to thick in either direction: thin without thin support and
  // eager zeroing without its support. The sixth row is thin in the VM, but the record does not
  // match the disk, so it is ignored and the result is thick.
  const TCase cases[] = {
      {true, false, true, rdfOriginal, true, true, "thin"},
      {true, false, true, rdfOriginal, false, true, "thick"},
      {false, true, true, rdfOriginal, true, true, "eagerZeroedThick"},
      {false, true, true, rdfOriginal, true, false, "thick"},
      {false, false, true, rdfOriginal, true, true, "thick"},
      {true, false, false, rdfOriginal, true, true, "thick"},
      {false, false, true, rdfThin, true, true, "thin"},
      {false, false, true, rdfThin, false, true, "thick"},
      {true, false, true, rdfThickLazy, true, true, "thick"},
      {true, false, true, rdfThickEager, true, true, "eagerZeroedThick"},
      {true, false, true, rdfThickEager, true, false, "thick"},
  };
  // Just the size of the source matters here, so the chain holds no clusters.
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, 2 * KiB64, KiB64, {{}});
  const std::string folder = S.MakeFolder("kinds");
  int n = 0;
  for (const TCase& c : cases) {
    // Each case needs a new name, because the host refuses to create a file that exists.
    const std::string target = folder + "/d" + std::to_string(n++) + ".vmdk";
    SCOPED_TRACE(target);
    const TFileForBackup stored = StoredDisk(128);
    TVMDiskInfo vmDisk = ConfigDisk(stored);
    vmDisk.ThinProvisioned = c.Thin;
    vmDisk.EagerlyScrub = c.Eager;
    vmDisk.DiskMode = "independent_persistent";
    vmDisk.WriteThrough = true;
    // One differing field, 2001 against the stored 2000, is enough to break the match.
    if (!c.Matches) vmDisk.DeviceKey = 2001;
    TVMDisksInfo vmDisks = {ConfigDisk(stored), vmDisk};
    // A decoy in first place with another UUID. Taking the first entry instead of the matching one
    // would give its default provisioning and its \"persistent\" mode.
    vmDisks.front().DiskUUID = "another";
    // Works on a copy, so that the support flags of one case do not reach the next or the check
    // after the loop.
    TRestoreStorage storage = S.Storage;
    storage.ThinProvSupported = c.ThinOK;
    storage.EagerlyScrubSupported = c.EagerOK;
    TVMVirtualDiskInfo created;
    std::string err;
    ASSERT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), stored, target, c.Format, vmDisks, storage, true, created,
                                   {}, err),
              0)
        << err;
    EXPECT_EQ(S.Descriptor(target)["diskType"], c.DiskType);
    // The flat file has the full 131072 bytes for thin disks as well; the kind shows in the
    // descriptor alone.
    EXPECT_EQ(std::filesystem::file_size(S.FlatFile(target)), 2u * KiB64);
    EXPECT_EQ(created.OriginalFullFileName, stored.RootDiskFileName);
    EXPECT_EQ(created.FullFileName, target);
    EXPECT_EQ(created.DataStoreText, S.Storage.DSText);
    EXPECT_EQ(created.DataStoreType, S.Storage.DSType);
    EXPECT_EQ(created.CapacityKB, 128);
    // The record returned must tell what was really asked of the host after any fallback, not what
    // was wished for.
    EXPECT_EQ(created.thinProvisioned, std::string(c.DiskType) == "thin");
    EXPECT_EQ(created.eagerlyScrub, std::string(c.DiskType) == "eagerZeroedThick");
    // Without a matching record the mode is \"persistent\" and write-through is off.
    EXPECT_EQ(created.diskMode, c.Matches ? "independent_persistent" : "persistent");
    EXPECT_EQ(created.writeThrough, c.Matches);
    EXPECT_FALSE(created.split);
    EXPECT_TRUE(created.Exists);
  }
  // Without creating, nothing reaches the host and the disk is to come with its VM.
  const int requests = TestHostRequestCount(S.FHost);
  TVMVirtualDiskInfo later;
  std::string err;
  // The false argument turns off the creation; the record is still filled in, with the
  // provisioning already decided.
  ASSERT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), StoredDisk(128), folder + "/later.vmdk", rdfThin, {},
                                 S.Storage, false, later, {}, err),
            0);
  EXPECT_FALSE(later.Exists);
  EXPECT_TRUE(later.thinProvisioned);
  EXPECT_EQ(TestHostRequestCount(S.FHost), requests);
  EXPECT_FALSE(std::filesystem::exists(S.LocalPath(folder + "/later.vmdk")));
}

// The adapter reaches the host in the virtual disk manager's spelling, whatever the backup
// recorded.
TEST_F(RestoreVMDiskTest, AdapterReachesTheHostInItsSpelling) {
  struct TCase {
    std::uint32_t Code;
    std::vector<TDiskMetaData> Meta;
    const char* Adapter;
    bool Logged;
  };
  // A known code wins over the metadata: code 1 gives ide although the metadata says lsilogic.
  // Codes 0, 256 and 7 leave the choice to the metadata, whose key and value are read without
  // case. An unknown name there becomes lsiLogic with a log line. Code 0 with no adapterType entry
  // at all stays busLogic.
  const TCase cases[] = {
      {1, {{"adapterType", "lsilogic"}}, "ide", false},
      {2, {}, "busLogic", false},
      {3, {}, "lsiLogic", false},
      {0, {{"geometry.heads", "255"}, {"ADAPTERTYPE", "BusLogic"}}, "busLogic", false},
      {256, {{"adapterType", "LSILOGIC"}}, "lsiLogic", false},
      {256, {{"adapterType", "ide"}}, "ide", false},
      {0, {{"adapterType", "pvscsi"}}, "lsiLogic", true},
      {7, {{"adapterType", "lsisas1068"}}, "lsiLogic", true},
      {0, {{"uuid", "60 00"}}, "busLogic", false},
  };
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, KiB64, KiB64, {{}});
  const std::string folder = S.MakeFolder("adapters");
  int n = 0;
  for (const TCase& c : cases) {
    const std::string target = folder + "/a" + std::to_string(n++) + ".vmdk";
    SCOPED_TRACE(target);
    TFileForBackup stored = StoredDisk(64);
    stored.DiskInfo_adapterType = c.Code;
    stored.MetaDatas = c.Meta;
    TVMVirtualDiskInfo created;
    std::string err;
    ASSERT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), stored, target, rdfOriginal, {}, S.Storage, true, created,
                                   {}, err),
              0)
        << err;
    EXPECT_EQ(S.Descriptor(target)["adapter"], c.Adapter);
    // The note quotes the recorded value. Without metadata it becomes a pair of empty quotes,
    // which must not be logged.
    const std::string note = "Adapter type \"" + (c.Meta.empty() ? std::string() : c.Meta.back().Value) + "\"";
    // Compared as equal truth values, so a note logged without need fails the test just as an
    // absent one does.
    EXPECT_EQ(S.LogLine(note) >= 0, c.Logged);
  }
}

// The host's refusal is code 5 with its text; the disk's files are never replaced.
TEST_F(RestoreVMDiskTest, RefusedCreationIsCode5) {
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, KiB64, KiB64, {{{0}}});
  const std::string target = S.MakeFolder("twice") + "/twice.vmdk";
  TVMVirtualDiskInfo created;
  std::int64_t grand = 0;
  std::string err;
  ASSERT_EQ(RestoreVMDisk(S.FServer, chain.Top(), StoredDisk(64), target, rdfOriginal, {}, S.Storage, created,
                          TallyOver({}, 0, grand), err),
            0)
      << err;
  // Kept to show after the second attempt that the first restore's content is untouched.
  const TBytes restored = ReadWholeBytes(S.FlatFile(target));
  err.clear();
  EXPECT_EQ(RestoreVMDisk(S.FServer, chain.Top(), StoredDisk(64), target, rdfOriginal, {}, S.Storage, created,
                          TallyOver({}, 0, grand), err),
            5);
  EXPECT_TRUE(err.starts_with("Creating virtual disk fail : ")) << err;
  // The host's own fault name has to survive inside the message, behind the fixed beginning.
  EXPECT_NE(err.find("FileAlreadyExists"), std::string::npos) << err;
  EXPECT_EQ(ReadWholeBytes(S.FlatFile(target)), restored);
  // This folder was never made, so the host refuses for another reason but the code is the same.
  const std::string noFolder = "[" + S.Storage.DSName + "] nofolder/disk.vmdk";
  EXPECT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), StoredDisk(64), noFolder, rdfOriginal, {}, S.Storage, true,
                                 created, {}, err),
            5);
  // The host knows only its own spellings, as ESXi does.
  const TManagedObjectReference dc{S.Storage.DataCenterType, S.Storage.DataCenterText};
  // Calls the host directly, since RestoreVMDisk_Create would turn pvscsi into lsiLogic first.
  EXPECT_FALSE(S.FServer.CreateVirtualDisk(S.MakeFolder("twice") + "/pv.vmdk", &dc, "thin", "pvscsi", 64, {}, err));
  EXPECT_NE(err.find("InvalidArgument"), std::string::npos) << err;
  // Here the adapter is valid and the disk type is not, so the two arguments are shown to be
  // checked separately.
  EXPECT_FALSE(S.FServer.CreateVirtualDisk(S.MakeFolder("twice") + "/sp.vmdk", &dc, "sparse", "lsiLogic", 64, {}, err));
  EXPECT_NE(err.find("InvalidArgument"), std::string::npos) << err;
}

// A chain larger than the disk it goes into fails at the first write past the disk's end.
TEST_F(RestoreVMDiskTest, WritesPastTheDiskEndAreRefused) {
  const TStoredChain small = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, 2 * KiB64, KiB64, {{}});
  std::filesystem::create_directories(FDir / "large");
  // The disk has 256 sectors and this chain 512, all of them used, so the upload must run past the
  // end.
  const TStoredChain large =
      WriteStoredChain(FDir / "large", TChainKind::VmdkSparse, 4 * KiB64, KiB64, {{ClusterRange(0, 4)}});
  const std::string target = S.MakeFolder("small") + "/small.vmdk";
  TVMVirtualDiskInfo created;
  std::string err;
  ASSERT_EQ(RestoreVMDisk_Create(S.FServer, small.Top(), StoredDisk(128), target, rdfOriginal, {}, S.Storage, true,
                                 created, {}, err),
            0)
      << err;
  std::int64_t grand = 0;
  EXPECT_EQ(RestoreVMDisk_Upload(S.FServer, large.Top(), target, TallyOver({}, 0, grand), err), 3);
  // Cluster 0 goes alone and fits. The next run is clusters 1 to 3, from sector 128 for 384
  // sectors, and would end at 512. The whole run is refused, although its first 128 sectors would
  // fit.
  EXPECT_EQ(err, "VixDiskLib_Write fail : from 128 sectors 384 (sector size 512 B) : One of the parameters supplied "
                 "is out of range (16004)");
  // The refused write did not make the file grow.
  EXPECT_EQ(std::filesystem::file_size(S.FlatFile(target)), 2u * KiB64);
}

// A write the disk refuses stops the upload with code 3 and names the run it was writing.
TEST_F(RestoreVMDiskTest, FailedWriteGivesCode3AndNamesItsRun) {
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::Qcow2Compressed, 40 * KiB64, KiB64,
                                              {{ClusterRange(0, 40)}});
  const std::string target = S.MakeFolder("failing") + "/failing.vmdk";
  TVMVirtualDiskInfo created;
  std::string err;
  ASSERT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), StoredDisk(40 * 64), target, rdfOriginal, {}, S.Storage, true,
                                 created, {}, err),
            0)
      << err;
  // Sector 643 is the fourth one of cluster 5, in the middle of a run, so the error cannot simply
  // name the place that failed.
  S.FailWriteAt(5 * 128 + 3);
  ASSERT_TRUE(S.VixConnect("moid=vm-none", err)) << err;  // a new connection reads the map again
  std::int64_t grand = 0;
  EXPECT_EQ(RestoreVMDisk_Upload(S.FServer, chain.Top(), target, TallyOver(S.Recorder(), 0, grand), err), 3);
  // The run is clusters 1 to 32: 4096 sectors from 128, which contains sector 643.
  EXPECT_EQ(err, "VixDiskLib_Write fail : from 128 sectors 4096 (sector size 512 B) : A file access error occurred on "
                 "the host or guest operating system (11)");
  ASSERT_FALSE(S.Reports.empty());
  EXPECT_EQ(S.Reports.back().Phase, ppError);
  EXPECT_EQ(S.Reports.back().Sender, &S.FServer);
  // One failure must give one error report, even though it passes through more than one level of
  // calls.
  EXPECT_EQ(std::count_if(S.Reports.begin(), S.Reports.end(), [](const TReport& r) { return r.Phase == ppError; }), 1);
  EXPECT_EQ(S.FServer.Vix().Data().ConnectState, vcnsConnected);
}

// Stop is seen at the next report: the clusters up to it are written, none after.
TEST_F(RestoreVMDiskTest, StopTakesEffectAtTheNextReport) {
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, 50 * KiB64, KiB64,
                                              {{ClusterRange(0, 50)}});
  const std::string target = S.MakeFolder("stopped") + "/stopped.vmdk";
  TVMVirtualDiskInfo created;
  std::string err;
  ASSERT_EQ(RestoreVMDisk_Create(S.FServer, chain.Top(), StoredDisk(50 * 64), target, rdfOriginal, {}, S.Storage, true,
                                 created, {}, err),
            0)
      << err;
  // Stop is pressed after the first report (while cluster 5 is copied, say).
  bool pressed = false;
  S.OnReport = [&](const TReport& r, bool& aborted) {
    // Tested before the flag is set below, so the report that presses Stop does not abort by
    // itself; the one after it does.
    if (pressed) aborted = true;
    if (r.Phase == ppRunning) pressed = true;
  };
  S.ClearTrace();
  std::int64_t grand = 0;
  EXPECT_EQ(RestoreVMDisk_Upload(S.FServer, chain.Top(), target, TallyOver(S.Recorder(), 0, grand), err), 1);
  EXPECT_EQ(err, "Aborted");
  const auto writes = S.Writes();
  ASSERT_FALSE(writes.empty());
  // Stop is pressed at the report after cluster 0 and seen at the one after cluster 32, so the
  // last write ends where cluster 33 begins, at sector 4224.
  EXPECT_EQ(writes.back().first + writes.back().second, 33 * 128);
  EXPECT_EQ(S.Reports.back().Phase, ppError);
  // A stopped upload keeps what it had counted: 33 clusters, not the whole disk of 50.
  EXPECT_EQ(grand, 33 * KiB64);
}

// A session the host ended during the upload is logged in again; one that cannot be is code 2.
TEST_F(RestoreVMDiskTest, LostSessionIsLoggedInAgainElseCode2) {
  const TStoredChain chain = WriteStoredChain(FDir.Path(), TChainKind::VmdkSparse, 4 * KiB64, KiB64, {{{0, 3}}});
  // The refusing case comes last because the host is never told to accept logins again.
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "login refused" : "login allowed");
    const std::string target = S.MakeFolder("lost") + (refuse ? "/refused.vmdk" : "/again.vmdk");
    S.OnReport = [&](const TReport& r, bool&) {
      // Waits for the start of the restore, when the disk has been created and the copying has not
      // begun. Ending the session earlier would hit the creation instead.
      if (r.Phase != ppStarted || r.Operation != poRestore) return;
      TestHostExpireSessions(S.FHost);
      if (refuse) TestHostControl(S.FHost, "refuselogin?on=1", true);
    };
    TVMVirtualDiskInfo created;
    std::int64_t grand = 0;
    std::string err;
    const int result = RestoreVMDisk(S.FServer, chain.Top(), StoredDisk(256), target, rdfOriginal, {}, S.Storage,
                                     created, TallyOver(S.Recorder(), 0, grand), err);
    // Unhooked here because the callback refers to the loop variable, which does not outlive this
    // round.
    S.OnReport = nullptr;
    // Holds in both cases: the data path does not depend on the lost login, so code 2 comes with a
    // completely written disk.
    EXPECT_EQ(ReadWholeBytes(S.FlatFile(target)), chain.Data);
    if (!refuse) {
      EXPECT_EQ(result, 0) << err;
      EXPECT_GE(S.LogLine("Connection lost, reconnected"), 0);
      EXPECT_TRUE(S.FServer.Connected());
    } else {
      EXPECT_EQ(result, 2);
      EXPECT_TRUE(err.starts_with("Connection lost, reconnection fail : ")) << err;
      // The same text goes to the caller and to the log.
      EXPECT_GE(S.LogLine(err), 0);
    }
  }
}
