/*
 * Reads the link that the kernel keeps to the running program.
 */
#include "platform/ProgramFile.h"

#include <system_error>
#include <filesystem>

std::string GetProgramFileName() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}
