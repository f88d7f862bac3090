#pragma once
// qemu-img, the independent maker and judge of the images the container tests read and write.
// Arguments follow the sub-command as a vector (no shell). Each run returns qemu-img's exit
// status, -1 when it could not run; AOutput receives what it printed.
#include <string>
#include <vector>

int QemuImg(const std::string& ACommand, const std::vector<std::string>& AArgs, std::string* AOutput = nullptr);
// AArgs whole, "qemu-img" first. Under heavy load qemu-img may fail to time its key derivation
// ("Unable to get accurate CPU usage"); such a run is tried again, a little later. QemuImg runs
// through it.
int RunQemuImg(const std::vector<std::string>& AArgs, std::string* AOutput = nullptr);

inline int QemuImgInfo(const std::vector<std::string>& AArgs, std::string* AOutput = nullptr) {
  return QemuImg("info", AArgs, AOutput);
}
inline int QemuImgCheck(const std::vector<std::string>& AArgs, std::string* AOutput = nullptr) {
  return QemuImg("check", AArgs, AOutput);
}
inline int QemuImgCompare(const std::vector<std::string>& AArgs, std::string* AOutput = nullptr) {
  return QemuImg("compare", AArgs, AOutput);
}
inline int QemuImgConvert(const std::vector<std::string>& AArgs, std::string* AOutput = nullptr) {
  return QemuImg("convert", AArgs, AOutput);
}

// "--object secret... --image-opts driver=qcow2,..." for a QCOW2 image whose chain is
// encrypted with APasswords (top first; an empty one for a plain layer).
std::vector<std::string> QemuQcow2ImageOpts(const std::string& AFile, const std::vector<std::string>& APasswords);
