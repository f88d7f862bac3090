// Conversion of stored chains: every chain kind our writers store is a source and every output
// format is written at least once; qemu-img judges the results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/ConvertVMDisk.h"
#include "engine/MountableDiffDisk.h"
#include "storage/crypto/LUKS1.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ClusterFeed.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/Disk_VMDK.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "tests/storage/disks/BytesClusterSource.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// The cluster size in bytes shared by the writers, the readers and the test data. Cluster c of a
// disk starts at byte c * CS in every buffer here.
constexpr std::int32_t CS = 65536;
constexpr std::int64_t Size = 64 * CS;  // dynamic VHDs take whole 2 MiB blocks

enum TChainKind : std::uint8_t {
  ckQCOW2Compressed,  // compressed QCOW2 full + QCOW2 incremental
  ckVHD,              // dynamic VHD full + differencing VHD
  ckQCOW2LUKS,        // LUKS-encrypted QCOW2 full + incremental
  ckVMDKSparse,       // monolithic sparse VMDK full + sparse child
  ckVMDKStream,       // stream-optimized VMDK full alone
  ckVMDKFlatVMFS,     // split flat VMDK full + VMFS-sparse child
};

// Top is the file to open; its parents are found from there. Password is empty for a chain without
// encryption, and Expected has the exact disk size, not one rounded up to clusters.
struct TStoredChain {
  std::string Top;
  std::string Password;
  TBytes Expected;  // the disk as the whole chain shows it
};

// Cluster c of layer ASeed: half repeated text (compressible), half noise.
void FillCluster(std::uint8_t* p, std::int64_t c, std::uint32_t ASeed) {
  // Unsigned arithmetic wraps by definition, so the noise is the same in every run. Seed and
  // cluster number both enter, which makes a cluster taken from the wrong layer or the wrong place
  // differ from the expected one.
  std::uint32_t x = ASeed * 2654435761u + static_cast<std::uint32_t>(c) * 40503u + 1;
  for (std::int32_t i = 0; i < CS; ++i) {
    x = x * 1103515245u + 12345u;
    // Blocks of 4096 bytes alternate, noise first and then one repeated letter. Cluster 4 carries
    // "F" in layer 1 (4 + 1 = 5 letters after "A") and "G" in layer 2.
    p[i] = (i / 4096) % 2 ? static_cast<std::uint8_t>('A' + (c + ASeed) % 26)
                          : static_cast<std::uint8_t>(x >> 16);
  }
}

// One layer's content: the listed clusters filled, zeros elsewhere, whole clusters.
TBytes Layer(std::int64_t ASizeB, const std::vector<std::int64_t>& AData, std::uint32_t ASeed) {
  // Rounded up to whole clusters: 20 clusters and 1536 bytes need 21. Clusters not listed in AData
  // stay zero; those listed must lie inside this size.
  TBytes b(static_cast<std::size_t>((ASizeB + CS - 1) / CS * CS), 0);
  for (std::int64_t c : AData) FillCluster(b.data() + c * CS, c, ASeed);
  return b;
}

// Stores the listed clusters of AData in the disk. The list is taken by value and sorted, because
// callers append the zero clusters behind the data clusters. A failed assertion only leaves this
// function, so the caller runs on with an unfinished disk and the test is marked as failed.
void Write(TVirtualDisk& ADisk, const TBytes& AData, std::vector<std::int64_t> AClusters) {
  std::sort(AClusters.begin(), AClusters.end());
  TBytesClusterSource src(AData, CS, AClusters);
  TBackupFilesInfo files;
  std::string err;
  ASSERT_TRUE(FeedClusters(ADisk, src, TClusterFeedSettings{}, files, err)) << err;
}

// Reads the time stamp that a child disk records about its parent. Despite the VHD in the called
// name it also serves the QCOW2 chains here.
std::uint32_t FileStamp(const std::string& AFile) {
  std::uint32_t t = 0;
  std::string err;
  EXPECT_TRUE(GetVHDFileTimeStamp(AFile, t, err)) << err;
  return t;
}

// Different numbers give different identifiers, which is enough to tell a full backup from its
// child.
TGUID Guid(std::uint32_t n) {
  TGUID g;
  g.D1 = n;
  return g;
}

// A full backup and, for most kinds, an incremental one: the child rewrites some clusters,
// writes one the full left unused and zeroes one the full holds (stored, so the parent's data
// must not show through).
TStoredChain MakeChain(TChainKind AKind, const std::string& AFolder, std::int64_t ASizeB) {
  // A part of a cluster at the end counts as one, in the same way as in Layer().
  const std::int64_t clusters = (ASizeB + CS - 1) / CS;
  std::vector<std::int64_t> fullData, fullZeros, incData, incZeros;
  // Of the first ten clusters, 1 and 6 stay unused, 3 is stored as zeros, and the others get data.
  // Cluster 31 would match both rules; the unused one is tested first and wins.
  for (std::int64_t c = 0; c < clusters; ++c) {
    if (c % 5 == 1) continue;  // never written: unused
    (c % 7 == 3 ? fullZeros : fullData).push_back(c);
  }
  // Cluster 4 replaces data of the full backup, 6 fills a cluster it never wrote, and 8 puts zeros
  // over data. Cluster 24 is stored as zeros in the full backup and gets data here.
  for (std::int64_t c = 0; c < clusters; ++c) {
    if (c % 10 == 4 || c % 10 == 6) incData.push_back(c);
    if (c % 10 == 8) incZeros.push_back(c);
  }
  const TBytes full = Layer(ASizeB, fullData, 1);
  const TBytes inc = Layer(ASizeB, incData, 2);
  std::vector<std::int64_t> fullAll = fullData, incAll = incData;
  // Zero clusters are put on the list of clusters to write. Left out, they would be unused in the
  // child, and the parent's data would be the right answer for them.
  fullAll.insert(fullAll.end(), fullZeros.begin(), fullZeros.end());
  incAll.insert(incAll.end(), incZeros.begin(), incZeros.end());

  TStoredChain chain;
  chain.Expected = full;
  // The expected disk is the full layer with the child's clusters laid over it, its zeros
  // included. Clusters missing from the child keep what the full backup holds.
  for (std::int64_t c : incAll)
    std::memcpy(chain.Expected.data() + c * CS, inc.data() + c * CS, CS);
  // Cut only now, since the copying above works on whole clusters and could reach beyond the
  // disk's end.
  chain.Expected.resize(static_cast<std::size_t>(ASizeB));

  std::string err;
  const std::string base = AFolder + "/full", child = AFolder + "/incr";
  switch (AKind) {
    case ckQCOW2Compressed:
    case ckQCOW2LUKS: {
      const bool luks = AKind == ckQCOW2LUKS;
      TDiskEncryption enc;
      // Without encryption enc keeps its defaults, and the password taken from it on the next line
      // is the one later used to open the chain.
      if (luks) enc = {"chain pw", "aes-xts-plain64", "sha256"};
      chain.Password = enc.Password;
      TVirtualDisk_QCOW2 f;
      // Compression and encryption exclude each other in these two kinds: the plain chain is
      // compressed, the encrypted one is not.
      EXPECT_TRUE(f.CreateNewDisk_x64(base + ".qcow2", ASizeB, CS, false,
                                      TContainerOptions{dfmQCOW2, !luks, 6, luks, enc}, Guid(1), 100, "", "", NullGUID,
                                      0, nullptr, err))
          << err;
      Write(f, full, fullAll);
      TVirtualDisk_QCOW2 i;
      // The child is created only after the full backup has been written, because it records the
      // parent's name, identifier and file time stamp, and writing the parent later could change
      // that stamp.
      EXPECT_TRUE(i.CreateNewDisk_x64(child + ".qcow2", ASizeB, CS, true,
                                      TContainerOptions{dfmQCOW2, !luks, 6, luks, enc}, Guid(2), 101, base + ".qcow2",
                                      "qcow2", Guid(1), FileStamp(base + ".qcow2"), nullptr, err))
          << err;
      Write(i, inc, incAll);
      chain.Top = child + ".qcow2";
      break;
    }
    case ckVHD: {
      TVirtualDisk_VHD f;
      EXPECT_TRUE(f.CreateNewDisk_x64(base + ".vhd", ASizeB, CS, Guid(1), 100, "", NullGUID, 0,
                                      nullptr, err))
          << err;
      Write(f, full, fullAll);
      TVirtualDisk_VHD i;
      // As with QCOW2, the parent's stamp is read after its data has been written.
      EXPECT_TRUE(i.CreateNewDisk_x64(child + ".vhd", ASizeB, CS, Guid(2), 101, base + ".vhd",
                                      Guid(1), FileStamp(base + ".vhd"), nullptr, err))
          << err;
      Write(i, inc, incAll);
      chain.Top = child + ".vhd";
      break;
    }
    case ckVMDKSparse:
    case ckVMDKStream:
    case ckVMDKFlatVMFS: {
      const TDiskMetaDatas meta{{"adapterType", "lsilogic"}, {"geometry.heads", "16"}};
      // Each of the three kinds has its own layout for the full backup; the child below is
      // monolithic sparse over a sparse parent and VMFS-sparse over the split flat one.
      const TVMDKKind fullKind = AKind == ckVMDKSparse   ? vmdk_monolithicSparse
                                 : AKind == ckVMDKStream ? vmdk_streamOptimized
                                                         : vmdk_2GbMaxExtentFlat;
      TVirtualDisk_VMDK f;
      EXPECT_TRUE(f.CreateNewDisk_x64(base + ".vmdk", ASizeB, CS, meta, fullKind, 6, "", nullptr,
                                      false, err))
          << err;
      Write(f, full, fullAll);
      chain.Top = base + ".vmdk";
      // This kind has no child, so the overlay computed above does not apply: the expected data
      // goes back to the full layer and the top stays the full backup.
      if (AKind == ckVMDKStream) {
        chain.Expected = full;
        chain.Expected.resize(static_cast<std::size_t>(ASizeB));
        break;
      }
      TVirtualDisk_VMDK i;
      EXPECT_TRUE(i.CreateNewDisk_x64(child + ".vmdk", ASizeB, CS, meta,
                                      AKind == ckVMDKSparse ? vmdk_monolithicSparse
                                                            : vmdk_vmfsSparse,
                                      6, base + ".vmdk", nullptr, true, err))
          << err;
      Write(i, inc, incAll);
      chain.Top = child + ".vmdk";
      break;
    }
  }
  return chain;
}

