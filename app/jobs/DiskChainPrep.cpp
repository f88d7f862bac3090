/*
 * Measures a stored disk for the jobs that read it and logs its chain of parents, and supplies the
 * small text helpers those jobs build names and log lines with.
 */
#include "app/jobs/DiskChainPrep.h"

#include <cstdio>

#include "foundation/Compare.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadVirtualDisk.h"

bool PrepareStoredDisk(TReadVirtualDisk& ADisk, const TJobLogFnc& ALog,
                       std::unique_ptr<TChangedDiskAreasList>& AUsedAreas, std::int64_t& AGrandTotal,
                       std::string& AErrorDesc) {
  AUsedAreas = std::make_unique<TChangedDiskAreasList>(ADisk.ClusterSizeB);
  std::string err;
  if (!ADisk.GetUsedAreas(AUsedAreas.get(), {}, err)) {
    AErrorDesc = "Getting disk used area fail : " + err;
    return false;
  }
  AGrandTotal = AddSaturated(AGrandTotal, ADisk.TotalSize_x64());  // stored headers state up to 2^62 each
  std::string indent;
  int level = 0;
  // The limit also ends the walk if the Parent links ever form a loop.
  for (TReadVirtualDisk* d = &ADisk; d && level < 100; d = d->Parent, ++level) {
    ALog(almtInfo, indent + d->FileName);
    indent += "  ";
  }
  return true;
}

std::string FormatElapsedTime(std::chrono::steady_clock::duration AElapsed) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(AElapsed).count();
  char buf[64];
  // 3725 seconds give "1:02:05"; fractions of a second were cut off above.
  std::snprintf(buf, sizeof buf, "%lld:%.2lld:%.2lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::string WithoutFileExt(const std::string& AName) {
  const std::size_t slash = AName.rfind('/');
  const std::size_t dot = AName.rfind('.');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  // The dot must lie inside the last path part: "/a.b/disk" and ".vmx" stay whole, while
  // "a.b.vmdk" becomes "a.b".
  if (dot == std::string::npos || dot <= start) return AName;
  return AName.substr(0, dot);
}

std::string FormatText(const std::string& AFormat, const std::string& A, const std::string& B) {
  std::string s = AFormat;
  const std::size_t first = s.find("%s");
  if (first == std::string::npos) return s;
  s.replace(first, 2, A);
  // The search resumes behind the inserted text, so a "%s" within a file name is not taken for the
  // second placeholder.
  const std::size_t second = s.find("%s", first + A.size());
  if (second != std::string::npos) s.replace(second, 2, B);
  return s;
}
