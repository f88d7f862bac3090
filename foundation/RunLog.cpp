/*
 * Implements the file handling and section nesting that the concrete run-log writers build on,
 * together with helpers for log names, numbers and stamps. A write goes through WriteLine, which
 * opens the file, appends and closes it again; nested opens are counted so that a group of lines
 * shares one open. FCurrentState carries the progress from no file through the header to the open
 * section levels, and it decides whether an open creates the file or appends to it. The level
 * methods call the writers' virtual close methods, which are expected to come back through
 * BeginClose and LeftLevel.
 */
#include "foundation/RunLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/FindFile.h"
#include "foundation/ProgramPaths.h"
#include "foundation/RunLogStrings.h"
#include "foundation/StreamUtils.h"
#include "foundation/TextUtils.h"

namespace fs = std::filesystem;

namespace {

// The three digits of DT's millisecond.
std::string MilliSeconds(TDateTime DT) {
  char Buf[8];
  // The remainder is shifted into 0 to 999 because "%" keeps the sign of a negative time: -1 gives
  // 999.
  std::snprintf(Buf, sizeof Buf, "%03d", static_cast<int>(((DT.Ms() % 1000) + 1000) % 1000));
  return Buf;
}

}  // namespace

std::string FormatRunLogStamp(TDateTime DT, std::string_view DateSep, std::string_view Middle,
                              std::string_view TimeSep) {
  TDateTimeParts P;
  // A time that cannot be decoded is written as 30 December 1899, 00:00:00.
  if (!DT.TryDecode(P)) P = TDateTimeParts{1899, 12, 30, 0, 0, 0, 0};
  char Buf[64];
  // The separators are string_views without a guaranteed terminating zero, hence "%.*s" with
  // explicit lengths.
  std::snprintf(Buf, sizeof Buf, "%04d%.*s%02d%.*s%02d%.*s%02d%.*s%02d%.*s%02d", P.Year, int(DateSep.size()),
                DateSep.data(), P.Month, int(DateSep.size()), DateSep.data(), P.Day, int(Middle.size()), Middle.data(),
                P.Hour, int(TimeSep.size()), TimeSep.data(), P.Minute, int(TimeSep.size()), TimeSep.data(), P.Second);
  return Buf;
}

