// LUKS1 key regions: layout, parsing of the cipher text, unlocking, and both directions against
// qemu-img's own LUKS files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>

#include "HexUtil.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "storage/crypto/LUKS1.h"
#include "storage/crypto/DiskCrypto.h"

namespace {

class LUKS1 : public ::testing::Test {
 protected:
  // Asks for one millisecond of key derivation, which keeps the many creations below quick. The
  // digest count still has to be 1000 or more, as the layout test checks.
  static void SetUpTestSuite() { SetLUKSIterationTimeMs(1); }
};

// Numbers in a LUKS1 header are big-endian, and the shifts give the same value on a host of either
// byte order. The caller must know that four bytes exist at the offset.
uint32_t BE32(const std::vector<uint8_t>& r, std::size_t at) {
  return (uint32_t{r[at]} << 24) | (uint32_t{r[at + 1]} << 16) | (uint32_t{r[at + 2]} << 8) | r[at + 3];
}

// Name fields are 32 bytes wide and padded with zeros; strnlen stops at the end of the field
// should a name fill it completely.
std::string Text32(const std::vector<uint8_t>& r, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&r[at]), strnlen(reinterpret_cast<const char*>(&r[at]), 32));
}

// Writes the top byte first: (1 << 24) + 1 becomes 01 00 00 01.
void PutIterations(std::vector<uint8_t>& r, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

struct TCreated {
  std::unique_ptr<TDiskCrypto> crypto;
  std::vector<uint8_t> region;
  // Starts at -1 so that a call which sets no code can be told from the codes 0 and 1.
  int code = -1;
  std::string error;
  bool ok = false;
};

// The password goes first in the braces but last in the parameters. All three are strings, so a
// swap would still compile.
TCreated Create(const std::string& cipher, const std::string& hash, const std::string& password = "secret") {
  TCreated c;
  c.ok = CreateLUKSDiskCrypto({password, cipher, hash}, c.crypto, c.region, c.code, c.error);
  return c;
}

TEST_F(LUKS1, HeaderLayoutAndStoredNames) {
  // Payload is the data's first 512-byte sector and follows from keyBytes: 8 header sectors plus
  // eight slots, each rounded up to 8 sectors. For 32 key bytes a slot needs 32 * 4000 / 512 + 1 =
  // 251 sectors, rounded to 256, and 8 + 8 * 256 = 2056. XTS uses two keys, so AES-128 takes 32
  // bytes there and 16 in the CBC and ECB rows.
  struct TCase {
    std::string cipher, hash;
    uint32_t keyBytes, payload;
    std::string mode, storedHash, name;
  };
  // Names are stored in lower case whatever was typed: qemu and cryptsetup refuse capitals.
  const std::vector<TCase> cases = {
      {"aes-xts-plain64", "sha256", 32, 2056, "xts-plain64", "sha256", "aes128-xts-plain64"},
      {"aes256-xts-plain64", "sha1", 64, 4040, "xts-plain64", "sha1", "aes256-xts-plain64"},
      {" AES256 - CBC-ESSIV:SHA256 ", " SHA512", 32, 2056, "cbc-essiv:sha256", "sha512", "aes256-cbc-essiv:sha256"},
      {"aes128-cbc-plain", "Sha256", 16, 1032, "cbc-plain", "sha256", "aes128-cbc-plain"},
      {"aes-ecb-whatever", "sha256", 16, 1032, "ecb", "sha256", "aes128-ecb"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.cipher);
    TCreated c = Create(t.cipher, t.hash);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.crypto->GetName(), t.name);
    const auto& r = c.region;
    // Six bytes of LUKS magic, then the version, 1, as two bytes.
    EXPECT_EQ(ToHex(r.data(), 8), "4c554b53babe0001");
    EXPECT_EQ(Text32(r, 8), "aes");
    EXPECT_EQ(Text32(r, 40), t.mode);
    EXPECT_EQ(Text32(r, 72), t.storedHash);
    EXPECT_EQ(BE32(r, 104), t.payload);
    EXPECT_EQ(BE32(r, 108), t.keyBytes);
    // The region ends exactly where the payload begins, so encrypted data can be appended to it
    // directly, as QemuOpensWhatWeWrite does.
    EXPECT_EQ(r.size(), t.payload * 512u);
    EXPECT_GE(BE32(r, 164), 1000u);
    // Only slot 0 is enabled for an ASCII password; every slot has its place and 4000 stripes.
    const uint32_t slotSectors = t.keyBytes * 4000 / 512 + 1;
    uint32_t expect = 8;
    for (int s = 0; s < 8; ++s) {
      // Slot records start at byte 208 and take 48 bytes each. Within one, the state is at offset
      // 0, the iteration count at 4, the first sector of key material at 40 and the stripe count
      // at 44.
      const std::size_t slot = 208 + 48 * s;
      EXPECT_EQ(BE32(r, slot), s == 0 ? 0x00AC71F3u : 0x0000DEADu);
      EXPECT_EQ(BE32(r, slot + 40), expect);
      EXPECT_EQ(BE32(r, slot + 44), 4000u);
      // Adding 7 before the integer division rounds up to a multiple of 8: 8 + 251 + 7 = 266
      // becomes 264, the start of slot 1.
      expect = (expect + slotSectors + 7) / 8 * 8;
    }
  }
  // With 32 key bytes the slots start at 8, 264, ..., 1800.
  TCreated c = Create("aes256-cbc-plain64", "sha256");
  EXPECT_EQ(BE32(c.region, 208 + 48 * 1 + 40), 264u);
  EXPECT_EQ(BE32(c.region, 208 + 48 * 7 + 40), 1800u);
}

