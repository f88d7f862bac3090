/*
 * Creates and opens the LUKS1 header area of a container: header, key slots and encrypted key
 * material. Creation draws a random master key, stores a PBKDF2 digest of it, and wraps it once
 * for each entry of PasswordEncodings: derive a slot key, split the master key, encrypt the
 * stripes. Opening reverses this for each entry and enabled slot, and accepts a candidate only if
 * its digest matches. Both report failure, exceptions included, as false with errorDesc set; code
 * is 1 for a missing or wrong password and 0 otherwise.
 */
#include "storage/crypto/LUKS1.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/BigEndian.h"
#include "foundation/TextUtils.h"
#include "storage/crypto/AntiForensic.h"
#include "storage/crypto/DiskCryptoLUKS.h"
#include "storage/crypto/PBKDF2.h"
#include "storage/crypto/PasswordBytes.h"
#include "storage/crypto/SecureBytes.h"

namespace {

constexpr uint8_t LUKSMagic[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};
// The fixed fields take 208 bytes and the slot table 8 * 48 = 384, together 592.
constexpr std::size_t LUKSHeaderSize = 592;
constexpr uint32_t KeySlotEnabled = 0x00AC71F3;
constexpr uint32_t KeySlotDisabled = 0x0000DEAD;
constexpr uint32_t LUKSStripes = 4000;
constexpr int LUKSKeySlots = 8;
constexpr std::size_t DigestSize = 20;
constexpr std::size_t SaltSize = 32;
constexpr uint32_t SectorSize = 512;
// Far above what a few seconds of key derivation give on a fast machine: a count beyond it
// would hold an open for minutes to hours per slot and password form.
constexpr uint32_t MaxIterations = uint32_t{1} << 24;

// Atomic, so it can be changed while another thread creates a container. It affects only later
// sizing; opening uses the counts stored in the header.
std::atomic<int> GIterationTimeMs{1000};

// Ties a hash name to the derivation and the diffusion used with it. The master key digest, the
// slot keys and the stripes of one container all use the same row.
struct TLUKSHash {
  const char* Name;
  TPBKDF2Fnc PBKDF2;
  TDiffuseFnc Diffuse;
};

const TLUKSHash LUKSHashes[] = {
    {"sha1", PBKDF2_SHA1, DiffuseSHA1},
    {"sha256", PBKDF2_SHA256, DiffuseSHA256},
    {"sha512", PBKDF2_SHA512, DiffuseSHA512},
};

struct TLUKSMode {
  const char* Name;  // as stored
  TLUKSCipherMode Mode;
};

// FindMode returns row 0 for ECB, so that row must stay first. Names must be lower case, because
// lookups compare them with lowered text.
const TLUKSMode LUKSModes[] = {
    {"ecb", TLUKSCipherMode::ecb},
    {"cbc-null", TLUKSCipherMode::cbcNull},
    {"cbc-plain", TLUKSCipherMode::cbcPlain},
    {"cbc-plain64", TLUKSCipherMode::cbcPlain64},
    {"cbc-essiv:sha256", TLUKSCipherMode::cbcEssivSha256},
    {"xts-plain64", TLUKSCipherMode::xtsPlain64},
};

std::string LowerText(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

// The lower bound excludes NUL and, where char is signed, bytes above 127, which are negative
// there.
bool IsBlank(char c) { return c >= 1 && c <= 32; }

std::string Trim(const std::string& s) { return TrimText(s); }

const TLUKSHash* FindHash(const std::string& name) {
  const std::string l = LowerText(Trim(name));
  for (const TLUKSHash& h : LUKSHashes)
    if (l == h.Name) return &h;
  return nullptr;
}

const TLUKSMode* FindMode(const std::string& mode) {
  const std::string l = LowerText(Trim(mode));
  // ECB has no initial vector, so a generator suffix is accepted and ignored: "ecb-plain" selects
  // ECB, and creation stores just "ecb".
  if (l == "ecb" || l.rfind("ecb-", 0) == 0) return &LUKSModes[0];
  for (const TLUKSMode& m : LUKSModes)
    if (l == m.Name) return &m;
  return nullptr;
}

// "aes-xts-plain64" -> name "aes", mode "xts-plain64".
void SplitCipherText(const std::string& text, std::string& name, std::string& mode) {
  auto isSep = [](char c) { return IsBlank(c) || c == '-'; };
  auto isNameChar = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':';
  };
  // For "aes256-cbc-essiv:sha256" the name stops at the first dash, giving "aes256"; the mode is
  // the whole rest with its inner dash, "cbc-essiv:sha256".
  std::size_t i = 0;
  while (i < text.size() && isSep(text[i])) ++i;
  const std::size_t start = i;
  while (i < text.size() && isNameChar(text[i])) ++i;
  name = text.substr(start, i - start);
  while (i < text.size() && isSep(text[i])) ++i;
  mode = Trim(text.substr(i));
}

// A text of 32 bytes fills the field and leaves no terminator, so GetText bounds its search to 32.
// Shorter texts end at the zeros already in the region.
void PutText(uint8_t* p, const std::string& s) { std::memcpy(p, s.data(), std::min<std::size_t>(s.size(), 32)); }

std::string GetText(const uint8_t* p) {
  const std::size_t n = strnlen(reinterpret_cast<const char*>(p), 32);
  return Trim(std::string(reinterpret_cast<const char*>(p), n));
}

// Iterations that cost about the configured time on this machine.
uint32_t SizeIterations(TPBKDF2Fnc fnc, int passwordLen, int outLen) {
  // The benchmark runs with a time of at most 100 ms, and its rate is scaled to the configured
  // time: 600000 per second at 500 ms gives 300000. If it fails, 40000 stays. The clamp keeps the
  // result between 1000 and 1000000, well below the MaxIterations limit applied on opening.
  const int timeMs = std::max(1, GIterationTimeMs.load());
  int64_t perSecond = 0;
  int64_t count = 40000;
  if (BenchmarkPBKDF2(fnc, passwordLen, static_cast<int>(SaltSize), outLen, std::min(timeMs, 100), 10000000, perSecond))
    count = perSecond * timeMs / 1000;
  return static_cast<uint32_t>(std::clamp<int64_t>(count, 1000, 1000000));
}

bool RandomBytes(uint8_t* p, std::size_t n) { return RAND_bytes(p, static_cast<int>(n)) == 1; }

// Key material of one slot through a cipher of the image's mode keyed with the slot key.
void CryptMaterial(TLUKSCipherMode mode, const TSecureBytes& slotKey, const uint8_t* in, uint8_t* out,
                   std::size_t size, bool encrypt) {
  // Sectors are numbered from 0 at the start of the material, not from its place in the region.
  // Creation and opening share this function, so their initial vectors agree.
  std::unique_ptr<TDiskCrypto> c = CreateLUKSSectorCipher(mode, slotKey.data(), slotKey.size());
  if (encrypt)
    c->EncryptBlock(in, out, static_cast<uint32_t>(size), SectorSize, 0);
  else
    c->DecryptBlock(in, out, static_cast<uint32_t>(size), SectorSize, 0);
}

uint32_t RoundUp8(uint32_t v) { return (v + 7) / 8 * 8; }

}  // namespace

