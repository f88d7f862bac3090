#pragma once
// The byte forms a password may have been keyed with: UTF-8 first, then Windows-1252 where the
// password can be written in it and the bytes differ (images keyed by the program's Windows
// ancestry on western systems).
#include <string>
#include <vector>

#include "storage/crypto/SecureBytes.h"

std::vector<TSecureBytes> PasswordEncodings(const std::string& utf8Password);
