/*
 * Works out the program's file locations from the place of the program file and reads the options
 * file found there. InitProgramPaths stores the result of MakeProgramPaths in one global, which
 * ProgramPaths then hands out without a lock, so it has to run before other threads read it.
 * Searches for further files start from the program file's own folder and climb towards the root.
 */
#include "foundation/ProgramPaths.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "foundation/FileStream.h"
#include "foundation/FileUtils.h"
#include "foundation/HashEscape.h"
#include "foundation/LnStreamReader.h"
#include "foundation/PartnerBranding.h"
#include "foundation/Random.h"
#include "foundation/TextUtils.h"
#include "platform/ProgramFile.h"

namespace {

constexpr char kConsoleProgram[] = "LanternConsole";

TProgramPaths GProgramPaths;

std::string Join(const std::string& folder, const std::string& name) {
  return IncludeTrailingPathDelimiter(folder) + name;
}

bool IsFile(const std::string& path) {
  // The error_code overload turns a missing or unreachable path into false instead of an
  // exception.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

TProgramPaths MakeProgramPaths(const std::string& ProgramFileName) {
  TProgramPaths p;
  // dir: no trailing delimiter, except for the root itself.
  std::string dir;
  if (!TryGetParentFolder(ProgramFileName, dir)) dir.assign(1, '/');
  std::string parent;
  // "/opt/x/bin/prog" gives "/opt/x/bin" and then "/opt/x", so the paths below do not land in the
  // "bin" folder.
  if (SameTextAscii(dir.substr(dir.rfind('/') + 1), "bin") && TryGetParentFolder(dir, parent)) dir = parent;

  p.ProgramFolder = IncludeTrailingPathDelimiter(dir);
  p.LogsFolder = Join(dir, "Logs");
  p.LastSettingsFileName = Join(dir, "LastSettings.dbw");

  std::string folder = dir;
  // The loop climbs before it tests, so a Logs folder in dir itself does not count. With dir
  // "/srv/app" and an existing "/srv/Logs", the logs go to "/srv/Logs/QBrontavexG2".
  for (int i = 0; i < 4 && TryGetParentFolder(folder, folder); ++i) {
    if (FolderExists(Join(folder, "Logs"))) {
      p.LogsFolder = Join(folder, "Logs/QBrontavexG2");
      break;
    }
  }

  p.ProgramOptionsFileName = Join(dir, "BrontavexG2.cnf");
  LoadProgramOptions(p.ProgramOptionsFileName, p.LogsMaxSizeMB);
  p.RecentFilesFileName = Join(dir, "BronRecentFiles.cnf");
  p.RecentAddrFileName = Join(dir, "BronRecentAddr.cnf");

  folder = dir;
  // Five rounds: dir itself, then up to 4 parents.
  for (int i = 0; i < 5; ++i) {
    if (IsFile(Join(folder, kConsoleProgram))) {
      p.ConsoleProgramFileName = Join(folder, kConsoleProgram);
      break;
    }
    if (!TryGetParentFolder(folder, folder)) break;
  }
  return p;
}

void InitProgramPaths() {
  GProgramPaths = MakeProgramPaths(GetProgramFileName());
  LoadPartnerBrandingFile(FindPartnerBrandingFile());
  Randomize();
}

const TProgramPaths& ProgramPaths() { return GProgramPaths; }

std::string GetConfigFileSignature() { return "DRAV Brontavex Configuration File VER #1.00"; }

void LoadProgramOptions(const std::string& FileName, int32_t& LogsMaxSizeMB) {
  try {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    TLnStreamReaderEx reader(file, teUTF8);
    const std::string signature = GetConfigFileSignature();
    std::string line;
    // The first line has to match the signature before any option is taken; its read is limited to
    // three times the signature's length, 129 bytes for 43 characters.
    if (!reader.ReadLnStrMaxBytes(3 * static_cast<int>(signature.size()), line) || !SameTextAscii(line, signature))
      return;
    while (reader.ReadLnStr(line)) {
      if (line.empty()) continue;
      std::array<std::string, 3> items;
      if (EscapedListToArray(0, items, line) < 2) continue;
      const std::string key = UpperCaseAscii(TrimText(items[0]));
      if (key == "LG_MS") {
        int32_t value = LogsMaxSizeMB;
        // The value is set back after a failed conversion, so the size in force survives. Of
        // several LG_MS lines the last valid one wins: 50 followed by -3 leaves 50.
        if (!TryStrToInt(TrimText(items[1]), value)) value = LogsMaxSizeMB;
        if (value > 0) LogsMaxSizeMB = value;
      }
    }
  } catch (...) {
    // A missing, locked or unreadable file keeps what was read so far.
  }
}

std::string FindProgramFile(const std::string& FileName) { return FindProgramFile(FileName, GetProgramFileName()); }

std::string FindProgramFile(const std::string& FileName, const std::string& ProgramFileName) {
  std::string folder = ProgramFileName.substr(0, ProgramFileName.rfind('/') + 1);
  // A name without any "/" gives no folder to start from.
  if (folder.empty()) return {};
  for (int i = 0; i < 5; ++i) {
    if (IsFile(folder + FileName)) return folder + FileName;
    if (IsFile(folder + "Cnf/" + FileName)) return folder + "Cnf/" + FileName;
    // Dropping the final "/" lets rfind find the one before it: "/opt/x/bin/" becomes "/opt/x/".
    // At the root nothing is left, and the search ends.
    folder.pop_back();
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    folder.erase(slash + 1);
  }
  return {};
}

std::string FindPartnerBrandingFile() {
  // The first name is sought in all the folders before the second is tried, so a "Q-LConfig.bin"
  // in a parent folder wins over a "QLConfig.bin" beside the program.
  std::string found = FindProgramFile("Q-LConfig.bin");
  return found.empty() ? FindProgramFile("QLConfig.bin") : found;
}
