#include "foundation/PathVariables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "foundation/FileUtils.h"

namespace {

struct FixedSources {
  int volumeQueries = 0;
  TPathVariableSources Get(std::string user = "alice", std::string computer = "PC7") {
    return {[user] { return user; }, [computer] { return computer; },
            [this] {
              ++volumeQueries;
              return std::vector<TMountedVolume>{
                  {"BACKUP", "/media/e"}, {"root", "/"}, {"My Disk", "/mnt/my disk"}, {"backup", "/media/second"}};
            }};
  }
};

}  // namespace

TEST(PathVariables, ExpandDestFolderReplacesOnlyItsOwnNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"/Backups/%COMPUTERNAME%", "/Backups/PC7"},
      {"%computername%", "PC7"},
      {"%USERNAME%%COMPUTERNAME%", "alicePC7"},
      {"/b/50%", "/b/50%"},
      {"/b/%%/x", "/b/%%/x"},
      {"/b/%UNKNOWN%/x", "/b/%UNKNOWN%/x"},
      {"%HOME%/x", "%HOME%/x"},
      {"%USERNAME", "%USERNAME"},
      {"%X%USERNAME%", "%X%USERNAME%"},  // a percent sign never serves two names
      {"%DRIVEBYLABEL:Backup%/VMs", "/media/e/VMs"},  // first match, letter case ignored
      {"%drivebylabel:my disk%", "/mnt/my disk"},
      {"%DRIVEBYLABEL:root%/VMs", "/VMs"},
      {"%DRIVEBYLABEL:root%", "/"},
      {"%DRIVEBYLABEL:Missing%/VMs", "<*Drive \"Missing\" not found*>/VMs"},
      {"%DRIVEBYLABEL:%", "<*Drive \"\" not found*>"},
      {"%DRIVEBYLABEL%", "%DRIVEBYLABEL%"},
  };
  FixedSources src;
  for (const auto& [path, expanded] : cases) EXPECT_EQ(ExpandDestFolder(path, src.Get()), expanded) << path;
}

TEST(PathVariables, UnresolvedLabelStaysRefusedByThePathCheck) {
  const std::pair<std::string, bool> cases[] = {
      {"%DRIVEBYLABEL:Backup%/VMs", true},
      {"%DRIVEBYLABEL:Missing%/VMs", false},
      {"/x/%DRIVEBYLABEL:%", false},
      {"/x/%DRIVEBYLABEL:My Disk%/%COMPUTERNAME%", true},
  };
  FixedSources src;
  for (const auto& [path, valid] : cases) EXPECT_EQ(IsValidPathChars(ExpandDestFolder(path, src.Get())), valid) << path;
}

TEST(PathVariables, EmptyLabelSearchesNoVolume) {
  FixedSources src;
  ExpandDestFolder("%DRIVEBYLABEL:%/x", src.Get());
  EXPECT_EQ(src.volumeQueries, 0);
}

TEST(PathVariables, FailedNameGivesEmptyValue) {
  FixedSources src;
  EXPECT_EQ(ExpandDestFolder("/b/%USERNAME%/%COMPUTERNAME%", src.Get("", "")), "/b//");
}

TEST(PathVariables, FolderVariablesKnowNoDriveLabels) {
  FixedSources src;
  const std::pair<std::string, std::string> cases[] = {
      {"%DRIVEBYLABEL:BACKUP%/x", "%DRIVEBYLABEL:BACKUP%/x"},
      {"/%UserName%/%COMPUTERNAME%", "/alice/PC7"},
      {"%TEMP%", "%TEMP%"},
  };
  for (const auto& [path, expanded] : cases) EXPECT_EQ(ExpandFolderVariables(path, src.Get()), expanded) << path;
  EXPECT_EQ(src.volumeQueries, 0);
}

TEST(PathVariables, SystemSourcesNameThisComputer) {
  EXPECT_NE(ExpandFolderVariables("%COMPUTERNAME%"), "%COMPUTERNAME%");
  EXPECT_NE(ExpandFolderVariables("%COMPUTERNAME%"), "");
}

TEST(PathVariables, EnvStringsComeFromTheEnvironmentOnly) {
  ASSERT_EQ(setenv("BG_PV_PLAIN", "/srv/data", 1), 0);
  ASSERT_EQ(setenv("BG_PV_TRICKY", "$(touch x) `id` * ~ %BG_PV_PLAIN%", 1), 0);
  unsetenv("BG_PV_UNSET");
  const std::pair<std::string, std::string> cases[] = {
      {"%BG_PV_PLAIN%/x", "/srv/data/x"},
      {"%bg_pv_plain%", "%bg_pv_plain%"},  // environment names keep their case
      {"%BG_PV_UNSET%/x", "%BG_PV_UNSET%/x"},
      {"%BG_PV_TRICKY%", "$(touch x) `id` * ~ %BG_PV_PLAIN%"},  // values are not expanded again
      {"$HOME ~/x `id`", "$HOME ~/x `id`"},
      {"100%", "100%"},
  };
  for (const auto& [text, expanded] : cases) EXPECT_EQ(ExpandEnvStrings(text), expanded) << text;
}