void SetLUKSIterationTimeMs(int ms) { GIterationTimeMs = std::max(1, ms); }
int LUKSIterationTimeMs() { return GIterationTimeMs; }

bool CreateLUKSDiskCrypto(const TDiskEncryption& encryption, std::unique_ptr<TDiskCrypto>& diskCrypto,
                          std::vector<uint8_t>& region, int& code, std::string& errorDesc) {
  diskCrypto.reset();
  region.clear();
  code = 0;
  errorDesc.clear();
  try {
    std::string name, modeText;
    SplitCipherText(encryption.Cipher, name, modeText);
    const std::string lname = LowerText(name);
    uint32_t keyBytes;
    if (lname == "aes" || lname == "aes128")
      keyBytes = 16;
    else if (lname == "aes256")
      keyBytes = 32;
    else {
      errorDesc = "Unsupported LUKS cipher \"" + name + "\"";
      return false;
    }
    const TLUKSMode* mode = FindMode(modeText);
    if (!mode) {
      errorDesc = "Unsupported LUKS AES cipher mode \"" + modeText + "\"";
      return false;
    }
    const TLUKSHash* hash = FindHash(encryption.Hash);
    if (!hash) {
      errorDesc = "Unsupported LUKS hash \"" + Trim(encryption.Hash) + "\"";
      return false;
    }
    if (encryption.Password.empty()) {
      code = 1;
      errorDesc = "Password not specified";
      return false;
    }
    // XTS takes two keys of the chosen size, so aes256 needs 64 bytes. The doubled value is what
    // the header stores and what sizes the master key, slot keys and stripes.
    if (mode->Mode == TLUKSCipherMode::xtsPlain64) keyBytes *= 2;

    // Slot layout: material from sector 8, each slot on a multiple of 8 sectors.
    const uint32_t slotSectors = keyBytes * LUKSStripes / SectorSize + 1;
    // With a 64-byte key the material takes 64 * 4000 / 512 = 500 sectors and slotSectors is 501.
    // The slots then start at 8, 512, 1016 and so on up to 3536, and the payload at RoundUp8(4037)
    // = 4040.
    uint32_t slotOffsets[LUKSKeySlots];
    uint32_t next = 8;
    for (uint32_t& off : slotOffsets) {
      off = RoundUp8(next);
      next = off + slotSectors;
    }
    const uint32_t payloadOffset = RoundUp8(next);
    region.assign(std::size_t{payloadOffset} * SectorSize, 0);
    uint8_t* h = region.data();
    std::memcpy(h, LUKSMagic, 6);
    // The version is a 16-bit big-endian 1; its high byte is already zero from the assign.
    h[7] = 1;
    // The name is "aes" even when the caller asked for aes128 or aes256, since opening accepts
    // only that name and takes the size from the key bytes field.
    PutText(h + 8, "aes");
    PutText(h + 40, mode->Name);
    PutText(h + 72, hash->Name);
    PutBE32(h + 104, payloadOffset);
    PutBE32(h + 108, keyBytes);
    // All eight slots get an offset and a stripe count, but start disabled. Only those filled
    // below are enabled.
    for (int s = 0; s < LUKSKeySlots; ++s) {
      uint8_t* slot = h + 208 + 48 * s;
      PutBE32(slot, KeySlotDisabled);
      PutBE32(slot + 40, slotOffsets[s]);
      PutBE32(slot + 44, LUKSStripes);
    }

    TSecureBytes masterKey(keyBytes);
    if (!RandomBytes(masterKey.data(), keyBytes) || !RandomBytes(h + 132, SaltSize)) {
      errorDesc = "Random generator failed";
      return false;
    }
    const uint32_t digestIter = SizeIterations(hash->PBKDF2, static_cast<int>(keyBytes), DigestSize);
    PutBE32(h + 164, digestIter);
    // The digest is taken from the master key, not from a password, so one digest verifies the
    // result of any slot.
    if (!hash->PBKDF2(masterKey.data(), keyBytes, h + 132, SaltSize, digestIter, h + 112, DigestSize)) {
      errorDesc = "PBKDF2 failed";
      return false;
    }

    const std::vector<TSecureBytes> passwords = PasswordEncodings(encryption.Password);
    // One count serves all slots. It is measured with the length of the password as given, though
    // its other encodings may differ in length.
    const uint32_t slotIter = SizeIterations(hash->PBKDF2, static_cast<int>(encryption.Password.size()), keyBytes);
    TSecureBytes material(std::size_t{keyBytes} * LUKSStripes);
    for (std::size_t s = 0; s < passwords.size(); ++s) {
      uint8_t* slot = h + 208 + 48 * s;
      TSecureBytes slotKey(keyBytes);
      // Each slot gets fresh random stripes and its own salt, so the same master key looks
      // different in every slot although the material buffer is reused.
      if (!AFSplit(hash->Diffuse, masterKey.data(), material.data(), keyBytes, LUKSStripes) ||
          !RandomBytes(slot + 8, SaltSize)) {
        errorDesc = "Random generator failed";
        return false;
      }
      PutBE32(slot + 4, slotIter);
      if (!hash->PBKDF2(passwords[s].data(), passwords[s].size(), slot + 8, SaltSize, slotIter, slotKey.data(),
                        keyBytes)) {
        errorDesc = "PBKDF2 failed";
        return false;
      }
      CryptMaterial(mode->Mode, slotKey, material.data(), h + std::size_t{slotOffsets[s]} * SectorSize,
                    material.size(), true);
      // The slot is enabled last, when its salt, count and material are in place.
      PutBE32(slot, KeySlotEnabled);
    }
    // The data cipher uses the master key itself; the slot keys protect only the stripes.
    diskCrypto = CreateLUKSSectorCipher(mode->Mode, masterKey.data(), keyBytes);
    return true;
  } catch (const std::exception& e) {
    diskCrypto.reset();
    region.clear();
    errorDesc = ExceptionText(e);
    return false;
  }
}