// The reader is chosen by the extension alone, in lower case. It is also called for the parents
// while a chain is opened, so each file of a chain needs one of these three endings. A raw ".img"
// gets no reader.
std::unique_ptr<TReadVirtualDisk> ReaderFor(const std::string& AFile) {
  const std::string ext = fs::path(AFile).extension().string();
  if (ext == ".qcow2") return std::make_unique<TReadVirtualDisk_QCOW2>(CS);
  if (ext == ".vhd") return std::make_unique<TReadVirtualDisk_VHD>(CS);
  if (ext == ".vmdk") return std::make_unique<TReadVirtualDisk_VMDK>(CS);
  return nullptr;
}

// Fills AChain from the top disk down to the full backup and returns an empty string on success,
// which lets tests compare the result with "" and see the error text when it fails. The vector
// owns the readers, so it must outlive the raw pointers given to Convert().
std::string OpenChain(const std::string& ATop, const std::string& APassword,
                      std::vector<std::shared_ptr<TReadVirtualDisk>>& AChain) {
  std::string err;
  return OpenReadDiskChain(ATop, APassword, {}, ReaderFor, AChain, err) == ordOK ? "" : err;
}

// The disk as a reader of its chain shows it.
std::string ReadAll(TReadVirtualDisk& AReader, TBytes& AData) {
  // Sized in whole clusters because the last one is read into the buffer in full; the tail beyond
  // the disk's size is cut off at the end.
  AData.assign(static_cast<std::size_t>(AReader.TotalClusters_x64() * CS), 0);
  TVirtualDiskThreadVars vars;
  std::string err;
  for (std::int64_t c = 0; c < AReader.TotalClusters_x64(); ++c) {
    // The two flags are not evaluated. The buffer starts as zeros, so a cluster that the reader
    // reports as unused or zeroed without filling it still compares correctly.
    bool unused = false, zeroed = false;
    if (!AReader.ReadCluster_x64(vars, c, AData.data() + c * CS, unused, zeroed, err)) return err;
  }
  AData.resize(static_cast<std::size_t>(AReader.TotalSize_x64()));
  return "";
}

// For QCOW2 and VMDK the file extension is also qemu's format name. VHD is called "vpc" there,
// which is why the comparison handles it separately.
std::string QemuFormat(TDiskFileFormat AFormat) {
  const std::string ext = DiskFileFormatExt(AFormat);
  return ext == "img" ? "raw" : ext;
}