TEST_F(LUKS1, CreationRefusals) {
  struct TCase {
    std::string cipher, hash, password, error;
    int code;
  };
  // Code 1 is kept for the password and 0 for the other refusals, the same split as on opening, so
  // a caller can tell when asking for another password makes sense.
  const std::vector<TCase> cases = {
      {"des-cbc-plain", "sha256", "pw", "Unsupported LUKS cipher \"des\"", 0},
      {"aes-cfb-plain64", "sha256", "pw", "Unsupported LUKS AES cipher mode \"cfb-plain64\"", 0},
      {"aes-xts-plain64", "md5", "pw", "Unsupported LUKS hash \"md5\"", 0},
      {"aes-xts-plain64", "sha256", "", "Password not specified", 1},
  };
  for (const TCase& t : cases) {
    TCreated c = Create(t.cipher, t.hash, t.password);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, t.error);
    EXPECT_EQ(c.code, t.code);
    // A refusal leaves neither a cipher nor a partly built region behind.
    EXPECT_FALSE(c.crypto);
    EXPECT_TRUE(c.region.empty());
  }
}

TEST_F(LUKS1, OpensWithRightPasswordOnlyAndGivesTheSameCipher) {
  for (const char* cipher : {"aes-ecb", "aes-cbc-null", "aes-cbc-plain", "aes256-cbc-plain64",
                             "aes-cbc-essiv:sha256", "aes-xts-plain64", "aes256-xts-plain64"}) {
    SCOPED_TRACE(cipher);
    TCreated c = Create(cipher, "sha1");
    ASSERT_TRUE(c.ok) << c.error;
    std::unique_ptr<TDiskCrypto> opened;
    int code = -1;
    std::string error;
    ASSERT_TRUE(OpenLUKSDiskCrypto(c.region, "secret", opened, code, error)) << error;
    EXPECT_EQ(opened->GetName(), c.crypto->GetName());
    uint8_t plain[512], a[512], b[512];
    for (int i = 0; i < 512; ++i) plain[i] = static_cast<uint8_t>(i);
    // Equal cipher text shows that the master key and the sector-dependent part came back the
    // same, which the name alone would not. The sector number is not 0, so modes that use it are
    // put to the test.
    c.crypto->EncryptSector(plain, a, 512, 12345);
    opened->EncryptSector(plain, b, 512, 12345);
    EXPECT_EQ(0, std::memcmp(a, b, 512));
    // opened still holds the cipher from the successful call, so the last check in this loop
    // proves that a failed opening resets it.
    EXPECT_FALSE(OpenLUKSDiskCrypto(c.region, "Secret", opened, code, error));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(error, "Invalid password");
    EXPECT_FALSE(opened);
  }
}

TEST_F(LUKS1, NonAsciiPasswordFillsTwoSlotsAndEitherEncodingOpens) {
  // The second letter is C3 A4 in UTF-8 and E4 in Windows-1252. The two byte strings derive
  // different keys, so each needs a slot of its own holding the same master key.
  TCreated c = Create("aes-xts-plain64", "sha256", "p\xC3\xA4ss");  // "päss"
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(BE32(c.region, 208), 0x00AC71F3u);
  EXPECT_EQ(BE32(c.region, 208 + 48), 0x00AC71F3u);
  EXPECT_EQ(BE32(c.region, 208 + 96), 0x0000DEADu);
  std::unique_ptr<TDiskCrypto> opened;
  int code;
  std::string error;
  EXPECT_TRUE(OpenLUKSDiskCrypto(c.region, "p\xC3\xA4ss", opened, code, error)) << error;
  EXPECT_TRUE(OpenLUKSDiskCrypto(c.region, "p\xE4ss", opened, code, error)) << error;  // Windows-1252 bytes
  // A password that Windows-1252 cannot write uses one slot.
  TCreated k = Create("aes-xts-plain64", "sha256", "\xE2\x82\xAC\xE6\x97\xA5");  // euro sign and a CJK letter
  ASSERT_TRUE(k.ok);
  // Windows-1252 has the euro sign but not the second character, so there is no second form to
  // store and slot 1 stays disabled.
  EXPECT_EQ(BE32(k.region, 208 + 48), 0x0000DEADu);
}

TEST_F(LUKS1, DamagedRegionsAreRefused) {
  TCreated c = Create("aes-xts-plain64", "sha256");
  ASSERT_TRUE(c.ok);
  struct TCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;
  };
  // 591 is one byte short of the header, 208 + 8 * 48 = 592. Bytes 7 and 111 are the low bytes of
  // the version and the key size. A region of 4000 bytes ends before the material of slot 0, which
  // starts at sector 8, byte 4096. The copied lengths 8, 12 and 10 include the ending zero, so
  // nothing of the old name is left to be read.
  const std::vector<TCase> cases = {
      {"short", [](auto& r) { r.resize(591); }, "Invalid crypto data size"},
      {"magic", [](auto& r) { r[0] = 'X'; }, "Invalid/Unsupported LUKS header magic"},
      {"version 2", [](auto& r) { r[7] = 2; }, "Unsupported LUKS header version"},
      {"cipher", [](auto& r) { std::memcpy(&r[8], "twofish", 8); }, "Unsupported LUKS cipher \"twofish\""},
      {"mode", [](auto& r) { std::memcpy(&r[40], "ctr-plain64", 12); }, "Unsupported LUKS AES cipher mode \"ctr-plain64\""},
      {"hash", [](auto& r) { std::memcpy(&r[72], "whirlpool", 10); }, "Unsupported LUKS hash \"whirlpool\""},
      {"key bytes", [](auto& r) { r[111] = 24; }, "Invalid LUKS key size 24"},
      {"material beyond the region", [](auto& r) { r.resize(4000); }, "No usable LUKS key slot"},
      {"no stripes", [](auto& r) { std::memset(&r[208 + 44], 0, 4); }, "No usable LUKS key slot"},
      // Counts just past the bound are refused before any key derivation (hostile files carry
      // 2^31 - 1, some forty minutes per slot).
      {"digest iterations", [](auto& r) { PutIterations(r, 164, (1u << 24) + 1); },
       "LUKS digest iteration count 16777217 is above 16777216"},
      {"slot iterations", [](auto& r) { PutIterations(r, 208 + 4, (1u << 24) + 1); },
       "LUKS key slot 0 iteration count 16777217 is above 16777216"},
  };
  for (const TCase& t : cases) {
    // Each case damages a fresh copy, so one fault at a time is judged.
    auto region = c.region;
    t.damage(region);
    std::unique_ptr<TDiskCrypto> opened;
    int code = -1;
    std::string error;
    EXPECT_FALSE(OpenLUKSDiskCrypto(region, "secret", opened, code, error)) << t.what;
    EXPECT_EQ(error, t.error) << t.what;
    // The password is right in these cases, and damage must not be reported as code 1, which would
    // send the user back to typing passwords.
    EXPECT_EQ(code, 0) << t.what;
  }
  std::unique_ptr<TDiskCrypto> opened;
  int code = -1;
  std::string error;
  EXPECT_FALSE(OpenLUKSDiskCrypto(c.region, "", opened, code, error));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, "Password not specified");
}

