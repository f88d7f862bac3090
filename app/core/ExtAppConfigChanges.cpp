#include "app/core/ExtAppConfigChanges.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/LnStreamReader.h"
#include "foundation/MemoryStream.h"
#include "foundation/TextUtils.h"

namespace {

class TFd {
 public:
  explicit TFd(int AFd) : FFd(AFd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

bool ReadAll(int AFd, TMemoryStream& AData, off_t ASize) {
  AData.SetSize(ASize);
  off_t done = 0;
  while (done < ASize) {
    const ssize_t n = ::pread(AFd, AData.Memory() + done, static_cast<std::size_t>(ASize - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool WriteAll(int AFd, const std::string& AText) {
  std::size_t done = 0;
  while (done < AText.size()) {
    const ssize_t n = ::write(AFd, AText.data() + done, AText.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True when the list names AFileName or is no list of ours.
bool ListedOrForeign(TMemoryStream& AData, const std::string& AFileName) {
  AData.SetPosition(0);
  TLnStreamReaderEx reader(AData, teUTF8);
  std::string line;
  if (!reader.ReadLnStrMaxBytes(159, line) || !SameTextAscii(line, TExtAppConfigChanges::GetHeader())) return true;
  // Paths are compared as the bytes they are, not as text read in a code page.
  while (reader.ReadLnStrAnsi(line))
    if (TrimText(line) == AFileName) return true;
  return false;
}

}  // namespace

TExtAppConfigChanges::TExtAppConfigChanges(std::string AListFileName, TSleep ASleep)
    : FFileName(std::move(AListFileName)), FSleep(std::move(ASleep)) {
  if (!FSleep) FSleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

const std::string& TExtAppConfigChanges::GetHeader() {
  static const std::string header = "Q-LANTERN EXTERNAL APP CHANGED CONFIG FILES VER #1.00";
  return header;
}

std::string TExtAppConfigChanges::LocateExtAppChangedConfigFile(const std::string& AProgramFileFolder) {
  std::string folder = AProgramFileFolder;
  for (int level = 0; level < 3 && !folder.empty(); ++level) {
    const std::string candidate = IncludeTrailingPathDelimiter(folder) + "Logs/ExtAppChangedConfig.log";
    if (PathExists(candidate)) return candidate;
    std::string parent;
    if (!TryGetParentFolder(folder, parent)) break;
    folder = parent;
  }
  return {};
}

void TExtAppConfigChanges::AddExtAppChangedConfigFile(const std::string& AFileName) const {
  // Lines are read trimmed: a path that trimming changes would never be found listed, and be
  // appended again at every save.
  if (FFileName.empty() || AFileName.empty() || AFileName.find_first_of("\r\n") != std::string::npos ||
      TrimText(AFileName) != AFileName)
    return;
  try {
    TFd fd(::open(FFileName.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) return;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    for (int attempt = 1;; ++attempt) {
      if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) break;
      if (attempt == kLockTries) return;
      FSleep(kLockRetryPause);
    }
    // Read under the lock: another program may have appended since the open.
    if (::fstat(fd.Get(), &st) != 0 || st.st_size > kMaxListBytes) return;
    TMemoryStream data;
    if (!ReadAll(fd.Get(), data, st.st_size) || ListedOrForeign(data, AFileName)) return;
    const bool lineOpen = st.st_size > 0 && data.Memory()[st.st_size - 1] != '\n' && data.Memory()[st.st_size - 1] != '\r';
    const std::string line = (lineOpen ? "\r\n" : "") + AFileName + "\r\n";
    // A list grown past what is read would be refused from then on, for every path.
    if (st.st_size + static_cast<off_t>(line.size()) > kMaxListBytes) return;
    if (::lseek(fd.Get(), 0, SEEK_END) < 0) return;
    WriteAll(fd.Get(), line);
  } catch (const std::exception&) {
  }
}