// qemu-img compare of an output with the expected raw data; empty when equal.
std::string QemuCompareImage(const std::string& AImage, TDiskFileFormat AFormat,
                             const std::string& APassword, const std::string& ARaw) {
  std::vector<std::string> args;
  // By default qemu may derive a VHD's size from its disk geometry, which cannot express every
  // size. This option makes it use the current size in the footer, so that both sides of the
  // comparison are equally long.
  if (AFormat == dfmVHD_Growable || AFormat == dfmVHD_Prealloc) {
    args = {"--image-opts", "driver=vpc,force_size_calc=current_size,file.filename=" + AImage,
            "driver=raw,file.filename=" + ARaw};
  } else if (!APassword.empty()) {
    args = QemuQcow2ImageOpts(AImage, {APassword});
    args.push_back("driver=raw,file.filename=" + ARaw);
  } else {
    // Both formats are named, so qemu does not have to guess them from the content; a raw image
    // might otherwise be taken for something else.
    args = {"-f", QemuFormat(AFormat), "-F", "raw", AImage, ARaw};
  }
  std::string out;
  return QemuImgCompare(args, &out) == 0 ? "" : "compare: " + out;
}

std::string QemuCheckImage(const std::string& AImage, TDiskFileFormat AFormat,
                           const std::string& APassword) {
  const std::string fmt = QemuFormat(AFormat);
  // Raw and VHD images are not checked at all: the empty result means only that there is nothing
  // to report. Their content is still covered by the comparison.
  if (fmt != "qcow2" && fmt != "vmdk") return "";
  std::vector<std::string> args = APassword.empty() ? std::vector<std::string>{"-f", fmt, AImage}
                                                    : QemuQcow2ImageOpts(AImage, {APassword});
  std::string out;
  return QemuImgCheck(args, &out) == 0 ? "" : "check: " + out;
}

// Collects the log as lines of the form "type|text", for example "1|Empty mountable differential
// disk created", so a test can match kind and wording in one go.
class TLinesLog : public TAppLog {
 public:
  void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) override {
    // Messages may come from more than one thread during a conversion. Has() and direct use of
    // Lines take no lock, so they belong after the conversion has returned.
    std::lock_guard<std::mutex> g(FLock);
    EXPECT_EQ(ASrc, "ConvertVMDisk");
    Lines.push_back(std::to_string(static_cast<int>(AMsgType)) + "|" + AMsg);
  }
  // A line of the kind that starts with AText.
  bool Has(const std::string& AText) const {
    return std::any_of(Lines.begin(), Lines.end(),
                       [&](const std::string& l) { return l.starts_with(AText); });
  }
  std::vector<std::string> Lines;

 private:
  std::mutex FLock;
};

// Everything one call of Convert() produces. Each conversion gets a fresh object, because phases,
// log lines and the saved byte count are added to what is already there.
struct TConversion {
  int Result = -1;
  std::string Error;
  std::string OVFFormat;
  std::vector<std::string> Files;
  std::int64_t GrandSaved = 0;
  std::vector<TProgressPhase> Phases;
  TLinesLog Log;
};

// Converts an opened chain; AAbortAt > 0 sets the abort flag at that running report.
void Convert(TReadVirtualDisk* ATop, const std::string& ADest, TDiskFileFormat AFormat,
             TConversion& C, bool ACompressed = false, const std::string& AOutPassword = "",
             bool AMountable = false, int AAbortAt = 0, TChangedDiskAreasList* AAreas = nullptr) {
  TDiskEncryption enc;
  // A password that is not empty is what switches encryption of the output on; the options below
  // use the same test.
  if (!AOutPassword.empty()) enc = {AOutPassword, "aes-xts-plain64", "sha256"};
  const TDiskMetaDatas meta{{"adapterType", "lsilogic"}};
  int running = 0;
  TProgressCallbackFnc progress = [&](const TProgressReport& R) {
    EXPECT_EQ(R.Operation, poConvert);
    EXPECT_GE(R.DonePerc, 0);
    EXPECT_LE(R.DonePerc, 100);
    // Repeated reports of a phase are stored once, so the list shows the order of the phases
    // whatever the number of progress reports in between.
    if (C.Phases.empty() || C.Phases.back() != R.Phase) C.Phases.push_back(R.Phase);
    // Only running reports count, and only when an abort is wanted, as the && stops before the
    // increment otherwise. With AAbortAt = 1 the first running report asks for the stop; the
    // answer stays "abort" for any later one.
    return TProgressAnswer{.Abort = R.Phase == ppRunning && AAbortAt > 0 && ++running >= AAbortAt};
  };
  const TContainerOptions options{AFormat, ACompressed, 6, !AOutPassword.empty(), enc, AMountable};
  // A null source is allowed here, because one test checks how the conversion refuses it; the
  // total is then 0.
  TTransferTally tally{progress, ATop ? ATop->TotalSize_x64() : 0, C.GrandSaved};
  C.Result = ConvertVMDisk(ATop, AAreas, meta, ADest, options, &C.Log, tally, C.Files, C.OVFFormat, C.Error);
  // The tally starts from the old count and is copied back, so the figure would add up over
  // several conversions.
  C.GrandSaved = tally.GrandSavedBytes_x64;
}