TEST_F(LUKS1, NamesInARegionAreReadInAnyCase) {
  // We write lower case (qemu and cryptsetup refuse anything else); other tools' capitals open.
  TCreated c = Create("aes-cbc-essiv:sha256", "sha512");
  ASSERT_TRUE(c.ok) << c.error;
  auto region = c.region;
  // Each replacement is as long as the name it covers, so the ending zeros stay in place. A LUKS1
  // header has no checksum, so nothing else needs to be adjusted.
  std::memcpy(&region[8], "AES", 3);
  std::memcpy(&region[40], "CBC-ESSIV:SHA256", 16);
  std::memcpy(&region[72], "SHA512", 6);
  std::unique_ptr<TDiskCrypto> opened;
  int code = -1;
  std::string error;
  ASSERT_TRUE(OpenLUKSDiskCrypto(region, "secret", opened, code, error)) << error;
  EXPECT_EQ(opened->GetName(), "aes128-cbc-essiv:sha256");
}

// qemu's LUKS file: region, then the payload whose sector numbers count from its start.
struct TQemuLUKS {
  const char* alg;
  const char* mode;
  const char* ivgen;
  const char* hash;
};

// Every mode and hash both tools share, for the cheap direction (qemu opening our files). ECB
// is left out: our header names it "ecb", a form qemu refuses (it wants an initial-vector part).
const std::vector<TQemuLUKS> OurCases = {
    {"aes-128", "xts", "plain64", "sha256"}, {"aes-256", "xts", "plain64", "sha512"},
    {"aes-256", "cbc", "essiv", "sha1"},     {"aes-128", "cbc", "plain", "sha512"},
    {"aes-256", "cbc", "plain64", "sha256"}, {"aes-128", "cbc", "essiv", "sha256"},
};
// qemu-img spends seconds measuring its key derivation for each file it makes, so few files:
// the QCOW2 reader tests open qemu's XTS and CBC-ESSIV regions; here its ECB form.
const std::vector<TQemuLUKS> QemuCases = {
    {"aes-256", "ecb", "plain64", "sha512"},
};

// Our cipher names carry the ESSIV hash inside the mode text, while qemu takes it as a separate
// ivgen-hash-alg option.
std::string ModeText(const TQemuLUKS& q) {
  return std::string(q.mode) + "-" + (std::string(q.ivgen) == "essiv" ? "essiv:sha256" : q.ivgen);
}

// A generator with a constant start, so equal sizes give equal bytes on each run. The unsigned
// product wraps by definition, and bits 16 to 23 are taken because the low bits of such a
// generator repeat after few steps.
std::vector<uint8_t> SourceData(std::size_t size) {
  std::vector<uint8_t> d(size);
  uint32_t x = 12345;
  for (auto& b : d) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return d;
}

