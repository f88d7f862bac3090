/*
 * Makes a private folder with mkdtemp and deletes it in the destructor, after KeepFiles has had
 * its chance to copy the contents elsewhere. Filesystem errors in that copy and in the removal go
 * into an error_code that is dropped, so a failed clean-up does not fail a test. The free
 * functions read and write whole files in binary, both writers through WriteBuffer, and
 * FolderState turns a tree into sorted lines that two calls can compare.
 */
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

TTempFolder::TTempFolder(const std::string& APrefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (APrefix + ".XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so templ is the real folder name only after this
  // call.
  if (!mkdtemp(templ.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + templ);
  FPath = templ;
}

namespace {

// With BG_KEEP_TEST_FILES naming a folder, a test's files are copied there before they go
// (<folder>/<suite.test>/<n>), so that two builds' outputs can be compared file by file.
void KeepFiles(const std::string& AFolder) {
  const char* keep = std::getenv("BG_KEEP_TEST_FILES");
  if (!keep || !*keep) return;
  // Counts for the whole process, not per test: two folders of one test get different numbers, and
  // matching paths between two runs need the folders destroyed in the same order.
  static int sequence = 0;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
  // Parameterized tests have slashes in their names: "All/Copy.Runs/0" becomes "All_Copy.Runs_0",
  // a single folder level.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path target = std::filesystem::path(keep) / name / std::to_string(sequence++);
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  std::filesystem::copy(AFolder, target, std::filesystem::copy_options::recursive, ec);
}

}  // namespace

TTempFolder::~TTempFolder() {
  KeepFiles(FPath);
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

namespace {

void WriteBuffer(const std::string& AFileName, const char* AData, std::size_t ASize) {
  if (auto parent = std::filesystem::path(AFileName).parent_path(); !parent.empty())
    std::filesystem::create_directories(parent);
  std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
  out.write(AData, static_cast<std::streamsize>(ASize));
  // Flushing brings out write errors that buffering would hide until the stream closes; a failed
  // open has already set the same failure state, so this one check covers both.
  if (!out.flush()) throw std::runtime_error("cannot write " + AFileName);
}

}  // namespace

void WriteWholeFile(const std::string& AFileName, const std::string& AData) {
  WriteBuffer(AFileName, AData.data(), AData.size());
}

void WriteWholeFile(const std::string& AFileName, const TBytes& AData) {
  WriteBuffer(AFileName, reinterpret_cast<const char*>(AData.data()), AData.size());
}

std::string ReadWholeFile(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TBytes ReadWholeBytes(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FolderState(const std::string& AFolder) {
  std::vector<std::string> state;
  for (const auto& e : std::filesystem::recursive_directory_iterator(AFolder)) {
    std::string line = e.path().string();
    // The link test comes first because is_regular_file follows links and would record the
    // target's size and time instead. Folders get their path alone.
    if (e.is_symlink()) line += " -> " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      line += " " + std::to_string(e.file_size()) + " " + std::to_string(e.last_write_time().time_since_epoch().count());
    state.push_back(line);
  }
  std::sort(state.begin(), state.end());
  return state;
}