// Sorted, so that a listing from before a conversion can be compared with one from after it.
std::vector<std::string> FolderFiles(const std::string& AFolder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(AFolder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ConvertVMDiskTest : public ::testing::Test {
 protected:
  // Deriving a LUKS key is made slow on purpose. One millisecond keeps the encrypted cases quick;
  // it is set once, before the first test of this suite creates a disk.
  static void SetUpTestSuite() { SetLUKSIterationTimeMs(1); }
};

// One pair of source and output. The two formats are independent of each other, so the table needs
// only enough rows to name each chain kind and each listed output format, not every combination.
struct TCase {
  TChainKind Source;
  TDiskFileFormat Format;
  bool Compressed;
  std::string OutPassword;
  bool Mountable;
};

// Every chain kind is a source and every format an output; the output has no parent, equals
// the chain's data in qemu-img and passes its check. The mountable disk over it shows the same
// data; a raw image has none, which the conversion only logs.
TEST_F(ConvertVMDiskTest, EveryChainKindToEveryFormat) {
  const TCase cases[] = {
      {ckQCOW2Compressed, dfmRAW, false, "", true},
      {ckQCOW2Compressed, dfmVMDK_Growable, false, "", true},
      {ckQCOW2Compressed, dfmVMDK_Prealloc_ESX, false, "", false},
      {ckVHD, dfmVHD_Growable, false, "", true},
      {ckVHD, dfmVMDK_GrowableSplit, false, "", false},
      {ckQCOW2LUKS, dfmQCOW2, false, "out pw", true},
      {ckQCOW2LUKS, dfmVHD_Prealloc, false, "", false},
      {ckVMDKSparse, dfmVMDK_Compressed, false, "", false},
      {ckVMDKSparse, dfmQCOW2, true, "", false},
      {ckVMDKStream, dfmVMDK_StreamOptimized, false, "", false},
      {ckVMDKStream, dfmVMDK_Growable_ESX, false, "", true},
      {ckVMDKFlatVMFS, dfmVMDK_Prealloc, false, "", false},
      {ckVMDKFlatVMFS, dfmVMDK_PreallocSplit, false, "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Source) + " -> " + std::to_string(c.Format));
    // The chain and the output use the same file names in every round, so each round needs a
    // folder of its own.
    TTempFolder dir("bgconvert");
    const TStoredChain chain = MakeChain(c.Source, dir.Path(), Size);
    WriteWholeFile(dir / "expected.raw", chain.Expected);
    std::vector<std::shared_ptr<TReadVirtualDisk>> readers;
    ASSERT_EQ(OpenChain(chain.Top, chain.Password, readers), "");

    const std::string dest = dir / ("out." + DiskFileFormatExt(c.Format));
    TConversion conv;
    Convert(readers[0].get(), dest, c.Format, conv, c.Compressed, c.OutPassword, c.Mountable);
    ASSERT_EQ(conv.Result, djrDone) << conv.Error;
    EXPECT_EQ(conv.Error, "");
    // The whole disk size is counted, although about a fifth of the clusters in the full backup
    // were never written: skipped areas count as done.
    EXPECT_EQ(conv.GrandSaved, Size);
    EXPECT_EQ(conv.Phases, (std::vector<TProgressPhase>{ppStarted, ppRunning, ppDone}));
    EXPECT_EQ(conv.OVFFormat.empty(), c.Format == dfmRAW);
    ASSERT_FALSE(conv.Files.empty());
    // The main file comes first in the list; split and flat formats add their extents behind it.
    EXPECT_EQ(conv.Files[0], dest);
    for (const std::string& f : conv.Files) EXPECT_TRUE(fs::exists(f)) << f;

    EXPECT_EQ(QemuCompareImage(dest, c.Format, c.OutPassword, dir / "expected.raw"), "");
    EXPECT_EQ(QemuCheckImage(dest, c.Format, c.OutPassword), "");
    // The output stands alone: our reader opens it without a parent.
    std::vector<std::shared_ptr<TReadVirtualDisk>> out;
    // A raw image has neither an OVF format name nor a reader here, so only qemu judges it.
    if (c.Format != dfmRAW) {
      ASSERT_EQ(OpenChain(dest, c.OutPassword, out), "");
      EXPECT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0]->GetOVFFormat(), conv.OVFFormat);
    }
    if (!c.Mountable) continue;
    const std::string mount = MountableDiffDiskFileName(dest);
    if (c.Format == dfmRAW) {
      // Type 3 marks the failed mountable disk and type 1 the created one. For raw output the
      // conversion still ends as done, with just the image in its list.
      EXPECT_TRUE(conv.Log.Has("3|Create empty mountable differential disk fail : IMG"));
      EXPECT_EQ(conv.Files, std::vector<std::string>{dest});
      continue;
    }
    EXPECT_TRUE(conv.Log.Has("1|Empty mountable differential disk created"));
    EXPECT_NE(std::find(conv.Files.begin(), conv.Files.end(), mount), conv.Files.end());
    if (c.Format == dfmVHD_Growable) {
      // qemu has no differencing VHD: our reader judges the chain.
      std::vector<std::shared_ptr<TReadVirtualDisk>> mounted;
      ASSERT_EQ(OpenChain(mount, "", mounted), "");
      // Two readers mean that the mountable disk found the output as its parent and that nothing
      // lies below it.
      ASSERT_EQ(mounted.size(), 2u);
      TBytes back;
      ASSERT_EQ(ReadAll(*mounted[0], back), "");
      EXPECT_TRUE(back == chain.Expected);
    } else if (c.OutPassword.empty()) {
      EXPECT_EQ(QemuCompareImage(mount, c.Format, "", dir / "expected.raw"), "");
    } else {
      std::vector<std::string> args = QemuQcow2ImageOpts(mount, {"", c.OutPassword});
      // The "/" joins folder and file name before the "+" is applied, so no brackets are needed.
      args.push_back("driver=raw,file.filename=" + dir / "expected.raw");
      std::string qemuOut;
      EXPECT_EQ(QemuImgCompare(args, &qemuOut), 0) << qemuOut;
    }
  }
}

// A disk whose size is off the cluster grid is converted whole.
TEST_F(ConvertVMDiskTest, SizeOffTheClusterGridIsConvertedWhole) {
  // This makes 1312256 bytes: 20 full clusters and three sectors of 512 bytes in a 21st.
  const std::int64_t size = 20 * CS + 1536;
  for (TDiskFileFormat f : {dfmRAW, dfmQCOW2, dfmVMDK_Growable, dfmVMDK_Prealloc}) {
    SCOPED_TRACE(std::to_string(f));
    TTempFolder dir("bgconvert");
    const TStoredChain chain = MakeChain(ckQCOW2Compressed, dir.Path(), size);
    WriteWholeFile(dir / "expected.raw", chain.Expected);
    std::vector<std::shared_ptr<TReadVirtualDisk>> readers;
    ASSERT_EQ(OpenChain(chain.Top, "", readers), "");
    const std::string dest = dir / ("out." + DiskFileFormatExt(f));
    TConversion conv;
    Convert(readers[0].get(), dest, f, conv);
    ASSERT_EQ(conv.Result, djrDone) << conv.Error;
    // The count ends at the real size and not at the 1376256 bytes of 21 whole clusters.
    EXPECT_EQ(conv.GrandSaved, size);
    EXPECT_EQ(QemuCompareImage(dest, f, "", dir / "expected.raw"), "");
    if (f == dfmRAW) {
      // A raw image has no header to hold its size, so the file's length has to be exact.
      EXPECT_EQ(fs::file_size(dest), static_cast<std::uintmax_t>(size));
    }
  }
}

// A mountable disk that cannot be made is logged; the conversion stands, and what was at the
// mountable disk's name stays.
TEST_F(ConvertVMDiskTest, MountableDiskFailureKeepsTheConversion) {
  TTempFolder dir("bgconvert");
  const TStoredChain chain = MakeChain(ckVHD, dir.Path(), Size);
  WriteWholeFile(dir / "expected.raw", chain.Expected);
  // This makes a folder with a file in it at the name the mountable disk would get. No disk file
  // can be created there, and removing the obstacle would lose the "keep" file.
  WriteWholeFile(dir / "out_mount_me.qcow2/keep", "x");
  std::vector<std::shared_ptr<TReadVirtualDisk>> readers;
  ASSERT_EQ(OpenChain(chain.Top, "", readers), "");
  TConversion conv;
  Convert(readers[0].get(), dir / "out.qcow2", dfmQCOW2, conv, false, "", true);
  ASSERT_EQ(conv.Result, djrDone) << conv.Error;
  EXPECT_TRUE(conv.Log.Has("3|Create empty mountable differential disk fail : "));
  // A mountable disk that was not made must not be listed among the created files.
  EXPECT_EQ(conv.Files, std::vector<std::string>{dir / "out.qcow2"});
  EXPECT_EQ(ReadWholeFile(dir / "out_mount_me.qcow2/keep"), "x");
  EXPECT_EQ(QemuCompareImage(dir / "out.qcow2", dfmQCOW2, "", dir / "expected.raw"), "");
}

// Stop during the copy: code 1, "Aborted", and nothing of the output is left or listed.
TEST_F(ConvertVMDiskTest, AbortLeavesNoOutput) {
  // These stand for one plain file, a descriptor with several extents, and a single growing
  // container, as each leaves different files to clean up.
  for (TDiskFileFormat f : {dfmRAW, dfmVMDK_PreallocSplit, dfmQCOW2}) {
    SCOPED_TRACE(std::to_string(f));
    TTempFolder dir("bgconvert");
    const TStoredChain chain = MakeChain(ckVHD, dir.Path(), Size);
    // Taken after the chain is stored and before the conversion, so any file left over from the
    // output makes the lists differ.
    const std::vector<std::string> before = FolderFiles(dir.Path());
    std::vector<std::shared_ptr<TReadVirtualDisk>> readers;
    ASSERT_EQ(OpenChain(chain.Top, "", readers), "");
    TConversion conv;
    Convert(readers[0].get(), dir / ("out." + DiskFileFormatExt(f)), f, conv, false, "", false,
            1);
    EXPECT_EQ(conv.Result, djrAborted);
    EXPECT_EQ(conv.Error, "Aborted");
    EXPECT_TRUE(conv.Files.empty());
    EXPECT_EQ(FolderFiles(dir.Path()), before);
    EXPECT_EQ(conv.Phases.back(), ppError);
    // Only the start of the line is compared, which fits the extension of each format and the
    // names of extents.
    EXPECT_TRUE(conv.Log.Has("1|File \"" + dir / "out."));
  }
}

// A cluster the chain cannot give fails the conversion with its index; the output is removed.
TEST_F(ConvertVMDiskTest, UnreadableClusterFailsAndRemovesTheOutput) {
  TTempFolder dir("bgconvert");
  const TStoredChain chain = MakeChain(ckVHD, dir.Path(), Size);
  std::vector<std::shared_ptr<TReadVirtualDisk>> readers;
  ASSERT_EQ(OpenChain(chain.Top, "", readers), "");
  TChangedDiskAreasList areas(CS);
  std::string err;
  // The used areas are collected while the backup is still whole and are handed to the conversion,
  // so that the damage made next is met when a cluster is read.
  ASSERT_TRUE(readers[0]->GetUsedAreas(&areas, nullptr, err)) << err;
  // 1 MiB is less than one 2 MiB block, so data of the full backup beyond the cut is gone while
  // the opened readers still expect it. The child's file is untouched.
  fs::resize_file(dir / "full.vhd", 1 << 20);  // the full backup loses its second block
  TConversion conv;
  Convert(readers[0].get(), dir / "out.vmdk", dfmVMDK_Growable, conv, false, "", true, 0, &areas);
  EXPECT_EQ(conv.Result, djrFailed);
  // Which cluster fails first is left open: the text is matched before and after the number.
  EXPECT_TRUE(conv.Error.starts_with("SrcDisk.ReadCluster fail : cluster ")) << conv.Error;
  EXPECT_NE(conv.Error.find(" (cluster size 65536 B) : "), std::string::npos) << conv.Error;
  EXPECT_TRUE(conv.Files.empty());
  EXPECT_FALSE(fs::exists(dir / "out.vmdk"));
  // A mountable disk was asked for, but it would have no parent once the output is removed.
  EXPECT_FALSE(fs::exists(dir / "out_mount_me.vmdk"));
  EXPECT_EQ(conv.Phases.back(), ppError);
}

// A destination that would replace a file the chain reads is refused before anything is made,
// whatever the spelling (the same name, another path, a hard link) and whichever of its files
// meets the chain (descriptor, extent, mountable disk); the chain stays as it was.
TEST_F(ConvertVMDiskTest, DestinationInTheSourceChainIsRefused) {
  TTempFolder dir("bgconvert");
  const TStoredChain chain = MakeChain(ckVMDKFlatVMFS, dir.Path(), Size);
  WriteWholeFile(dir / "expected.raw", chain.Expected);
  // A hard link is the same file under a second name, so comparing paths cannot reveal it. The
  // three links sit where an output would write: "linked.img" as the image itself,
  // "alias-f001.vmdk" as the first extent of "alias.vmdk", and "m_mount_me.qcow2" as the mountable
  // disk of "m.qcow2".
  ASSERT_EQ(::link((dir / "full-f001.vmdk").c_str(), (dir / "linked.img").c_str()), 0);
  ASSERT_EQ(::link((dir / "full-f001.vmdk").c_str(), (dir / "alias-f001.vmdk").c_str()), 0);
  ASSERT_EQ(::link((dir / "incr-d.vmdk").c_str(), (dir / "m_mount_me.qcow2").c_str()), 0);
  // The folder must exist, or the path "sub/../full.vmdk" would not lead to the full backup.
  fs::create_directories(dir / "sub");
  struct {
    std::string Dest;
    TDiskFileFormat Format;
    bool Mountable;
    std::string Named;  // the source file the refusal names
  } cases[] = {
      {dir / "incr.vmdk", dfmQCOW2, false, dir / "incr.vmdk"},
      {dir / "sub/../full.vmdk", dfmVMDK_Growable, false, dir / "full.vmdk"},
      {dir / "incr-d.vmdk", dfmRAW, false, dir / "incr-d.vmdk"},
      {dir / "linked.img", dfmRAW, false, dir / "full-f001.vmdk"},
      // Only the split flat extent of the output meets the chain.
      {dir / "alias.vmdk", dfmVMDK_PreallocSplit, false, dir / "full-f001.vmdk"},
      // Only the mountable disk does.
      {dir / "m.qcow2", dfmQCOW2, true, dir / "incr-d.vmdk"},
  };
  // Listed after the links are made, as they are part of the state that has to remain.
  const std::vector<std::string> before = FolderFiles(dir.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dest);
    std::vector<std::shared_ptr<TReadVirtualDisk>> readers;
    ASSERT_EQ(OpenChain(chain.Top, "", readers), "");
    TConversion conv;
    Convert(readers[0].get(), c.Dest, c.Format, conv, false, "", c.Mountable);
    EXPECT_EQ(conv.Result, djrFailed);
    // The refusal names the file as the chain knows it, not as the destination spells it:
    // "sub/../full.vmdk" is reported as "full.vmdk".
    EXPECT_NE(conv.Error.find("\"" + c.Named + "\" of the source disk"), std::string::npos)
        << conv.Error;
    EXPECT_TRUE(conv.Files.empty());
  }
  EXPECT_EQ(FolderFiles(dir.Path()), before);
  std::string out;
  // The listing above compares names only. Reading the chain through its top file also shows that
  // no content was overwritten.
  EXPECT_EQ(QemuImgCompare({"-f", "vmdk", "-F", "raw", chain.Top, dir / "expected.raw"}, &out), 0)
      << out;
}

