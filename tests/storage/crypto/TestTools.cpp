/*
 * Gives tests a folder that removes itself, whole-file reading and writing, and a way to run a
 * program and collect what it prints. The output goes to a temporary file rather than a pipe, so
 * the parent can wait first and read afterwards without the child blocking on a full pipe.
 */
#include "TestTools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bgcrypto.XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the writable buffer that data() gives.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  // With an error code passed in, a failed removal is not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

int RunProgram(const std::vector<std::string>& args, std::string* output) {
  char outName[] = "/tmp/bgcrypto-out.XXXXXX";
  const int fd = mkstemp(outName);
  if (fd < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (output) {
    std::ifstream in(outName);
    output->assign(std::istreambuf_iterator<char>(in), {});
  }
  unlink(outName);
  // A program ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
