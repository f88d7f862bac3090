#pragma once
// Per-thread scratch of the disk engine. Every thread that writes, transforms or reads clusters
// owns exactly one: its own copy of each container's cipher, its zlib streams and its cluster
// deflater.
//
// Containers (writers and readers) take an identity from AcquireObjectID when created and give
// it back with ReleaseObjectID when destroyed. Identities are never reused within a process, so
// a scratch object can never hand a new container the cipher copy of an old one; releasing an
// identity drops that container's copies from every scratch object, so nothing grows with the
// number of containers a thread has served.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "storage/crypto/DiskCrypto.h"
#include "storage/disks/ClusterDeflater.h"
#include "storage/disks/ZLibUtils.h"

class TVirtualDiskThreadVars {
 public:
  TVirtualDiskThreadVars();
  TVirtualDiskThreadVars(const TVirtualDiskThreadVars&) = delete;
  TVirtualDiskThreadVars& operator=(const TVirtualDiskThreadVars&) = delete;
  ~TVirtualDiskThreadVars();

  static std::int64_t AcquireObjectID();
  static void ReleaseObjectID(std::int64_t AObjectID);

  // The stored cipher copy of a container; nullptr when none (or the identity is negative).
  TDiskCrypto* GetDiskCrypto(std::int64_t AObjectID);
  // Stores (and owns) a cipher copy; a previous copy for the identity is freed. Ignored for a
  // negative identity.
  void SetDiskCrypto(std::int64_t AObjectID, std::unique_ptr<TDiskCrypto> ADiskCrypto);
  // This thread's copy of ASource for the container, cloned on first use.
  TDiskCrypto* GetDiskCryptoCopy(std::int64_t AObjectID, const TDiskCrypto& ASource);
  // Frees every stored cipher copy.
  void ClearData();
  std::size_t DiskCryptoCount();

  // The thread's zlib streams, created at the first call.
  TZlibStreams& GetZlibStreams();
  // The thread's cluster deflater (over its zlib streams), created at the first call.
  TClusterDeflater& GetClusterDeflater();

 private:
  void Drop(std::int64_t AObjectID);

  // Taken by the owning thread and by ReleaseObjectID on a container's destroying thread;
  // never contended in practice.
  std::mutex FLock;
  std::vector<std::pair<std::int64_t, std::unique_ptr<TDiskCrypto>>> FDiskCrypto;
  std::unique_ptr<TZlibStreams> FZlibStreams;
  std::unique_ptr<TClusterDeflater> FClusterDeflater;  // uses *FZlibStreams: goes first
};
