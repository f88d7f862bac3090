// A cipher that throws must come back as a failed call with the exception's text, from the
// writer's and the reader's cluster functions alike, never as an exception out of them.
#include <gtest/gtest.h>

#include <memory>

#include "DiskTestSupport.h"
#include "foundation/Exception.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {
constexpr std::int32_t Cluster = 65536;
constexpr const char* Password = "pw";
// The expected text is the exception's class name, a separator and its message, so it changes
// together with the throws in TFailingCrypto.
const std::string CipherError = "ETestCipher : cipher failed";

// Throws on both encryption and decryption, so one class serves the writer's and the reader's
// tests.
class TFailingCrypto : public TDiskCrypto {
 public:
  // The copy fails as well, so code that clones the cipher before using it still meets the
  // exception.
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override {
    return std::make_unique<TFailingCrypto>();
  }
  std::string GetName() const override { return "failing"; }
  void EncryptSector(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::int64_t) override {
    throw EBaseException("ETestCipher", "cipher failed");
  }
  void DecryptSector(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::int64_t) override {
    throw EBaseException("ETestCipher", "cipher failed");
  }
};

// Thread scratch whose cipher copy for the container is the failing one.
void PlantFailingCipher(TVirtualDiskThreadVars& vars, std::int64_t objectID) {
  // The cipher is filed under the container's object ID, so only calls that pass this scratch for
  // that container fail.
  vars.SetDiskCrypto(objectID, std::make_unique<TFailingCrypto>());
}

// Makes an encrypted disk of four clusters under a new random ID. An empty cipher name also leaves
// the hash name empty, which gives the legacy AES form; a named cipher is paired with sha256.
bool CreateEncrypted(TVirtualDisk_QCOW2& disk, const std::string& file, const std::string& cipher,
                     std::string& err) {
  TGUID id;
  CreateGUID(id);
  const TDiskEncryption enc{Password, cipher, cipher.empty() ? "" : "sha256"};
  return disk.CreateNewDisk_x64(file, 4 * Cluster, Cluster, false, TContainerOptions{dfmQCOW2, false, 0, true, enc}, id,
                                0, "", "", TGUID{}, 0, nullptr, err);
}

// Tries the two ways a cluster gets encrypted: TransformCluster_x64 puts the result in the
// caller's buffer, and WriteClusters_x64 writes to the disk itself. Both run for the legacy and
// the named cipher.
TEST(CipherFailure, WriterReportsItOnBothPaths) {
  TTempFolder dir;
  const TBytes data = Pattern(Cluster, Cluster, 7, 0);
  for (const std::string cipher : {"", "aes-xts-plain64"}) {
    SCOPED_TRACE(cipher.empty() ? "legacy AES" : cipher);
    TVirtualDisk_QCOW2 disk;
    std::string err;
    ASSERT_TRUE(CreateEncrypted(disk, dir / "w.qcow2", cipher, err)) << err;
    TVirtualDiskThreadVars vars;
    PlantFailingCipher(vars, disk.VDThreadVarsObjectID);

    // Two clusters of room for one cluster of input, so that a short buffer is not what makes the
    // call fail.
    TBytes out(2 * Cluster);
    std::int32_t outSize = 0;
    bool zeroed = false;
    std::uint32_t flags = 0;
    TOutputFileAllocation alloc;
    EXPECT_FALSE(disk.TransformCluster_x64(vars, 0, data.data(), Cluster, out.data(),
                                           static_cast<std::int32_t>(out.size()), outSize, zeroed,
                                           flags, alloc, false, err));
    EXPECT_EQ(err, CipherError);

    // Without this the text left by the first call would satisfy the check after the second.
    err.clear();
    EXPECT_FALSE(disk.WriteClusters_x64(vars, 1, data.data(), Cluster, err));
    EXPECT_EQ(err, CipherError);
    // The next cipher's disk is created under the same file name.
    disk.DeleteDiskFiles();
  }
}

TEST(CipherFailure, ReaderReportsIt) {
  TTempFolder dir;
  const std::string file = dir / "r.qcow2";
  const TBytes data = Pattern(4 * Cluster, Cluster, 9, 0);
  {
    // The writer lives in its own block, so it is destroyed before the reader opens the file.
    TVirtualDisk_QCOW2 disk;
    std::string err;
    ASSERT_TRUE(CreateEncrypted(disk, file, "", err)) << err;
    ASSERT_EQ(WriteThroughWriter(disk, data), "");
  }
  TReadVirtualDisk_QCOW2 reader(Cluster);
  std::string parent, err;
  ASSERT_EQ(reader.OpenDisk_x64(file, Password, parent, err), ordOK) << err;
  // Nothing is planted in this scratch, so the read goes through the disk's real cipher.
  TVirtualDiskThreadVars vars;
  TBytes back(Cluster);
  bool unused = false, zeroed = false;
  // A sound read first, so the failure below is the cipher's alone.
  ASSERT_TRUE(reader.ReadCluster_x64(vars, 1, back.data(), unused, zeroed, err)) << err;
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + Cluster));

  // A fresh scratch keeps the planted cipher apart from the one that has just decrypted cluster 1.
  // The reader, file and cluster stay the same, so the scratch is the only difference from the
  // read that succeeded.
  TVirtualDiskThreadVars failing;
  PlantFailingCipher(failing, reader.VDThreadVarsObjectID);
  EXPECT_FALSE(reader.ReadCluster_x64(failing, 1, back.data(), unused, zeroed, err));
  EXPECT_EQ(err, CipherError);
  EXPECT_FALSE(reader.ReadSector_x64(failing, 3, back.data(), unused, zeroed, err));
  EXPECT_EQ(err, CipherError);
}
}  // namespace
