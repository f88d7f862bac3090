#pragma once
// Abstract sector cipher of the encrypted containers, implemented by the ciphers of this folder.
//
// A cipher object is used by one thread at a time (a mode may keep its chaining block in the
// object). Threads that transform clusters of one container each use their own copy, made by
// Clone and kept in that thread's TVirtualDiskThreadVars.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class TDiskCrypto {
 public:
  virtual ~TDiskCrypto() = default;

  // An independent cipher of the same class with the same key. Only Clone calls it, under the
  // clone lock, so an implementation may read this object's key state without a lock of its own.
  virtual std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const = 0;
  virtual std::string GetName() const = 0;
  // Count bytes of one sector (Count may be below the sector size for a tail); Sector_x64
  // selects the initialisation vector where the mode has one. A cipher failure throws.
  virtual void EncryptSector(const std::uint8_t* BufIn, std::uint8_t* BufOut, std::uint32_t Count,
                             std::int64_t Sector_x64) = 0;
  virtual void DecryptSector(const std::uint8_t* BufIn, std::uint8_t* BufOut, std::uint32_t Count,
                             std::int64_t Sector_x64) = 0;

  std::unique_ptr<TDiskCrypto> Clone() const {
    std::lock_guard<std::mutex> lock(CloneLock());
    return CreateAsCopyOf();
  }

  // Whole sectors of SectorSize bytes with ascending sector numbers from Sector_x64; a tail of
  // 1 to SectorSize-1 bytes is one more sector call of its own length.
  void EncryptBlock(const std::uint8_t* BufIn, std::uint8_t* BufOut, std::uint32_t Count,
                    std::uint32_t SectorSize, std::int64_t Sector_x64) {
    ForEachSector(BufIn, BufOut, Count, SectorSize, Sector_x64, true);
  }
  void DecryptBlock(const std::uint8_t* BufIn, std::uint8_t* BufOut, std::uint32_t Count,
                    std::uint32_t SectorSize, std::int64_t Sector_x64) {
    ForEachSector(BufIn, BufOut, Count, SectorSize, Sector_x64, false);
  }

 private:
  static std::mutex& CloneLock() {
    static std::mutex lock;
    return lock;
  }
  void ForEachSector(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                     std::uint32_t sectorSize, std::int64_t sector, bool encrypt) {
    while (count > 0) {
      const std::uint32_t n = count < sectorSize ? count : sectorSize;
      if (encrypt)
        EncryptSector(in, out, n, sector);
      else
        DecryptSector(in, out, n, sector);
      in += n;
      out += n;
      count -= n;
      ++sector;
    }
  }
};
