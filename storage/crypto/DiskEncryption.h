#pragma once
// What a job asks of a container's encryption. Header only.
#include <string>

// Encryption of a QCOW2 container. Cipher is a LUKS-style name and mode ("aes-xts-plain64"),
// Hash a hash name ("sha256"); both empty select the legacy QCOW AES scheme.
struct TDiskEncryption {
  std::string Password;
  std::string Cipher;
  std::string Hash;
};

inline void ClearDiskEncryption(TDiskEncryption& enc) {
  enc.Password.clear();
  enc.Cipher.clear();
  enc.Hash.clear();
}
