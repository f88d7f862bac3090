#include "tests/support/FileSizeLimit.h"

#include <csignal>

TFileSizeLimit::TFileSizeLimit(rlim_t ABytes) {
  // The write itself must fail, not raise a signal that ends the test.
  std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &FOld);
  struct rlimit l = FOld;
  l.rlim_cur = ABytes;
  setrlimit(RLIMIT_FSIZE, &l);
}

TFileSizeLimit::~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }
