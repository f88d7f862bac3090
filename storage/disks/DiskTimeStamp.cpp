/*
 * Turns Unix times from the system clock or from a file's last modification into disk time stamps.
 * The file variants end in fstat on a handle, and both sources pass through the same clamping
 * conversion.
 */
#include "storage/disks/DiskTimeStamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/SysError.h"
#include "storage/disks/DiskFile.h"

std::uint32_t UnixTimeToDiskTimeStamp(std::int64_t AUnixSeconds) {
  const std::int64_t s = AUnixSeconds - DiskTimeStampEpoch;
  // 946684799 is one second before the epoch and gives 0, as does the epoch itself; 946684860
  // gives 60.
  if (s < 0) return 0;
  if (s > static_cast<std::int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<std::uint32_t>(s);
}

bool GetVHDTimeStamp(std::uint32_t& TimeStamp, std::string& ErrorDesc) {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    ErrorDesc = SysErrorText(static_cast<std::uint32_t>(errno));
    return false;
  }
  TimeStamp = UnixTimeToDiskTimeStamp(ts.tv_sec);
  return true;
}

bool GetVHDFileHandleTimeStamp(int Handle, std::uint32_t& TimeStamp, std::string& ErrorDesc) {
  struct stat st {};
  if (::fstat(Handle, &st) != 0) {
    ErrorDesc = SysErrorText(static_cast<std::uint32_t>(errno));
    return false;
  }
  TimeStamp = UnixTimeToDiskTimeStamp(st.st_mtim.tv_sec);
  return true;
}

bool GetVHDFileTimeStamp(const std::string& FileName, std::uint32_t& TimeStamp,
                         std::string& ErrorDesc) {
  if (FileName.empty()) {
    ErrorDesc = "File name not specified";
    return false;
  }
  TDiskFile f;
  // f closes the file on return, and the open already refuses anything but a regular file.
  if (!f.OpenRead(FileName, ErrorDesc)) return false;
  return GetVHDFileHandleTimeStamp(f.Handle(), TimeStamp, ErrorDesc);
}
