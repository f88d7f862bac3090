/*
 * Splits datastore paths and compares disks and VMs by file name. Both extractors cut at the index
 * from FileNameStart, so folder part plus file part always give back the input. The comparisons
 * and the lookup key use the file part alone, so files of the same name in different folders count
 * as equal.
 */
#include "records/DatastorePath.h"

#include <cstddef>

#include "foundation/TextUtils.h"

namespace {

// Index just past the last delimiter and its datastore blank; npos without a delimiter.
std::size_t FileNameStart(const std::string& path) {
  const std::size_t d = path.find_last_of("\\/]");
  if (d == std::string::npos) return d;
  std::size_t start = d + 1;
  // In "[ds] vm.vmx" the name starts at 5, not 4.
  if (path[d] == ']' && start < path.size() && path[start] == ' ') ++start;
  return start;
}

}  // namespace

std::string ExtractDSFileName(const std::string& Path) {
  const std::size_t start = FileNameStart(Path);
  return start == std::string::npos ? Path : Path.substr(start);
}

std::string ExtractDSFilePath(const std::string& Path) {
  const std::size_t start = FileNameStart(Path);
  return start == std::string::npos ? std::string() : Path.substr(0, start);
}

std::string ExcludeTrailingDSPathDelim(const std::string& Path) {
  if (!Path.empty() && (Path.back() == '/' || Path.back() == '\\'))
    return Path.substr(0, Path.size() - 1);
  return Path;
}

bool SameVMPath(const std::string& A, const std::string& B) {
  return SameTextAscii(ExtractDSFileName(A), ExtractDSFileName(B));
}

bool SameDiskFileName(const std::string& A, const std::string& B) { return SameVMPath(A, B); }

std::string DiskFileAndUUIDKey(const std::string& RootFileName, const std::string& DiskUUID) {
  const std::string name = UpperCaseAscii(ExtractDSFileName(RootFileName));
  // The length prefix marks where the name ends: "A1" with "2" gives "2:A12", "A" with "12" gives
  // "1:A12".
  return std::to_string(name.size()) + ':' + name + UpperCaseAscii(DiskUUID);
}
