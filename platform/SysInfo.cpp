/*
 * Looks up user and host names through the C library, with empty text for failures.
 */
#include "platform/SysInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

std::string GetUserNameStr() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit. pw's strings point into buf, so the name is copied
  // out on return.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) return "";
  return found->pw_name;
}

std::string GetComputerNameStr() {
  // The last byte stays zero even if gethostname cuts the name without ending it.
  char buf[257] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  std::string name = buf;
  return name.substr(0, name.find('.'));
}

std::string GetProcessUserName() { return GetUserNameStr(); }

std::string GetAccessCredentials() { return ""; }