// Texts of the refusals made before any file.
TEST_F(ConvertVMDiskTest, MissingArgumentsAndUnknownFormat) {
  TConversion none;
  // The missing source is reported although the destination is valid.
  Convert(nullptr, "/tmp/x.img", dfmRAW, none);
  EXPECT_EQ(none.Result, djrFailed);
  EXPECT_EQ(none.Error, "Source disk not assigned");

  TTempFolder dir("bgconvert");
  const TStoredChain chain = MakeChain(ckVHD, dir.Path(), Size);
  std::vector<std::shared_ptr<TReadVirtualDisk>> readers;
  ASSERT_EQ(OpenChain(chain.Top, "", readers), "");
  TConversion noName;
  Convert(readers[0].get(), "", dfmRAW, noName);
  EXPECT_EQ(noName.Error, "Destination file name not specified");
  TConversion bad;
  // The value 40 belongs to no known format, as the name "Unknown" in the expected text shows. The
  // refusal has to come before the destination file is created, which the last check confirms.
  Convert(readers[0].get(), dir / "x.bin", static_cast<TDiskFileFormat>(40), bad);
  EXPECT_EQ(bad.Result, djrFailed);
  EXPECT_EQ(bad.Error, "Unsupported disk format \"Unknown\"");
  EXPECT_FALSE(fs::exists(dir / "x.bin"));
}
}  // namespace
