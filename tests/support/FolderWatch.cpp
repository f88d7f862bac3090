#include "tests/support/FolderWatch.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

TFolderWatch::TFolderWatch(const std::string& AFolder) {
  FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  if (inotify_add_watch(FFd, AFolder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    const int error = errno;
    close(FFd);
    throw std::system_error(error, std::generic_category(), "watching " + AFolder);
  }
}

TFolderWatch::~TFolderWatch() { close(FFd); }

std::vector<std::string> TFolderWatch::Appeared() {
  alignas(inotify_event) char buf[65536];
  for (;;) {
    const ssize_t n = read(FFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more pending
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buf + at, sizeof event);
      if (event.mask & IN_Q_OVERFLOW)
        FNames.emplace_back("<lost events>");
      else if (event.len > 0)
        FNames.emplace_back(buf + at + sizeof event);  // the name is padded with zero bytes
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return FNames;
}
