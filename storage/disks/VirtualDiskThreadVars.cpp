/*
 * Keeps a thread's cipher copies, keyed by container identity, and hands out those identities.
 * Scratch objects register themselves on construction, so releasing an identity can walk them all.
 * Locks are taken in one order, the registry's before a scratch object's own. The zlib objects are
 * created without a lock, so they belong to the owning thread alone.
 */
#include "storage/disks/VirtualDiskThreadVars.h"

#include <algorithm>
#include <atomic>

namespace {
// Registry of live scratch objects, so a container's release reaches all of them.
struct TRegistry {
  std::mutex Lock;
  std::vector<TVirtualDiskThreadVars*> Objects;
};
// Never destroyed, so scratch objects and containers that outlive static destruction at exit
// still find it.
TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;
  return *registry;
}
// Identities count up from 0, which leaves negative values free to mean "none".
std::atomic<std::int64_t> NextObjectID{0};
}  // namespace

TVirtualDiskThreadVars::TVirtualDiskThreadVars() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Objects.push_back(this);
}

TVirtualDiskThreadVars::~TVirtualDiskThreadVars() {
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    // Unregistering comes first: once this lock is released, no ReleaseObjectID can reach the
    // object while its members go.
    r.Objects.erase(std::remove(r.Objects.begin(), r.Objects.end(), this), r.Objects.end());
  }
  FClusterDeflater.reset();
  FZlibStreams.reset();
  ClearData();
}

std::int64_t TVirtualDiskThreadVars::AcquireObjectID() { return NextObjectID.fetch_add(1); }

void TVirtualDiskThreadVars::ReleaseObjectID(std::int64_t AObjectID) {
  if (AObjectID < 0) return;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  // The registry lock is held for the whole walk, so a scratch object being destroyed on another
  // thread waits in its destructor until the walk ends.
  for (TVirtualDiskThreadVars* tv : r.Objects) tv->Drop(AObjectID);
}

void TVirtualDiskThreadVars::Drop(std::int64_t AObjectID) {
  // Declared before the lock guard and so destroyed after it: the cipher is freed with FLock
  // already released.
  std::unique_ptr<TDiskCrypto> freed;
  std::lock_guard<std::mutex> lock(FLock);
  for (auto it = FDiskCrypto.begin(); it != FDiskCrypto.end(); ++it) {
    if (it->first == AObjectID) {
      freed = std::move(it->second);
      FDiskCrypto.erase(it);
      return;
    }
  }
}

// The pointer stays owned by this object and is good until the identity is released, its copy
// replaced or ClearData called. Adding other entries does not move the cipher itself.
TDiskCrypto* TVirtualDiskThreadVars::GetDiskCrypto(std::int64_t AObjectID) {
  if (AObjectID < 0) return nullptr;
  std::lock_guard<std::mutex> lock(FLock);
  for (auto& [id, crypto] : FDiskCrypto)
    if (id == AObjectID) return crypto.get();
  return nullptr;
}

void TVirtualDiskThreadVars::SetDiskCrypto(std::int64_t AObjectID,
                                           std::unique_ptr<TDiskCrypto> ADiskCrypto) {
  if (AObjectID < 0) return;
  // Outlives the lock guard, as in Drop, so the replaced cipher is freed outside the lock.
  std::unique_ptr<TDiskCrypto> old;
  std::lock_guard<std::mutex> lock(FLock);
  for (auto& [id, crypto] : FDiskCrypto) {
    if (id == AObjectID) {
      old = std::move(crypto);
      crypto = std::move(ADiskCrypto);
      return;
    }
  }
  FDiskCrypto.emplace_back(AObjectID, std::move(ADiskCrypto));
}

TDiskCrypto* TVirtualDiskThreadVars::GetDiskCryptoCopy(std::int64_t AObjectID,
                                                       const TDiskCrypto& ASource) {
  if (TDiskCrypto* c = GetDiskCrypto(AObjectID)) return c;
  std::unique_ptr<TDiskCrypto> copy = ASource.Clone();
  // Taken before the move empties copy.
  TDiskCrypto* result = copy.get();
  SetDiskCrypto(AObjectID, std::move(copy));
  // For a negative identity SetDiskCrypto stores nothing and the clone is freed, so result would
  // dangle; nullptr is returned instead.
  return AObjectID < 0 ? nullptr : result;
}

void TVirtualDiskThreadVars::ClearData() {
  std::vector<std::pair<std::int64_t, std::unique_ptr<TDiskCrypto>>> old;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Emptying the list by a swap keeps the lock short; the ciphers are then freed without it.
    old.swap(FDiskCrypto);
  }
  for (auto& entry : old) {
    try {
      entry.second.reset();
    } catch (...) {
      // A cipher that fails to free itself must not stop the others.
    }
  }
}

std::size_t TVirtualDiskThreadVars::DiskCryptoCount() {
  std::lock_guard<std::mutex> lock(FLock);
  return FDiskCrypto.size();
}

TZlibStreams& TVirtualDiskThreadVars::GetZlibStreams() {
  if (!FZlibStreams) FZlibStreams = std::make_unique<TZlibStreams>();
  return *FZlibStreams;
}

TClusterDeflater& TVirtualDiskThreadVars::GetClusterDeflater() {
  if (!FClusterDeflater) FClusterDeflater = std::make_unique<TClusterDeflater>(GetZlibStreams());
  return *FClusterDeflater;
}
