/*
 * Writes a run log as plain text lines. GetHeader builds the signature, the escaped key and value
 * pairs and the optional blocks, ending with "[DATA]"; the other methods add section titles at
 * levels 2 to 4 and the values below them. An opener asks BeginLevel, writes its title and only
 * then records the level, and value methods write only while InDataLevel holds. Body names and
 * values pass through OneLine, so a line break inside them cannot start a new line that a
 * line-based reader would take for a title or a result.
 */
#include "foundation/RunLogText.h"

#include <array>

#include "foundation/AppVersion.h"
#include "foundation/DateStamp.h"
#include "foundation/HashEscape.h"
#include "foundation/RunLogStrings.h"
#include "foundation/TextUtils.h"
#include "platform/SysInfo.h"

namespace {

std::unique_ptr<TLogFile> CreateTextLog(TDateTime ADateTime, bool ADoLocalize, bool ADoAddQLanternTaskInfo,
                                        const std::string& ADescription) {
  return std::make_unique<TLogFileDravTXT>(ADateTime, ADoLocalize, ADoAddQLanternTaskInfo, ADescription);
}

// Body text on one line: control characters other than TAB become blanks.
std::string OneLine(std::string_view S) {
  std::string R(S);
  // The cast matters: where char is signed, the bytes of non-ASCII UTF-8 letters are negative and
  // would be blanked as if below 32. Bytes are replaced one for one, so CR LF becomes two blanks.
  for (char& c : R)
    if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 0x7F) c = ' ';
  return R;
}

std::string Quoted(std::string_view S) { return "\"" + OneLine(S) + "\""; }

// Escaping makes a byte at most three: a value cut to a quarter of the line keeps the pair whole.
std::string EscapedPair(const std::string& Key, const std::string& Value) {
  // The escaped value takes at most three quarters of the line, which leaves the last quarter for
  // the key and the separator.
  const std::array<std::string, 2> Items = {Key, CutRunLogLine(Value, TLogFileDravTXT::kMaxLineBytes / 4)};
  return ArrayToEscapedList(0, -1, Items);
}

// Empty text counts as blank. The unsigned cast makes bytes above 127 count as text.
bool IsBlank(std::string_view S) {
  for (char c : S)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

// The lines of a message, split at CR, LF and CR LF; blank lines dropped, at least one line.
std::vector<std::string> MessageLines(std::string_view S) {
  std::vector<std::string> R;
  std::size_t p = 0;
  // "a\r\nb" gives the pieces "a", "" and "b", and the empty one between CR and LF is dropped. The
  // last piece sets p to size + 1, which ends the loop; p equal to size is still a valid start for
  // substr.
  while (p <= S.size()) {
    std::size_t e = S.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = S.size();
    auto Piece = S.substr(p, e - p);
    if (!IsBlank(Piece)) R.push_back(OneLine(Piece));
    p = e + 1;
  }
  // A blank message still gets one line, so its time and type are logged.
  if (R.empty()) R.push_back(OneLine(S));
  return R;
}

}  // namespace

const TLogFileFactory DefaultRunLogClass = &CreateTextLog;

// Finish must run here, while virtual calls still reach this class's overrides.
TLogFileDravTXT::~TLogFileDravTXT() { Finish(); }

void TLogFileDravTXT::GetHeader(std::vector<std::string>& SList, bool& WriteBOM) {
  WriteBOM = true;
  // Has to be the first line: ScanLog turns down a file that starts with anything else.
  SList.push_back(GetRunLogSignature());
  auto Pair = [&](const std::string& Key, const std::string& Value) {
    // A blank value leaves the pair out, and the field stays empty when the log is read back.
    if (!IsBlank(Value)) SList.push_back(EscapedPair(Key, Value));
  };
  Pair("DateTime", DateTimeToStampStr(DateTime()));
  Pair("Description", Description());
  Pair("FileVersion", GetAppFileVersion());
  Pair("ProductVersion", GetAppProductVersion());
  Pair("UserName", GetProcessUserName());
  Pair("ComputerName", GetComputerNameStr());
  Pair("AccessCredentials", GetAccessCredentials());
  TNetPaths Paths;
  if (GetMappedNetworkDrives(Paths)) {
    SList.emplace_back();
    SList.emplace_back("[NETWORKPATHS]");
    for (const auto& P : Paths) {
      // The placeholders are fixed English even in a localised log; the viewer knows them by their
      // angle brackets and shows its own words.
      const std::array<std::string, 3> Items = {P.Local.empty() ? "<not mapped>" : P.Local, P.Remote,
                                                P.User.empty() ? "<unknown user>" : P.User};
      SList.push_back(ArrayToEscapedList(0, -1, Items));
    }
  }
  std::vector<std::string> Task;
  // The flag is tested first, so the task information is not loaded when it is not wanted.
  if (DoAddQLanternTaskInfo() && LoadQLanternTaskInfo(Task)) {
    SList.emplace_back();
    SList.emplace_back("[QLANTERNTASK]");
    for (auto& L : Task) SList.push_back(OneLine(L));
  }
  SList.emplace_back();
  // Ends the header. A log without this line is not listed as valid.
  SList.emplace_back("[DATA]");
}

void TLogFileDravTXT::GetFooter(std::vector<std::string>&) {}

void TLogFileDravTXT::OpenSection(const std::string& AOrigName, const std::string& ALocName) {
  // The level is recorded only after its title was written; when BeginLevel refuses or the write
  // fails, it does not count as entered.
  if (BeginLevel(2, AOrigName) && WriteLines({"========== " + OneLine(Pick(AOrigName, ALocName)) + " ==========", ""}))
    EnteredLevel(2, AOrigName, ALocName);
}