bool OpenLUKSDiskCrypto(const std::vector<uint8_t>& region, const std::string& password,
                        std::unique_ptr<TDiskCrypto>& diskCrypto, int& code, std::string& errorDesc) {
  diskCrypto.reset();
  code = 0;
  errorDesc.clear();
  try {
    // From here on, header and slot table reads stay inside the region; the key material is
    // checked slot by slot further down.
    if (region.size() < LUKSHeaderSize) {
      errorDesc = "Invalid crypto data size";
      return false;
    }
    const uint8_t* h = region.data();
    if (std::memcmp(h, LUKSMagic, 6) != 0) {
      errorDesc = "Invalid/Unsupported LUKS header magic";
      return false;
    }
    if (h[6] != 0 || h[7] != 1) {
      errorDesc = "Unsupported LUKS header version";
      return false;
    }
    const std::string name = GetText(h + 8), modeText = GetText(h + 40), hashText = GetText(h + 72);
    if (LowerText(name) != "aes") {
      errorDesc = "Unsupported LUKS cipher \"" + name + "\"";
      return false;
    }
    const TLUKSMode* mode = FindMode(modeText);
    if (!mode) {
      errorDesc = "Unsupported LUKS AES cipher mode \"" + modeText + "\"";
      return false;
    }
    const TLUKSHash* hash = FindHash(hashText);
    if (!hash) {
      errorDesc = "Unsupported LUKS hash \"" + hashText + "\"";
      return false;
    }
    const uint32_t keyBytes = GetBE32(h + 108);
    const bool xts = mode->Mode == TLUKSCipherMode::xtsPlain64;
    // The XTS sizes cover both halves, so 32 means AES-128 there and AES-256 in the other modes.
    // The check also bounds the buffers sized from keyBytes.
    if (xts ? (keyBytes != 32 && keyBytes != 64) : (keyBytes != 16 && keyBytes != 32)) {
      errorDesc = "Invalid LUKS key size " + std::to_string(keyBytes);
      return false;
    }
    const uint32_t digestIter = GetBE32(h + 164);
    // Both count limits are tested before any derivation and before the password, so an excessive
    // count is reported as such even when no password is given.
    if (digestIter > MaxIterations) {
      errorDesc = "LUKS digest iteration count " + std::to_string(digestIter) + " is above " +
                  std::to_string(MaxIterations);
      return false;
    }
    for (int s = 0; s < LUKSKeySlots; ++s) {
      const uint8_t* slot = h + 208 + 48 * s;
      const uint32_t iterations = GetBE32(slot + 4);
      // The count of a disabled slot is ignored, since that slot is never derived.
      if (GetBE32(slot) == KeySlotEnabled && iterations > MaxIterations) {
        errorDesc = "LUKS key slot " + std::to_string(s) + " iteration count " +
                    std::to_string(iterations) + " is above " + std::to_string(MaxIterations);
        return false;
      }
    }
    if (password.empty()) {
      code = 1;
      errorDesc = "Password not specified";
      return false;
    }

    // Slots whose material lies outside the region, or with no stripes, cannot hold the key.
    bool usableSlot = false;
    const std::vector<TSecureBytes> passwords = PasswordEncodings(password);
    TSecureBytes material, slotKey(keyBytes), candidate(keyBytes);
    uint8_t digest[DigestSize];
    // Each password form is tried on all enabled slots before the next form, so a wrong password
    // costs one slot derivation and one digest derivation per form and usable slot.
    for (const TSecureBytes& pw : passwords) {
      for (int s = 0; s < LUKSKeySlots; ++s) {
        const uint8_t* slot = h + 208 + 48 * s;
        if (GetBE32(slot) != KeySlotEnabled) continue;
        const uint32_t iterations = GetBE32(slot + 4);
        const uint64_t offset = uint64_t{GetBE32(slot + 40)} * SectorSize;
        const uint32_t stripes = GetBE32(slot + 44);
        const uint64_t size = uint64_t{keyBytes} * stripes;
        // The sum cannot wrap: offset stays below 2^41 and size is at most 64 * 2^32 = 2^38. The
        // last test is needed because CryptMaterial narrows the size to 32 bits.
        if (stripes < 1 || offset + size > region.size() || size > UINT32_MAX) continue;
        usableSlot = true;
        if (!hash->PBKDF2(pw.data(), pw.size(), slot + 8, SaltSize, iterations, slotKey.data(), keyBytes)) continue;
        material.resize(size);
        CryptMaterial(mode->Mode, slotKey, h + offset, material.data(), size, false);
        // A wrong slot key is not noticed here; the merge then yields a meaningless candidate,
        // which only the digest comparison below rejects.
        AFMerge(hash->Diffuse, material.data(), candidate.data(), keyBytes, stripes);
        if (hash->PBKDF2(candidate.data(), keyBytes, h + 132, SaltSize, digestIter, digest, DigestSize) &&
            CRYPTO_memcmp(digest, h + 112, DigestSize) == 0) {
          diskCrypto = CreateLUKSSectorCipher(mode->Mode, candidate.data(), keyBytes);
          return true;
        }
      }
    }
    // Without a usable slot no password could have worked, so code stays 0 and the caller is not
    // told that the password was wrong.
    if (!usableSlot) {
      errorDesc = "No usable LUKS key slot";
      return false;
    }
    code = 1;
    errorDesc = "Invalid password";
    return false;
  } catch (const std::exception& e) {
    diskCrypto.reset();
    errorDesc = ExceptionText(e);
    return false;
  }
}
