/*
 * Gives a disk container its defaults: an identity for per-thread scratch, hooks for the
 * transforming path, file deletion and a zero test. The defaults suit a container written
 * directly, because ClusterTransformationRequired answers false. A subclass that answers true must
 * also override the transform and its matching write, which otherwise fail with an error text;
 * AllocInOutputFile may keep its answer of "nothing reserved".
 */
#include "storage/disks/VirtualDisk.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/Exception.h"
#include "storage/disks/VirtualDiskThreadVars.h"

bool FailWithException(const std::exception& e, std::string& ErrorDesc) {
  ErrorDesc = ExceptionText(e);
  return false;
}

TVirtualDisk::TVirtualDisk() : VDThreadVarsObjectID(TVirtualDiskThreadVars::AcquireObjectID()) {}

TVirtualDisk::~TVirtualDisk() {
  TVirtualDiskThreadVars::ReleaseObjectID(VDThreadVarsObjectID);
  VDThreadVarsObjectID = -1;
}

void TVirtualDisk::Clear() { ClusterSizeB = 0; }

bool TVirtualDisk::ClusterTransformationRequired() { return false; }

bool TVirtualDisk::AllocInOutputFile(std::int64_t, const std::uint8_t*, std::int32_t, bool&,
                                     TOutputFileAllocation&) {
  return false;
}

bool TVirtualDisk::TransformCluster_x64(TVirtualDiskThreadVars&, std::int64_t,
                                        const std::uint8_t*, std::int32_t, std::uint8_t*,
                                        std::int32_t, std::int32_t&, bool&, std::uint32_t&,
                                        TOutputFileAllocation&, bool, std::string& ErrorDesc) {
  ErrorDesc = "Not implemented";
  return false;
}

bool TVirtualDisk::WriteTransformedCluster_x64(std::int64_t, bool, std::uint32_t,
                                               const std::uint8_t*, std::int32_t,
                                               TOutputFileAllocation&, std::string& ErrorDesc) {
  ErrorDesc = "Not implemented";
  return false;
}

std::string TVirtualDisk::GetOVFFormat() { return {}; }

bool TVirtualDisk::DeleteDiskFiles(std::string& ErrorDesc) try {
  std::vector<std::string> files;
  AppendDiskFiles(files);
  bool ok = true;
  for (const std::string& f : files) {
    if (f.empty()) continue;
    std::error_code ec;
    // With an error code, remove reports a missing file as no error, so that file counts as
    // deleted. A failure is noted and the loop goes on: if the second of three files fails, the
    // third is still tried and the answer is false.
    std::filesystem::remove(f, ec);
    if (ec) {
      // Appends, so text the caller passed in stays in front.
      if (!ErrorDesc.empty()) ErrorDesc += "; ";
      ErrorDesc += "Cannot delete file \"" + f + "\". " + ec.message();
      ok = false;
    }
  }
  return ok;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk::DeleteDiskFiles() {
  std::string ignored;
  return DeleteDiskFiles(ignored);
}

bool TVirtualDisk::BufferIsZeroed(const void* PBuf, std::size_t Count) {
  const auto* p = static_cast<const unsigned char*>(PBuf);
  // One index runs through three loops. For Count 100 the first covers 64 bytes, the second four
  // words up to 96, the last 4 single bytes. Count 0 answers true without reading PBuf.
  std::size_t i = 0;
  // Eight words per step: the compiler vectorises the OR, and a non-zero block ends the test.
  for (; i + 64 <= Count; i += 64) {
    std::uint64_t w[8];
    // Copying into words lets PBuf have any alignment.
    std::memcpy(w, p + i, 64);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) return false;
  }
  for (; i + 8 <= Count; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w != 0) return false;
  }
  for (; i < Count; ++i)
    if (p[i] != 0) return false;
  return true;
}