void TLogFileDravTXT::CloseCurrentSection() {
  // The text form has no closing mark, so closing changes only the level state; the two closers
  // below work the same way.
  if (BeginClose(2)) LeftLevel(2);
}

void TLogFileDravTXT::OpenSubSection(const std::string& AOrigName, const std::string& ALocName) {
  if (BeginLevel(3, AOrigName) && WriteLines({"", "[" + OneLine(Pick(AOrigName, ALocName)) + "]"}))
    EnteredLevel(3, AOrigName, ALocName);
}

void TLogFileDravTXT::CloseCurrentSubSection() {
  if (BeginClose(3)) LeftLevel(3);
}

void TLogFileDravTXT::OpenSubSubSection(const std::string& AOrigName, const std::string& ALocName) {
  if (BeginLevel(4, AOrigName) && WriteLines({"", "{" + OneLine(Pick(AOrigName, ALocName)) + "}"}))
    EnteredLevel(4, AOrigName, ALocName);
}

void TLogFileDravTXT::CloseCurrentSubSubSection() {
  if (BeginClose(4)) LeftLevel(4);
}

void TLogFileDravTXT::AddValue(const std::string& AOrigName, const std::string& ALocName, const std::string& AValue) {
  if (InDataLevel()) WriteLine(OneLine(Pick(AOrigName, ALocName)) + ": " + OneLine(AValue));
}

void TLogFileDravTXT::AddString(const std::string& AOrigName, const std::string& ALocName, const std::string& AValue) {
  if (InDataLevel()) WriteLine(OneLine(Pick(AOrigName, ALocName)) + ": " + Quoted(AValue));
}

void TLogFileDravTXT::AddStrings(const std::string& AOrigName, const std::string& ALocName,
                                 const std::vector<std::string>& AStrings) {
  if (!InDataLevel()) return;
  std::vector<std::string> Lines{OneLine(Pick(AOrigName, ALocName)) + ":"};
  for (const auto& S : AStrings) Lines.push_back(Quoted(S));
  // The blank line marks the end of the list, so the next value does not look like part of it.
  Lines.emplace_back();
  WriteLines(Lines);
}

void TLogFileDravTXT::AddStringsSimple(const std::vector<std::string>& AStrings) {
  if (!InDataLevel()) return;
  std::vector<std::string> Lines;
  for (const auto& S : AStrings) Lines.push_back(Quoted(S));
  Lines.emplace_back();
  WriteLines(Lines);
}

void TLogFileDravTXT::AddInteger(const std::string& AOrigName, const std::string& ALocName, std::int64_t AValue) {
  if (InDataLevel()) WriteLine(OneLine(Pick(AOrigName, ALocName)) + ": " + std::to_string(AValue));
}

void TLogFileDravTXT::AddBoolean(const std::string& AOrigName, const std::string& ALocName, bool AValue) {
  if (!InDataLevel()) return;
  // Without localising, the words are fixed here and do not follow the text table.
  std::string Text = DoLocalize() ? RunLogResStr(AValue ? rlsYes : rlsNo) : (AValue ? "Yes" : "No");
  WriteLine(OneLine(Pick(AOrigName, ALocName)) + ": " + Text);
}

void TLogFileDravTXT::AddLocValue(const std::string& AOrigName, const std::string& ALocName,
                                  const std::string& AOrigValue, const std::string& ALocValue) {
  if (!InDataLevel()) return;
  std::vector<std::string> Lines{OneLine(Pick(AOrigName, ALocName)) + ": " + OneLine(Pick(AOrigValue, ALocValue))};
  auto Same = [](std::string_view A, std::string_view B) { return A.size() == B.size() && TextStartsWith(A, B); };
  // Marker lines are added only for a value named "Result" in a level 3 section of the same name.
  // The original names are compared, so this works in any language. ScanLog takes the L line as
  // the preferred result, and the viewer hides both.
  if (CurrentState() == 3 && Same(AOrigName, "Result") && Same(LevelOrigName(3), "Result")) {
    Lines.push_back("**Result*O*" + OneLine(AOrigValue));
    Lines.push_back("**Result*L*" + OneLine(ALocValue));
  }
  WriteLines(Lines);
}

void TLogFileDravTXT::AddLocString(const std::string& AOrigName, const std::string& ALocName,
                                   const std::string& AOrigValue, const std::string& ALocValue) {
  if (InDataLevel()) WriteLine(OneLine(Pick(AOrigName, ALocName)) + ": " + Quoted(Pick(AOrigValue, ALocValue)));
}

void TLogFileDravTXT::AddMessage(TLogMessageType AMessageType, TDateTime ADateTime, const std::string& AOrigMsg,
                                 const std::string& ALocMsg) {
  if (!InDataLevel()) return;
  std::string Prefix =
      FormatRunLogStamp(ADateTime, ".", " / ", ":") + " : " + GetLogMessageTypeText(AMessageType, DoLocalize()) + " : ";
  std::vector<std::string> Lines;
  // Time and type are repeated on each line: a message "a\nb" becomes two complete entries.
  for (auto& L : MessageLines(Pick(AOrigMsg, ALocMsg))) Lines.push_back(Prefix + L);
  WriteLines(Lines);
}

void TLogFileDravTXT::AddLineSeparator() { WriteLine(""); }
