#include "TestFiles.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

TTempDir::TTempDir() {
  char tmpl[] = "/tmp/bgvio-test.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::vector<std::uint8_t> Pattern(std::size_t ASize, unsigned ASeed) {
  std::vector<std::uint8_t> data(ASize);
  std::mt19937 gen(ASeed);
  for (auto& b : data) b = static_cast<std::uint8_t>(gen());
  return data;
}

void WriteFile(const std::string& AFileName, const std::vector<std::uint8_t>& AData) {
  std::filesystem::create_directories(std::filesystem::path(AFileName).parent_path());
  std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(AData.data()), static_cast<std::streamsize>(AData.size()));
  if (!out) throw std::runtime_error("cannot write " + AFileName);
}

void WriteFile(const std::string& AFileName, const std::string& AText) {
  WriteFile(AFileName, std::vector<std::uint8_t>(AText.begin(), AText.end()));
}

std::string ReadText(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> ReadBytes(const std::string& AFileName) {
  const std::string s = ReadText(AFileName);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::string RunInChild(const std::function<std::string()>& AFn) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    std::string answer;
    try {
      answer = AFn();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "child failed";
}
