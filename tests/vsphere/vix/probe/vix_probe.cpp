// Initialises the disk library from this program's folder, then (argument 1) puts the given
// complete library in its place and tries again; prints each error text on its own line.
#include <cstdio>
#include <filesystem>

#include "platform/ProgramFile.h"
#include "vsphere/vix/VixConnection.h"

int main(int argc, char** argv) {
  TVixConnection vix(nullptr, {});
  std::string error;
  bool first = vix.VixInit(error);
  std::printf("%s\n", first ? "ok" : error.c_str());
  if (argc > 1) {
    std::filesystem::path here = std::filesystem::path(GetProgramFileName()).parent_path();
    // A new file, not new bytes in the mapped one.
    std::filesystem::copy_file(argv[1], here / "libvixDiskLib.so.new");
    std::filesystem::rename(here / "libvixDiskLib.so.new", here / "libvixDiskLib.so");
    bool second = vix.VixInit(error);
    std::printf("%s\n", second ? "ok" : error.c_str());
  }
  return 0;
}
