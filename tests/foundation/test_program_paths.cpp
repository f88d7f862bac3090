#include "foundation/ProgramPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A throw-away tree deep enough that no search leaves it.
class ProgramPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.Path();
    deep = root + "/1/2/3/4/Product";
    fs::create_directories(deep + "/bin");
  }
  void Touch(const std::string& path, const std::string& content = "") { WriteWholeFile(path, content); }

  TTempFolder temp{"bg-paths"};
  std::string root, deep;
};

}  // namespace

TEST_F(ProgramPathsTest, BinFolderGivesItsParent) {
  for (const char* bin : {"bin", "BIN", "Bin"}) {
    const TProgramPaths p = MakeProgramPaths(root + "/1/2/3/4/Product/" + bin + "/prog");
    EXPECT_EQ(p.ProgramFolder, deep + "/") << bin;
    EXPECT_EQ(p.LastSettingsFileName, deep + "/LastSettings.dbw");
    EXPECT_EQ(p.ProgramOptionsFileName, deep + "/BrontavexG2.cnf");
    EXPECT_EQ(p.RecentFilesFileName, deep + "/BronRecentFiles.cnf");
    EXPECT_EQ(p.RecentAddrFileName, deep + "/BronRecentAddr.cnf");
    EXPECT_EQ(p.LogsFolder, deep + "/Logs");
    EXPECT_EQ(p.ConsoleProgramFileName, "");
    EXPECT_EQ(p.LogsMaxSizeMB, 10);
  }
  EXPECT_EQ(MakeProgramPaths(deep + "/binary/prog").ProgramFolder, deep + "/binary/");
}

TEST_F(ProgramPathsTest, NearestParentWithLogsFolderHoldsTheLogs) {
  const std::string prog = deep + "/prog";
  fs::create_directories(root + "/1/Logs");  // fourth parent: found
  EXPECT_EQ(MakeProgramPaths(prog).LogsFolder, root + "/1/Logs/QBrontavexG2");
  fs::create_directories(root + "/1/2/3/Logs");  // nearer one wins
  EXPECT_EQ(MakeProgramPaths(prog).LogsFolder, root + "/1/2/3/Logs/QBrontavexG2");
  EXPECT_FALSE(fs::exists(root + "/1/2/3/Logs/QBrontavexG2"));

  fs::remove_all(root + "/1/2/3/Logs");
  fs::remove_all(root + "/1/Logs");
  fs::create_directories(root + "/Logs");  // fifth parent: too far
  fs::create_directories(deep + "/Logs");  // the program's own folder is no parent
  Touch(root + "/1/2/Logs");               // a file is no folder
  EXPECT_EQ(MakeProgramPaths(prog).LogsFolder, deep + "/Logs");
}

TEST_F(ProgramPathsTest, ProgramInTheRootHasNoParents) {
  const TProgramPaths p = MakeProgramPaths("/prog");
  EXPECT_EQ(p.ProgramFolder, "/");
  EXPECT_EQ(p.LogsFolder, "/Logs");
  EXPECT_EQ(p.LastSettingsFileName, "/LastSettings.dbw");
  EXPECT_EQ(MakeProgramPaths("/bin/prog").ProgramFolder, "/");
}

TEST_F(ProgramPathsTest, ConsoleProgramInTheNearestOfFiveFolders) {
  const std::string prog = deep + "/bin/prog";
  Touch(root + "/LanternConsole");           // sixth folder: too far
  Touch(deep + "/LanternConsole.exe");       // looked up without extension
  fs::create_directories(deep + "/LanternConsole.d");
  EXPECT_EQ(MakeProgramPaths(prog).ConsoleProgramFileName, "");
  Touch(root + "/1/LanternConsole");
  EXPECT_EQ(MakeProgramPaths(prog).ConsoleProgramFileName, root + "/1/LanternConsole");
  Touch(root + "/1/2/3/LanternConsole");
  EXPECT_EQ(MakeProgramPaths(prog).ConsoleProgramFileName, root + "/1/2/3/LanternConsole");
}

TEST_F(ProgramPathsTest, FindProgramFileSearchesFromTheProgramsOwnFolder) {
  const std::string prog = deep + "/bin/prog";
  EXPECT_EQ(FindProgramFile("QLConfig.bin", prog), "");
  Touch(root + "/1/QLConfig.bin");  // sixth folder: too far
  EXPECT_EQ(FindProgramFile("QLConfig.bin", prog), "");
  Touch(root + "/1/2/Cnf/QLConfig.bin");
  EXPECT_EQ(FindProgramFile("QLConfig.bin", prog), root + "/1/2/Cnf/QLConfig.bin");
  Touch(root + "/1/2/QLConfig.bin");  // the folder before its Cnf
  EXPECT_EQ(FindProgramFile("QLConfig.bin", prog), root + "/1/2/QLConfig.bin");
  Touch(deep + "/bin/Cnf/QLConfig.bin");  // "bin" is searched itself
  EXPECT_EQ(FindProgramFile("QLConfig.bin", prog), deep + "/bin/Cnf/QLConfig.bin");
  EXPECT_EQ(FindProgramFile("Cnf", deep + "/prog"), "");  // folders are not files
}

TEST_F(ProgramPathsTest, ProgramOptionsFileSetsTheLogsSize) {
  const std::string sig = GetConfigFileSignature();
  EXPECT_EQ(sig, "DRAV Brontavex Configuration File VER #1.00");
  std::string lower = sig;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  const std::pair<std::string, int> cases[] = {
      {lower + "\nLG_MS;25;\n", 25},
      {"\xEF\xBB\xBF" + sig + "\r\n\r\n LG_ms ;\t30 ;x;\r\n", 30},
      {sig + "\nLG_MS;0;\n", 10},
      {sig + "\nLG_MS;abc;\n", 10},
      {sig + "\nLG_MS;-5;\n", 10},
      {sig + "\nLG_MS;99999999999;\n", 10},
      {sig + "\nLG_MS;\nLG_MS\n", 10},
      {sig + "\nLG_MS;25;\nLG_MS;40;\n", 40},
      {sig + "\nLG_MS;25;\nLG_MS;x;\nOTHER;50;\n", 25},
      {sig + " X\nLG_MS;25;\n", 10},
      {sig + std::string(100, ' ') + "\nLG_MS;25;\n", 10},
      {"LG_MS;25;\n", 10},
      {"", 10},
  };
  const std::string file = root + "/BrontavexG2.cnf";
  for (const auto& [content, expected] : cases) {
    Touch(file, content);
    int32_t size = 10;
    LoadProgramOptions(file, size);
    EXPECT_EQ(size, expected) << content;
  }
  // UTF-16 with a byte-order mark, either byte order.
  for (bool bigEndian : {false, true}) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : lower + "\r\nLG_MS;33;\r\n") bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    Touch(file, bytes);
    int32_t size = 10;
    LoadProgramOptions(file, size);
    EXPECT_EQ(size, 33) << (bigEndian ? "UTF-16BE" : "UTF-16LE");
  }

  int32_t size = 10;
  LoadProgramOptions(root + "/missing.cnf", size);
  LoadProgramOptions(root, size);  // a folder
  EXPECT_EQ(size, 10);

  Touch(deep + "/BrontavexG2.cnf", sig + "\nLG_MS;7;\n");
  EXPECT_EQ(MakeProgramPaths(deep + "/bin/prog").LogsMaxSizeMB, 7);
}
