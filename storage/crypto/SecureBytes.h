#pragma once
// Buffers for key material and passwords: their bytes are overwritten before the memory goes
// back to the heap, also when a vector grows and moves its contents.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <openssl/crypto.h>

template <class T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() noexcept = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

using TSecureBytes = std::vector<uint8_t, TWipingAllocator<uint8_t>>;

inline TSecureBytes SecureBytesOf(const std::string& s) { return TSecureBytes(s.begin(), s.end()); }

// Overwrites a buffer that is not a TSecureBytes (fixed arrays, stack copies).
inline void WipeBytes(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }
