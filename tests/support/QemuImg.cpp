/*
 * Runs qemu-img through RunProcess, with QemuImg putting program and sub-command in front before
 * RunQemuImg's retry loop, and builds the options that open an encrypted QCOW2 chain.
 */
#include "tests/support/QemuImg.h"

#include <chrono>
#include <thread>

#include "tests/support/ChildProcess.h"

int RunQemuImg(const std::vector<std::string>& AArgs, std::string* AOutput) {
  std::string out;
  int rc = -1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    // The pauses grow by 100 ms a time, from 100 to 900, so ten failing tries sleep 4.5 s in all.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    rc = RunProcess(AArgs, &out);
    if (rc == 0 || out.find("Unable to get accurate CPU usage") == std::string::npos) break;
  }
  if (AOutput) *AOutput = std::move(out);
  return rc;
}

int QemuImg(const std::string& ACommand, const std::vector<std::string>& AArgs, std::string* AOutput) {
  std::vector<std::string> args = {"qemu-img", ACommand};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  return RunQemuImg(args, AOutput);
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
    // Each layer down adds one "backing.": a password at index 2 gives
    // "backing.backing.encrypt.key-secret=s2". An empty one still deepens the prefix.
    prefix += "backing.";
  }
  args.push_back("--image-opts");
  args.push_back(opts);
  return args;
}
