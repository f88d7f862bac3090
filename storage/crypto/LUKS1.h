#pragma once
// LUKS1 key region of an encrypted QCOW2 image: created from a password with a fresh master key,
// unlocked again with the password; both give the image's sector cipher keyed with the master key.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/crypto/DiskEncryption.h"

class TDiskCrypto;

// Region: header, key slots and their split key material; code 1 means the password is missing.
bool CreateLUKSDiskCrypto(const TDiskEncryption& encryption, std::unique_ptr<TDiskCrypto>& diskCrypto,
                          std::vector<uint8_t>& region, int& code, std::string& errorDesc);

// Region as read from the image; code 1 means the password is missing or wrong.
bool OpenLUKSDiskCrypto(const std::vector<uint8_t>& region, const std::string& password,
                        std::unique_ptr<TDiskCrypto>& diskCrypto, int& code, std::string& errorDesc);

// PBKDF2 work aimed at per key slot and for the master-key digest, in milliseconds (default
// 1000). Tests lower it so that creating and opening images stays fast.
void SetLUKSIterationTimeMs(int ms);
int LUKSIterationTimeMs();
