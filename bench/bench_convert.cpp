// Conversion of a stored chain (compressed QCOW2 full backup and an incremental one rewriting
// a tenth of its clusters, parent named by full path) into a stand-alone container:
//   bench_convert chain FOLDER BYTES          writes FOLDER/full.qcow2 and FOLDER/incr.qcow2
//                                             from the generated input
//   bench_convert convert FORMAT TOP OUTPUT   converts the chain (FORMAT raw or vmdk, the
//                                             monolithic sparse kind) and prints its line
//                                             (see PrintResult)
// and BenchMain's generate and peer commands.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/ConvertVMDisk.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ClusterFeed.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_QCOW2.h"

namespace {

// Builds a two-layer QCOW2 chain in one run and times its conversion to a single raw or VMDK disk
// in another, so the peak memory printed for a conversion owes nothing to making the chain. Chain
// generates the input, writes it as the base layer, then writes the altered clusters on top with
// the base as parent. Convert opens that chain by its top file and hands the first disk to
// ConvertVMDisk. Helpers pass error text up through err, and Fail turns it into exit status 1.
int Fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// Every tenth cluster of the input, its bytes changed (zero clusters get data).
class TRewriteSource : public TClusterSource {
 public:
  explicit TRewriteSource(TRawFileClusterSource& AInput) : FInput(AInput), FAreas(BenchClusterSize) {
    // Rounds up, so a partial last cluster still counts.
    const std::int64_t clusters = (AInput.SizeB() + BenchClusterSize - 1) / BenchClusterSize;
    // With 30 clusters this lists 5, 15 and 25; an input of five clusters or fewer leaves the list
    // empty.
    for (std::int64_t c = 5; c < clusters; c += 10) FAreas.AddClusterRange_x64(c, 1);
  }
  const TChangedDiskAreasList& Areas() const override { return FAreas; }
  bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                    std::string& AErrorDesc) override {
    if (!FInput.ReadClusters(AFirst, ACount, ABuffer, AErrorDesc)) return false;
    // XOR with a nonzero constant alters each byte (0x00 becomes 0x5A), so no rewritten cluster
    // can equal the one below it.
    for (std::int64_t i = 0; i < ACount * BenchClusterSize; ++i) ABuffer[i] ^= 0x5A;
    return true;
  }

 private:
  // Borrowed, not owned: the input must stay open and outlive this object.
  TRawFileClusterSource& FInput;
  TChangedDiskAreasList FAreas;
};

// An empty AParent makes a full layer, any other an incremental one over that file.
bool WriteLayer(const std::string& AFile, std::int64_t ASize, const std::string& AParent,
                TClusterSource& ASource, std::string& err) {
  TGUID id, parentId;
  CreateGUID(id);
  std::uint32_t parentStamp = 0;
  // The stamp is read from the parent's file, so that layer must be written before this one
  // starts; a full layer skips this and keeps 0.
  if (!AParent.empty() && !GetVHDFileTimeStamp(AParent, parentStamp, err)) return false;
  TVirtualDisk_QCOW2 d;
  if (!d.CreateNewDisk_x64(AFile, ASize, BenchClusterSize, !AParent.empty(),
                           TContainerOptions{dfmQCOW2, true, -1, false, {}}, id, 0, AParent,
                           AParent.empty() ? "" : "qcow2", parentId, parentStamp, nullptr, err))
    return false;
  TBackupFilesInfo files;
  return FeedClusters(d, ASource, TClusterFeedSettings{}, files, err);
}

int Chain(const std::string& folder, std::int64_t size) {
  std::string err;
  const std::string input = folder + "/input.raw";
  if (!GenerateBenchInput(input, size, err)) return Fail(err);
  TRawFileClusterSource raw(BenchClusterSize);
  if (!raw.Open(input, err)) return Fail(err);
  if (!WriteLayer(folder + "/full.qcow2", size, "", raw, err)) return Fail(err);
  TRewriteSource rewrite(raw);
  if (!WriteLayer(folder + "/incr.qcow2", size, folder + "/full.qcow2", rewrite, err))
    return Fail(err);
  return 0;
}

int Convert(const std::string& format, const std::string& top, const std::string& output) {
  if (format != "raw" && format != "vmdk") return Fail("formats: raw, vmdk");
  TThreadPeak threads(::getpid());
  // The clock starts before the chain is opened, so the printed time includes the opening.
  const double start = NowSeconds();
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  std::string err;
  // Ignores the file name: each link is read as QCOW2, the one format Chain writes.
  auto factory = [](const std::string&) -> std::unique_ptr<TReadVirtualDisk> {
    return std::make_unique<TReadVirtualDisk_QCOW2>(BenchClusterSize);
  };
  if (OpenReadDiskChain(top, "", {}, factory, chain, err) != ordOK) return Fail(err);
  std::vector<std::string> files;
  std::string ovf;
  const std::int64_t size = chain[0]->TotalSize_x64();
  TContainerOptions options;
  // The check at the top leaves only vmdk as the other case.
  options.Format = format == "raw" ? dfmRAW : dfmVMDK_Growable;
  TTransferTally tally{{}, size, 0};
  const int rc = ConvertVMDisk(chain[0].get(), nullptr, {}, output, options, nullptr, tally, files, ovf, err);
  if (rc != djrDone) return Fail(err);
  TBenchCounts counts;
  counts.Threads = threads.Stop();
  PrintResult("convert-" + format, size, NowSeconds() - start, PeakRssKiB(), counts);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program name, so "chain FOLDER BYTES" counts as three; what matches neither
  // form goes to BenchMain with the untouched arguments.
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "chain") return Chain(a[1], std::stoll(a[2]));
  if (a.size() == 4 && a[0] == "convert") return Convert(a[1], a[2], a[3]);
  return BenchMain(argc, argv, "", nullptr);
}
