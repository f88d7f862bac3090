/*
 * Turns the process arguments into one TCommandLine and keeps it for the whole program.
 * InitCommandLine gathers argv, the current folder and the local day, and ParseCommandLine works
 * from these alone. Its loop only collects the command text; ApplyCommandText interprets it
 * afterwards, where a rotation keyword selects the backup type and an optional day list decides
 * whether it is forced today. The result lands in GCommandLine, which CommandLine() hands out by
 * reference.
 */
#include "records/CommandLine.h"

#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "foundation/FileUtils.h"
#include "foundation/TextUtils.h"

namespace {

TCommandLine GCommandLine;

// Without the cast, bytes above 127 would be negative where char is signed and count as blanks,
// splitting UTF-8 text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Full path against the current folder, worked out on the text alone; empty stays empty.
std::string ExpandPath(const std::string& path, const std::string& currentDir) {
  if (path.empty()) return {};
  // An absolute path replaces currentDir here; "../a.cfg" against "/home/x" becomes "/home/a.cfg".
  return (std::filesystem::path(currentDir) / path).lexically_normal().string();
}

struct TRotationRow {
  const char* BackupType;
  const char* Words[6];
};
constexpr TRotationRow kRotationWords[] = {
    {"F", {"BRF", "BRFull", "BackupsRF", "BackupsRFull", "BackupsRotationF", "BackupsRotationFull"}},
    {"D", {"BRD", "BRDiff", "BackupsRD", "BackupsRDiff", "BackupsRotationD", "BackupsRotationDiff"}},
    {"I", {"BRI", "BRIncr", "BackupsRI", "BackupsRIncr", "BackupsRotationI", "BackupsRotationIncr"}},
    {"DI", {"BRDI", "BRDiffIncr", "BackupsRDI", "BackupsRDiffIncr", "BackupsRotationDI", "BackupsRotationDiffIncr"}},
};

const char* RotationBackupType(std::string_view keyword) {
  for (const TRotationRow& row : kRotationWords)
    for (const char* word : row.Words)
      if (SameTextAscii(keyword, word)) return row.BackupType;
  return nullptr;
}

int TokenNumber(std::string_view token) {
  int value = 0;
  // Text that is no number gives 0, which matches no day of the month.
  return TryStrToInt(token, value) ? value : 0;
}

// Tokens run up to a blank, control character, "," or ";"; the first that names today (a
// weekday abbreviation or the day of the month) settles it.
bool DayListNamesToday(std::string_view list, TCommandLineDay today) {
  static constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  auto isSeparator = [](char c) { return IsBlankOrControl(c) || c == ',' || c == ';'; };
  size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && isSeparator(list[pos])) ++pos;
    const size_t start = pos;
    while (pos < list.size() && !isSeparator(list[pos])) ++pos;
    // Only separators were left, as after a trailing comma.
    if (start == pos) break;
    const std::string token = UpperCaseAscii(TrimText(list.substr(start, pos - start)));
    // kDays counts from 0 and DayOfWeek from 1, so "TU" at index 2 matches day 3.
    for (int d = 0; d < 7; ++d)
      if (token == kDays[d] && today.DayOfWeek == d + 1) return true;
    if (TokenNumber(token) == today.DayOfMonth) return true;
  }
  return false;
}

void ApplyCommandText(TCommandLine& cl, TCommandLineDay today) {
  const std::string& text = cl.CmdLineCommandText;
  if (SameTextAscii(text, "B") || SameTextAscii(text, "Backup")) {
    cl.CmdLineCommand = cmlcBackup;
    cl.CmdLineForcedBackupType.clear();
    return;
  }
  const size_t colon = text.find(':');
  // Without a colon, substr takes the whole text as the keyword.
  const char* type = RotationBackupType(TrimText(std::string_view(text).substr(0, colon)));
  // Unknown text leaves the command at cmlcNone, though CmdLineCommandText keeps it.
  if (type == nullptr) return;
  cl.CmdLineCommand = cmlcBackup;
  // The day list controls only the forcing, not the backup itself. "BRF:MO,15" forces "F" on
  // Mondays and on the 15th and runs an unforced backup on other days; "BRF" alone forces it
  // daily, "BRF:" never.
  if (colon == std::string::npos || DayListNamesToday(std::string_view(text).substr(colon + 1), today))
    cl.CmdLineForcedBackupType = type;
  else
    cl.CmdLineForcedBackupType.clear();
}

}  // namespace

TCommandLineDay CommandLineToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_wday is 0 for Sunday, while TCommandLineDay starts at 1.
  return {local.tm_wday + 1, local.tm_mday};
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Args, const std::string& CurrentDir,
                              TCommandLineDay Today) {
  TCommandLine cl;
  if (Args.empty()) return cl;
  if (Args.size() == 1) {
    // "-cLogs" is recognised only as the sole argument; with more, the first is taken as the
    // settings file.
    if (SameTextAscii(TrimText(Args[0]), "-cLogs"))
      cl.CmdLineCommand = cmlcLogs;
    else
      cl.CmdLineSettingsFileName = ExpandPath(Args[0], CurrentDir);
    return cl;
  }

  cl.CmdLineSettingsFileName = ExpandPath(Args[0], CurrentDir);
  struct TExtraLogSwitch {
    const char* Prefix;
    int Kind;
  };
  // "-eldbwl" before "-eldbw", which is its prefix.
  static constexpr TExtraLogSwitch kExtraLogs[] = {{"-elxml", 1}, {"-eldbwl", 3}, {"-eldbw", 2}};
  for (size_t i = 1; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // The first switch with text wins: a bare "-c" leaves the field empty, so a later one can
    // still fill it.
    if (cl.CmdLineCommandText.empty() && StrStartsWith("-c", arg, false)) {
      cl.CmdLineCommandText = arg.substr(2);
      continue;
    }
    if (cl.CmdLineDeleteFileName.empty() && StrStartsWith("-dlf", arg, false)) {
      cl.CmdLineDeleteFileName = ExpandPath(arg.substr(4), CurrentDir);
      continue;
    }
    // Only the first extra log switch counts, even when no file name follows it.
    if (cl.CmdLineExtraLogKind != 0) continue;
    for (const TExtraLogSwitch& s : kExtraLogs) {
      const std::string_view prefix = s.Prefix;
      if (StrStartsWith(prefix, arg, false)) {
        cl.CmdLineExtraLogKind = s.Kind;
        cl.CmdLineExtraLogFileName = ExpandPath(arg.substr(prefix.size()), CurrentDir);
        // Going on would let "-eldbwlrun.txt" match "-eldbw" as well and end up as kind 2 with
        // file "lrun.txt".
        break;
      }
    }
  }
  if (!cl.CmdLineCommandText.empty()) ApplyCommandText(cl, Today);
  return cl;
}

void InitCommandLine(int argc, const char* const argv[]) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::error_code ec;
  // The error_code overload doesn't throw for an unreadable folder; it yields an empty path, and
  // relative arguments then stay relative.
  const std::string currentDir = std::filesystem::current_path(ec).string();
  GCommandLine = ParseCommandLine(args, currentDir, CommandLineToday());

  if (!GCommandLine.CmdLineDeleteFileName.empty()) DeleteFileForce(GCommandLine.CmdLineDeleteFileName);
}

const TCommandLine& CommandLine() { return GCommandLine; }
