#pragma once
// The character test of names typed for a host (VM names, datastore folders, disk file names).
// Plain functions; none raises.
#include <string>
#include <string_view>

// "-", "0".."9", "A".."Z", "_", "a".."z".
inline constexpr std::string_view kHostNameChars =
    "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// True when every character of AText (UTF-8) is one of the ASCII characters of ASet; else false
// with ABadChar the first other character, whole (all bytes of a multi-byte character; a byte
// that starts no valid UTF-8 character alone).
bool CheckNameChars(std::string_view AText, std::string_view ASet, std::string& ABadChar);
inline bool CheckNameChars(std::string_view AText, std::string& ABadChar) {
  return CheckNameChars(AText, kHostNameChars, ABadChar);
}
// "Invalid character \"c\" found in the " + AWhat + "\r\n\r\nOnly alpha numeric characters and
// \"_\", \"-\" are allowed." (AWhat: "Virtual Machine name", "Disks folder name", ...).
std::string InvalidNameCharText(const std::string& ABadChar, const std::string& AWhat);
