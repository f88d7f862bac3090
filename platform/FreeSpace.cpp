/*
 * Asks statvfs for the space open to ordinary users.
 */
#include "platform/FreeSpace.h"

#include <sys/statvfs.h>

#include <limits>

bool GetFolderFreeSpace(const std::string& Folder, int64_t& FreeBytes) {
  FreeBytes = 0;
  if (Folder.empty()) return false;
  struct statvfs st {};
  if (statvfs(Folder.c_str(), &st) != 0) return false;
  // f_bavail counts units of f_frsize; the product is formed in 128 bits and capped at the int64_t
  // maximum.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
  const auto cap = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  FreeBytes = static_cast<int64_t>(bytes > cap ? cap : bytes);
  return true;
}