int RunLogIDFromName(std::string_view Name) {
  auto p = Name.find('%');
  if (p == std::string_view::npos) return 0;
  long long V = 0;
  for (++p; p < Name.size() && Name[p] >= '0' && Name[p] <= '9'; ++p) {
    V = V * 10 + (Name[p] - '0');
    // Tested after each digit, so a long run of digits stops here before V itself can overflow.
    if (V > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int>(V);
}

std::string GetLogMessageTypeText(TLogMessageType Type, bool Localized) {
  static const char* const Base[] = {"Unknown", "Information", "Error", "Warning"};
  // Both tables are indexed by the enum's value and must keep its order.
  static const TRunLogString Loc[] = {rlsMsgUnknown, rlsMsgInformation, rlsMsgError, rlsMsgWarning};
  auto i = static_cast<unsigned>(Type);
  if (i > 3) return "???";
  return Localized ? RunLogResStr(Loc[i]) : Base[i];
}

const std::string& GetRunLogSignature() {
  static const std::string Signature = "DRAV Brontavex LogFile VER #1.00";
  return Signature;
}

bool LoadQLanternTaskInfo(std::vector<std::string>& Lines) {
  const char* Env = std::getenv("QLanternTask");
  if (!Env || !*Env) return false;
  std::string_view S(Env);
  std::size_t p = 0;
  while (p < S.size()) {
    std::size_t e = S.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = S.size();
    Lines.emplace_back(S.substr(p, e - p));
    // CR LF counts as one line end; empty lines between two line ends are kept.
    if (e < S.size() && S[e] == '\r' && e + 1 < S.size() && S[e + 1] == '\n') ++e;
    p = e + 1;
  }
  return true;
}

std::vector<std::string> ListRunLogFiles(const std::string& Folder, const std::string& Mask) {
  std::vector<std::string> Names;
  std::string Dir = Folder;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  if (Dir.empty() || Mask.empty()) return Names;
  TFindFileRec Rec;
  for (int Err = FindFirstEntry(Dir + "/" + Mask, faAnyFile, Rec); Err == 0; Err = FindNextEntry(Rec))
    if (!IsDotEntry(Rec) && !(Rec.FindData.Attr & faDirectory)) Names.push_back(Rec.FindData.Name);
  FindCloseEntry(Rec);
  return Names;
}

int FindMaxRunLogID(const std::string& Folder, const std::string& Mask) {
  if (Folder.empty() || Mask.empty()) return -1;
  // Names without "%" are skipped because RunLogIDFromName would return 0 for them too, which
  // would hide the difference between -1 (no numbered log) and 0.
  int Max = -1;
  for (const auto& Name : ListRunLogFiles(Folder, Mask))
    if (Name.find('%') != std::string::npos) Max = std::max(Max, RunLogIDFromName(Name));
  return Max;
}

std::string CutRunLogLine(std::string_view Line, std::size_t MaxBytes) {
  static constexpr std::string_view Marker = "...";
  if (Line.size() <= MaxBytes) return std::string(Line);
  // With MaxBytes 10 the cut is at 7; if byte 7 continues a UTF-8 character, End moves back to
  // that character's first byte, so the character is left out whole. With MaxBytes 2 End is 0 and
  // the result is "..".
  std::size_t End = MaxBytes > Marker.size() ? MaxBytes - Marker.size() : 0;
  while (End > 0 && (static_cast<unsigned char>(Line[End]) & 0xC0) == 0x80) --End;
  return std::string(Line.substr(0, End)).append(Marker.substr(0, MaxBytes - End));
}

std::string MakeRunLogFileName(const std::string& Folder, TDateTime DT, const std::string& Ext) {
  std::string Dir = Folder;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  if (Dir.empty()) return {};
  // 64-bit: a name already carrying the largest 32-bit number must not wrap to a used one.
  const std::int64_t Max = FindMaxRunLogID(Dir, "*" + (Ext.empty() ? std::string(".") : Ext));
  // No numbered log (-1) and a highest number of 0 both give 1; a highest of 7 gives 8.
  const std::int64_t N = std::max<std::int64_t>(1, Max + 1);
  return Dir + "/" + FormatRunLogStamp(DT, "", "_", "") + MilliSeconds(DT) + "%" + std::to_string(N) + Ext;
}

TLogFile::TLogFile(TDateTime ADateTime, bool ADoLocalize, bool ADoAddQLanternTaskInfo, std::string ADescription)
    : FDoLocalize(ADoLocalize),
      FDoAddQLanternTaskInfo(ADoAddQLanternTaskInfo),
      FDateTime(ADateTime),
      FDescription(std::move(ADescription)) {}

// Writes no footer: the footer needs the concrete writer's virtual methods, which are gone once
// this destructor runs.
TLogFile::~TLogFile() { CloseStream(); }

void TLogFile::SetResultCode(std::uint32_t Value) { FResultCode = Value; }

void TLogFile::Finish() noexcept {
  try {
    WriteFooter();
  } catch (...) {
  }
  // Clearing the count makes CloseLogFile really close, even when nested opens are still
  // outstanding.
  FOpenCounter = 0;
  try {
    CloseLogFile();
  } catch (...) {
  }
  FOpenCounter = 0;
}

void TLogFile::CloseStream() noexcept {
  try {
    FStream.reset();
  } catch (...) {
  }
  FStream.reset();
}

std::string TLogFile::Fit(const std::string& Line) const {
  const std::size_t Max = MaxLineBytes();
  return Max > 0 ? CutRunLogLine(Line, Max) : Line;
}

bool TLogFile::OpenLogFile() {
  // An already open stream is only counted; each successful open needs its own CloseLogFile.
  if (FOpenCounter > 0 && FStream) {
    ++FOpenCounter;
    return true;
  }
  try {
    // The name is made once and kept, so later opens return to the same file.
    if (FFileName.empty()) {
      FFileName = MakeRunLogFileName(ProgramPaths().LogsFolder, FDateTime, GetDefaultExt());
      if (FFileName.empty()) return false;
    }
    fs::path Parent = fs::path(FFileName).parent_path();
    std::error_code ec;
    if (!Parent.empty() && !fs::is_directory(Parent, ec) && !fs::create_directories(Parent, ec)) return false;
    if (FCurrentState == 0) {
      FStream = std::make_unique<TFileStream>(FFileName, fmCreate);
      std::vector<std::string> Header;
      bool Bom = false;
      GetHeader(Header, Bom);
      std::string Bytes = Bom ? "\xEF\xBB\xBF" : "";
      for (const auto& L : Header) Bytes += Fit(L) + "\r\n";
      StreamWriteAll(*FStream, Bytes.data(), static_cast<int64_t>(Bytes.size()));
      // Set only after the header is written; if that fails, the state stays 0 and the next open
      // creates the file anew.
      FCurrentState = 1;
    } else {
      FStream = std::make_unique<TFileStream>(FFileName, fmOpenReadWrite | fmShareExclusive);
      // Opening places no data at the end by itself; without this seek the line would overwrite
      // the header.
      FStream->Seek(0, soEnd);
    }
    FOpenCounter = 1;
    return true;
  } catch (...) {
    CloseStream();
    FOpenCounter = 0;
    return false;
  }
}

bool TLogFile::CloseLogFile() {
  // An inner close only lowers the count; the outermost one releases the file.
  if (FOpenCounter > 1) {
    --FOpenCounter;
    return true;
  }
  FOpenCounter = 0;
  if (!FStream) return false;
  CloseStream();
  return true;
}

bool TLogFile::WriteLine(const std::string& Line) {
  if (!OpenLogFile()) return false;
  try {
    std::string Bytes = Fit(Line) + "\r\n";
    StreamWriteAll(*FStream, Bytes.data(), static_cast<int64_t>(Bytes.size()));
  } catch (...) {
    // Drops the file whatever the nesting, so the next operation starts with a fresh open.
    CloseStream();
    FOpenCounter = 0;
    return false;
  }
  CloseLogFile();
  return true;
}

bool TLogFile::WriteLines(const std::vector<std::string>& Lines) {
  // This outer open keeps the count at 1 while each WriteLine raises it to 2 and lowers it again,
  // so the file is opened once for the whole list.
  if (!OpenLogFile()) return false;
  bool Ok = true;
  for (const auto& L : Lines)
    if (!(Ok = WriteLine(L))) break;
  // After a failure WriteLine has already closed the file and cleared the count, so there is
  // nothing left to balance.
  if (Ok) CloseLogFile();
  return Ok;
}

bool TLogFile::WriteFooter() {
  if (FCurrentState >= 2) CloseCurrentSection();
  // A log that never got a header stays without a file. If writing the footer fails below, the
  // state stays 1 and the footer can be tried again.
  if (FCurrentState != 1) return false;
  std::vector<std::string> Footer;
  GetFooter(Footer);
  if (!Footer.empty() && !WriteLines(Footer)) return false;
  FCurrentState = 0;
  return true;
}

bool TLogFile::BeginLevel(int Level, const std::string& AOrigName) {
  // Opening the innermost section again under the same name continues it, and no new opening lines
  // are written. Names are stored from level 2 on, hence the index Level - 2.
  if (FCurrentState == Level && SameTextAscii(FLevelOrig[Level - 2], AOrigName)) return false;
  if (FCurrentState >= Level) CloseLevel(Level);
  // A section may start from state 0, since the first write makes the file and header; deeper
  // levels need their parent open. Opening level 3 from state 4 closes down to 2 first, and 2 is
  // then the state required.
  return Level == 2 ? FCurrentState <= 1 : FCurrentState == Level - 1;
}

void TLogFile::EnteredLevel(int Level, const std::string& AOrigName, const std::string& ALocName) {
  FCurrentState = Level;
  FLevelOrig[Level - 2] = AOrigName;
  FLevelLoc[Level - 2] = ALocName;
}

bool TLogFile::BeginClose(int Level) {
  // Deeper levels are closed first so that their closing lines come before this level's. The
  // result is false for a level that was not open, which keeps stray closing lines out.
  if (FCurrentState > Level) CloseLevel(Level + 1);
  return FCurrentState == Level;
}

void TLogFile::LeftLevel(int Level) {
  FLevelOrig[Level - 2].clear();
  FLevelLoc[Level - 2].clear();
  // The parent becomes the innermost level; leaving a section (2) gives 1, the state in which the
  // footer may be written.
  FCurrentState = Level - 1;
}

// Goes through the virtual methods so that the concrete format writes its own closing lines.
void TLogFile::CloseLevel(int Level) {
  switch (Level) {
    case 2:
      CloseCurrentSection();
      break;
    case 3:
      CloseCurrentSubSection();
      break;
    case 4:
      CloseCurrentSubSubSection();
      break;
  }
}