TEST_F(LUKS1, OpensWhatQemuWrites) {
  TTempFolder dir;
  const auto src = SourceData(64 * 1024);
  WriteWholeFile(dir / "src.raw", src);
  std::vector<std::future<std::pair<int, std::string>>> runs;
  for (const TQemuLUKS& q : QemuCases) {
    std::string opts = std::string("key-secret=s0,cipher-alg=") + q.alg + ",cipher-mode=" + q.mode +
                       ",ivgen-alg=" + q.ivgen + ",hash-alg=" + q.hash + ",iter-time=10";
    if (std::string(q.ivgen) == "essiv") opts += ",ivgen-hash-alg=sha256";
    // The / binds tighter than +, so the folder is joined with "q-" first and the remaining parts
    // are appended to that path text. The reading loop below must build the name in the same way.
    const std::string out = dir / std::string("q-") + q.alg + ModeText(q) + ".luks";
    // opts and out are copied because they end with each pass, while dir is taken by reference.
    // That holds even when an ASSERT returns early: runs is declared after dir and so is destroyed
    // first, and a future from std::async waits there for its task.
    runs.push_back(std::async(std::launch::async, [&dir, opts, out] {
      std::string log;
      const int rc = RunQemuImg({"qemu-img", "convert", "-O", "luks", "--object", "secret,id=s0,data=qemu pw", "-o",
                                 opts, dir / "src.raw", out},
                                &log);
      return std::make_pair(rc, log);
    }));
  }
  for (std::size_t i = 0; i < QemuCases.size(); ++i) {
    const TQemuLUKS& q = QemuCases[i];
    const std::string mode = ModeText(q);
    SCOPED_TRACE(mode + " " + q.alg + " " + q.hash);
    const auto [rc, log] = runs[i].get();
    // Checked before the file is read, since a failed conversion may have left none; the log then
    // explains why.
    ASSERT_EQ(rc, 0) << log;
    const auto file = ReadWholeBytes(dir / std::string("q-") + q.alg + mode + ".luks");
    // Byte 104 holds the payload's first sector. It is widened before the multiplication, which
    // could overflow in 32 bits.
    const std::size_t payload = std::size_t{BE32(file, 104)} * 512;
    // Stops here if the file is too short, because the slice and the decryption below would run
    // past its end.
    ASSERT_GE(file.size(), payload + src.size());
    const std::vector<uint8_t> region(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(payload));
    std::unique_ptr<TDiskCrypto> crypto;
    int code = -1;
    std::string error;
    EXPECT_FALSE(OpenLUKSDiskCrypto(region, "qemu pw!", crypto, code, error));
    EXPECT_EQ(code, 1);
    ASSERT_TRUE(OpenLUKSDiskCrypto(region, "qemu pw", crypto, code, error)) << error;
    std::vector<uint8_t> plain(src.size());
    crypto->DecryptBlock(file.data() + payload, plain.data(), static_cast<uint32_t>(plain.size()), 512, 0);
    EXPECT_TRUE(plain == src);
  }
}

TEST_F(LUKS1, QemuOpensWhatWeWrite) {
  TTempFolder dir;
  const auto src = SourceData(64 * 1024);
  WriteWholeFile(dir / "src.raw", src);
  for (const TQemuLUKS& q : OurCases) {
    // qemu writes "aes-256" where our cipher names use "aes256".
    const std::string bits = std::string(q.alg) == "aes-256" ? "aes256" : "aes128";
    const std::string cipher = bits + "-" + ModeText(q);
    SCOPED_TRACE(cipher + " " + q.hash);
    TCreated c = Create(cipher, q.hash, "our pw");
    ASSERT_TRUE(c.ok) << c.error;
    std::vector<uint8_t> file = c.region;
    file.resize(c.region.size() + src.size());
    // The 0 is the first sector number: it counts from the payload, not from the start of the
    // file, and qemu must use the same numbers to decrypt.
    c.crypto->EncryptBlock(src.data(), file.data() + c.region.size(), static_cast<uint32_t>(src.size()), 512, 0);
    const std::string name = dir / "ours.luks";
    // The same file is overwritten in each pass, so these passes cannot run side by side like the
    // qemu conversions above.
    WriteWholeFile(name, file);
    std::string log;
    // qemu-img compare exits with 0 only when both images have the same content. It has to unlock
    // our region with the password and decrypt the payload to get there, so one exit status covers
    // header, key slot and data cipher.
    EXPECT_EQ(RunProcess({"qemu-img", "compare", "--object", "secret,id=s0,data=our pw", "--image-opts",
                          "driver=luks,key-secret=s0,file.filename=" + name, "driver=raw,file.filename=" + dir / "src.raw"},
                         &log),
              0)
        << log;
  }
}

}  // namespace
