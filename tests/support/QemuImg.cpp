#include "tests/support/QemuImg.h"

#include "tests/support/ChildProcess.h"

int QemuImg(const std::string& ACommand, const std::vector<std::string>& AArgs, std::string* AOutput) {
  std::vector<std::string> args = {"qemu-img", ACommand};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  return RunProcess(args, AOutput);
}

std::vector<std::string> QemuQcow2ImageOpts(const std::string& AFile, const std::vector<std::string>& APasswords) {
  std::vector<std::string> args;
  std::string opts = "driver=qcow2,file.filename=" + AFile;
  std::string prefix;
  for (std::size_t i = 0; i < APasswords.size(); ++i) {
    if (!APasswords[i].empty()) {
      args.push_back("--object");
      args.push_back("secret,id=s" + std::to_string(i) + ",data=" + APasswords[i]);
      opts += "," + prefix + "encrypt.key-secret=s" + std::to_string(i);
    }
    prefix += "backing.";
  }
  args.push_back("--image-opts");
  args.push_back(opts);
  return args;
}
