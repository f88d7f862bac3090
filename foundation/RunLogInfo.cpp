/*
 * Reads text run logs back and manages the list of those in one folder. ScanLog is the one parser:
 * it takes a file line by line through header, blocks, data and result and fills a TLogScan.
 * InitFromFile runs it without a display to fetch the header fields and the result; LoadLogData
 * runs it again with a TDisplay that collects lines for the viewer. Both catch what a scan raises.
 * The list builds its items through InitFromFile, keeps the valid ones, and must be sorted by ID
 * and date before it numbers or prunes them.
 */
#include "foundation/RunLogInfo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <system_error>

#include "foundation/Compare.h"
#include "foundation/DateStamp.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtils.h"
#include "foundation/FindFile.h"
#include "foundation/HashEscape.h"
#include "foundation/LnStreamReader.h"
#include "foundation/RunLog.h"
#include "foundation/RunLogStrings.h"
#include "foundation/TextUtils.h"

namespace {

// A longer line is left out and reading goes on: a damaged or foreign log must not make the
// reader hold it whole, nor hide the result after it. Our writer cuts its lines well below this.
constexpr int MaxLineBytes = 1 << 20;

// A result piece that would carry the text past a line's limit is left out: the list keeps
// every log's result, and a log full of result lines must not grow it with the file.
void AppendResult(std::string& Result, std::string_view Rest) {
  const std::string Piece = TrimText(Rest);
  // The 2 is the length of the separator and is counted for the first piece too. With 1048570
  // bytes held, a piece of 4 still fits exactly and one of 5 is dropped; a shorter piece that
  // comes later can still be taken.
  if (Result.size() + 2 + Piece.size() > static_cast<std::size_t>(MaxLineBytes)) return;
  AppendNonEmptyWithSep(Result, Piece, "; ");
}

// The text log writer puts words in angle brackets where a drive letter or user is missing. The
// empty test must come first, because front and back need at least one character.
bool IsPlaceholder(std::string_view S) { return S.empty() || (S.front() == '<' && S.back() == '>'); }

std::string DisplayDateTime(TDateTime DT) {
  TDateTimeParts P;
  // An undecodable value gives empty text, and the summary then leaves the row out.
  if (!DT.TryDecode(P)) return {};
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d", P.Year, P.Month, P.Day, P.Hour, P.Minute, P.Second);
  return Buf;
}

// Where the scan stands. A block title leads from Header to Blocks, "[DATA]" leads from either to
// Data, and after that Data and Result can alternate, as a log may hold several result sections.
enum class TPhase { Header, Blocks, Data, Result };
enum class TBlock { None, NetworkPaths, Task };

// Prefixes of the marker lines the text log writer adds after a result: L carries the localised
// text, O the original one. The scan collects only the L line; the O line is named here so that
// the viewer can hide it.
const std::string_view ResultPreferred = "**Result*L*";
const std::string_view ResultBase = "**Result*O*";

// What one pass over a text run log collects.
struct TLogScan {
  TDateTime DateTime;
  std::string Description, FileVersion, ProductVersion, UserName, ComputerName, AccessCredentials;
  bool ReachedData = false;
  // Preferred gathers text from the marker lines, Fallback from the plain result lines; Fallback
  // is used only when Preferred is empty.
  std::string Preferred, Fallback;
};

// Which limit ended a display scan; it decides the closing note.
enum class TCut { None, Bytes, Lines };

// The viewer's lines while a scan collects them, with the header's blocks until the summary
// takes them.
struct TDisplay {
  explicit TDisplay(TTextLines& ALines) : Lines(ALines), Start(ALines.size()) {}
  TTextLines& Lines;
  // Number of lines the caller's list already held, so that Full counts only what this log adds.
  std::size_t Start;
  TTextLines NetPaths, Tasks;
  // Tells a cut whether the summary is already out, so that it is written once.
  bool Summarised = false;
  TCut Cut = TCut::None;

  // Pending block lines count as well, since the summary will move them into Lines. An endless
  // block in the header is thus stopped before "[DATA]" is ever seen.
  bool Full() const { return Lines.size() - Start + NetPaths.size() + Tasks.size() >= TLogInfo::kMaxDisplayLines; }
};

// The file's first bytes only: the reader stops at the limit as at the end of the data.
class TLimitedRead final : public TStream {
 public:
  TLimitedRead(TStream& AFile, std::int64_t ALimit) : FFile(AFile), FLeft(ALimit) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // With 10 bytes left and 4096 asked for, 10 are requested; once FLeft is 0 the request is for
    // 0 bytes, which looks like the end of the file.
    const int64_t N = FFile.Read(Buffer, std::min(Count, FLeft));
    FLeft -= N;
    return N;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError(); }
  // The limit is on bytes handed out, not on the position: seeking leaves FLeft unchanged.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FFile.Seek(Offset, Origin); }
  void SetSize(int64_t) override { throw EWriteError(); }

 private:
  TStream& FFile;
  int64_t FLeft;
};

void AppendSummary(const TLogScan& S, TDisplay& D) {
  TTextLines& SList = D.Lines;
  const std::size_t Start = SList.size();
  auto Line = [&](TRunLogString Label, const std::string& Value) {
    if (!Value.empty()) SList.push_back(RunLogResStr(Label) + " " + Value);
  };
  // Adds a blank line only when the summary already has a line, so it never starts with one.
  auto Gap = [&] {
    if (SList.size() > Start) SList.push_back({});
  };
  if (!S.DateTime.IsZero()) Line(rlsDateTime, DisplayDateTime(S.DateTime));
  Line(rlsProductVersion, S.ProductVersion);
  Line(rlsExeFileVersion, S.FileVersion);
  Line(rlsUserName, S.UserName);
  Line(rlsComputerName, S.ComputerName);
  Line(rlsAccessCredentials, S.AccessCredentials);
  if (!D.NetPaths.empty()) {
    Gap();
    SList.push_back(RunLogResStr(rlsNetworkPaths));
    SList.append(D.NetPaths);
    // Emptied once copied, otherwise Full would count these lines twice.
    D.NetPaths = {};
  }
  if (!D.Tasks.empty()) {
    Gap();
    SList.push_back(RunLogResStr(rlsQLanternTask));
    SList.append(D.Tasks);
    D.Tasks = {};
  }
  if (!S.Description.empty()) {
    Gap();
    SList.push_back(RunLogResStr(rlsDescription));
    SList.push_back(S.Description);
  }
  // Parts the summary from the body; an empty summary adds nothing.
  if (SList.size() > Start) SList.push_back({});
  D.Summarised = true;
}

std::string NetPathLine(const std::array<std::string, 3>& P) {
  // Local name, remote path and user, joined by tabs. Placeholders found in the file give way to
  // the viewer's own words, so they appear in its language.
  return (IsPlaceholder(P[0]) ? RunLogResStr(rlsNotMapped) : P[0]) + "\t" + P[1] + "\t" +
         (IsPlaceholder(P[2]) ? RunLogResStr(rlsUnknownUser) : P[2]);
}

// The viewer's last line for a log cut at one of its limits.
std::string CutBytesNote() {
  // The shift turns bytes into MiB: 16 << 20 becomes 16.
  const std::string MiB = std::to_string(TLogInfo::kMaxDisplayBytes >> 20) + " MiB";
  return "The run log is larger than " + MiB + ": only its first " + MiB + " are shown.";
}

std::string CutLinesNote() {
  const std::string Lines = std::to_string(TLogInfo::kMaxDisplayLines);
  return "The run log has more than " + Lines + " lines: only its first " + Lines + " are shown.";
}

// Reads the file; true when it was read to its end, or with Display to where it was cut.
// Raises on read errors.
bool ScanLog(const std::string& FileName, TLogScan& Scan, TDisplay* Display,
             const std::function<void(TLogScan&)>& OnData) {
  TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
  // Taken once at opening; the byte limit and the final test for a complete read are both measured
  // against it.
  const std::int64_t FileSize = File.Size();
  // Without a display the whole file is read, because results can stand anywhere in the body.
  // INT64_MAX also makes Larger false then, so the code under Larger never uses a null Display.
  const std::int64_t Limit = Display ? TLogInfo::kMaxDisplayBytes : INT64_MAX;
  // Beyond the limit the reader's end of the data is the cut, wherever it falls.
  const bool Larger = FileSize > Limit;
  TLimitedRead Data(File, Limit);
  TLnStreamReaderEx In(Data, teUTF8);
  // The summary and the rest of what will be read, so that the text is never moved.
  const auto Summarise = [&] {
    // Bytes still to be read up to the limit: a 20 MiB file with 1 MiB read leaves 15 MiB. The max
    // keeps the value from going negative before the cast to an unsigned type.
    const std::int64_t Rest = std::max<std::int64_t>(0, std::min(FileSize, Limit) - In.GetCurrByteStreamPosition());
    Display->Lines.reserve(Display->Lines.TextBytes() + Display->NetPaths.TextBytes() + Display->Tasks.TextBytes() +
                           Scan.Description.size() + 4096 + static_cast<std::size_t>(Rest));
    AppendSummary(Scan, *Display);
  };
  std::string Raw;
  const std::string& Signature = GetRunLogSignature();
  // The first line must be the signature. It is read with a small cap, so a foreign file is turned
  // down before much of it is held in memory.
  if (!In.ReadLnStrMaxBytes(static_cast<int>(3 * Signature.size()), Raw) || !SameTextAscii(Raw, Signature)) return false;
  TPhase Phase = TPhase::Header;
  TBlock Block = TBlock::None;
  uint16_t Eol = 0;
  int Bytes = 0;
  for (;;) {
    // Tested before each read, in the header as well as the body, so no further line is taken once
    // the display is full.
    if (Display && Display->Full()) {
      Display->Cut = TCut::Lines;
      break;
    }
    if (!In.ReadLnStrEx(MaxLineBytes, 0, true, Eol, Bytes, Raw)) {
      // A failed read is either an overlong line, which is skipped, or the end of the data. For a
      // Larger file that end is the limit and not the file's own end.
      if (In.SkipLongLine()) continue;
      if (Larger) Display->Cut = TCut::Bytes;
      break;
    }
    // Eol is 0 when the line ended without a line break. In a file read whole that is just an
    // unfinished last line, which is kept; here it would be shown only in part, so it is left out.
    if (Larger && Eol == 0) {  // the line goes on beyond the limit
      Display->Cut = TCut::Bytes;
      break;
    }
    std::string Line = TrimText(Raw);
    if (Phase == TPhase::Data || Phase == TPhase::Result) {
      // The viewer gets the raw line with its indentation; the trimmed copy serves only to spot
      // the marker lines. The continue skips the result parsing, so with a display Phase stays at
      // Data and the result texts stay empty.
      if (Display) {
        if (!TextStartsWith(ResultPreferred, Line) && !TextStartsWith(ResultBase, Line)) Display->Lines.push_back(Raw);
        continue;
      }
    }
    if (Line.empty()) continue;
    switch (Phase) {
      case TPhase::Header:
      case TPhase::Blocks:
        if (SameTextAscii(Line, "[DATA]")) {
          Phase = TPhase::Data;
          Scan.ReachedData = true;
          if (OnData) OnData(Scan);
          // Has to come before the first body line; the header fields no longer change from here
          // on.
          if (Display) Summarise();
        } else if (SameTextAscii(Line, "[NETWORKPATHS]")) {
          Phase = TPhase::Blocks, Block = TBlock::NetworkPaths;
        } else if (SameTextAscii(Line, "[QLANTERNTASK]")) {
          Phase = TPhase::Blocks, Block = TBlock::Task;
        } else if (Phase == TPhase::Blocks) {
          // Block lines matter only to the viewer. The break leaves the switch, not the reading
          // loop.
          if (!Display) break;
          if (Block == TBlock::Task) {
            Display->Tasks.push_back(Line);
          } else {
            std::array<std::string, 3> Items;
            if (EscapedListToArray(0, Items, Line) >= 3) Display->NetPaths.push_back(NetPathLine(Items));
          }
        } else {
          std::array<std::string, 3> Items;
          // A header line needs a key and a value; shorter ones are passed over. Unknown keys have
          // no effect, and a repeated key overwrites the earlier value.
          if (EscapedListToArray(0, Items, Line) < 2) break;
          std::string Key = UpperCaseAscii(TrimText(Items[0]));
          if (Key == "DATETIME") {
            TDateTime DT;
            // An unreadable stamp resets the date to zero, which makes InitFromFile treat the log
            // as invalid.
            Scan.DateTime = TryStampStrToDateTime(TrimText(Items[1]), DT) ? DT : TDateTime();
          } else if (Key == "DESCRIPTION") {
            Scan.Description = Items[1];
          } else if (Key == "FILEVERSION") {
            Scan.FileVersion = Items[1];
          } else if (Key == "PRODUCTVERSION") {
            Scan.ProductVersion = Items[1];
          } else if (Key == "USERNAME") {
            Scan.UserName = Items[1];
          } else if (Key == "COMPUTERNAME") {
            Scan.ComputerName = Items[1];
          } else if (Key == "ACCESSCREDENTIALS") {
            Scan.AccessCredentials = Items[1];
          }
        }
        break;
      case TPhase::Result:
        // A line in square brackets ends the result section. It then falls through to the Data
        // case, because it may itself be the title of another result section.
        if (Line.front() == '[' && Line.back() == ']') {
          Phase = TPhase::Data;
        } else if (TextStartsWith("Result:", Line)) {
          AppendResult(Scan.Fallback, std::string_view(Line).substr(7));
          break;
        } else if (TextStartsWith("V\xC3\xBDsledok:", Line)) {
          // The word has 8 letters, but one takes two bytes in UTF-8, so with the colon the prefix
          // is 10 bytes long. The 7 above is the length of "Result:".
          AppendResult(Scan.Fallback, std::string_view(Line).substr(10));
          break;
        } else if (StrStartsWith(ResultPreferred, Line, true)) {
          AppendResult(Scan.Preferred, std::string_view(Line).substr(ResultPreferred.size()));
          break;
        } else {
          break;
        }
        [[fallthrough]];
      case TPhase::Data:
        // Plain result lines count only below a result title, since body text could look the same;
        // the marker line counts anywhere in the body.
        if (SameTextAscii(Line, "[Result]") || SameTextAscii(Line, "[V\xC3\xBDsledok]"))
          Phase = TPhase::Result;
        else if (StrStartsWith(ResultPreferred, Line, true))
          AppendResult(Scan.Preferred, std::string_view(Line).substr(ResultPreferred.size()));
        break;
    }
  }
  if (Display && Display->Cut != TCut::None) {
    // A cut inside the header comes before "[DATA]", so the summary is written now from what was
    // collected so far.
    if (!Display->Summarised) Summarise();
    Display->Lines.push_back(Display->Cut == TCut::Bytes ? CutBytesNote() : CutLinesNote());
    return true;
  }
  return In.GetCurrByteStreamPosition() >= FileSize;
}

}  // namespace

void TLogInfo::InitFromFile(const std::string& AFileName) {
  // Everything is reset first, so each early return leaves an empty, invalid item.
  DataValid = false;
  RecNo = ID = 0;
  DateTime = TDateTime();
  Size = 0;
  FileName.clear();
  Description.clear();
  FileVersion.clear();
  ProductVersion.clear();
  UserName.clear();
  ComputerName.clear();
  AccessCredentials.clear();
  LogResult.clear();
  if (AFileName.empty()) return;
  Size = GetFileSize64(AFileName);
  // A negative size means the file could not be measured. It is stored as 0, so it cannot lower
  // the sum used for pruning.
  if (Size < 0) {
    Size = 0;
    return;
  }
  ID = RunLogIDFromName(AFileName);
  TLogScan Scan;
  try {
    // The fields are copied at "[DATA]" and not after the scan: a log that never gets there stays
    // invalid, while one that fails later keeps its header. That is why the return value is not
    // needed.
    ScanLog(AFileName, Scan, nullptr, [&](TLogScan& S) {
      DateTime = S.DateTime;
      Description = S.Description;
      FileVersion = S.FileVersion;
      ProductVersion = S.ProductVersion;
      UserName = S.UserName;
      ComputerName = S.ComputerName;
      AccessCredentials = S.AccessCredentials;
      DataValid = !DateTime.IsZero();
      if (DataValid) FileName = AFileName;
    });
  } catch (...) {
    // After a read error past "[DATA]" the log stays valid and listed, but adds nothing to the
    // pruning sum.
    Size = 0;
  }
  // Also runs after a failed scan, so pieces found before the error are kept.
  LogResult = !Scan.Preferred.empty() ? Scan.Preferred : Scan.Fallback;
}

bool TLogInfo::LoadLogData(TTextLines& SList) const {
  if (!DataValid || FileName.empty()) return false;
  try {
    TLogScan Scan;
    TDisplay Display(SList);
    // Reading to the end is not enough: a file that ends inside its header has neither reached the
    // data nor been cut, and gives false.
    return ScanLog(FileName, Scan, &Display, nullptr) && (Scan.ReachedData || Display.Cut != TCut::None);
  } catch (...) {
    // Lines appended before the error stay in SList.
    return false;
  }
}

bool TLogInfo::DeleteLogFile() {
  if (!DataValid) return true;
  // On failure the log stays valid, so the deletion can be tried again.
  if (!DeleteFileForce(FileName)) return false;
  DataValid = false;
  return true;
}

TLogInfoList::TLogInfoList(std::string ALogFolder, std::string AFileMask)
    : FLogFolder(std::move(ALogFolder)), FFileMask(std::move(AFileMask)) {
  Refresh();
}

TLogInfo* TLogInfoList::GetItem(int Index) const {
  // The list keeps ownership; the pointer ends with its item, for instance at Refresh.
  return Index >= 0 && Index < Count() ? FList[static_cast<std::size_t>(Index)].get() : nullptr;
}

std::unique_ptr<TLogInfo> TLogInfoList::SetItem(int Index, std::unique_ptr<TLogInfo> Value) {
  if (Index < 0 || Index >= Count()) return Value;
  std::swap(FList[static_cast<std::size_t>(Index)], Value);
  return Value;
}

void TLogInfoList::DeleteAndFree(int Index) {
  if (Index >= 0 && Index < Count()) FList.erase(FList.begin() + Index);
}

void TLogInfoList::Refresh() {
  // Destroys the items and reads them anew, so pointers from GetItem are dead afterwards.
  Clear();
  // Trailing slashes go, so "/logs//" becomes "/logs" before names are joined to it.
  std::string Dir = FLogFolder;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  for (const auto& Name : ListRunLogFiles(Dir, FFileMask)) {
    auto Info = std::make_unique<TLogInfo>(Dir + "/" + Name);
    if (Info->DataValid) FList.push_back(std::move(Info));
  }
  SortByIDAndDateTime(-1);
  // Relies on the sort just above: of three logs, the newest at index 0 gets 3 and the last gets
  // 1. Later sorts move the items but leave these numbers.
  for (int i = 0; i < Count(); ++i) FList[static_cast<std::size_t>(i)]->RecNo = Count() - i;
}

template <class Cmp>
void TLogInfoList::SortBy(Cmp Compare, int SortDirection) {
  // Stable, so equal items keep their previous order. The direction is passed to Compare because
  // some orders turn only part of their keys.
  std::stable_sort(FList.begin(), FList.end(),
                   [&](const std::unique_ptr<TLogInfo>& A, const std::unique_ptr<TLogInfo>& B) {
                     return Compare(*A, *B, SortDirection) < 0;
                   });
}

namespace {

// Compares bytes, not by language rules. The result is reduced to -1, 0 or 1, so multiplying it by
// the direction cannot overflow.
int CompareText(const std::string& A, const std::string& B) {
  int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

void TLogInfoList::SortByRecNo(int Dir) {
  SortBy([](const TLogInfo& A, const TLogInfo& B, int D) { return CompareInt(A.RecNo, B.RecNo) * D; }, Dir);
}

void TLogInfoList::SortByIDAndDateTime(int Dir) {
  SortBy(
      [](const TLogInfo& A, const TLogInfo& B, int D) {
        int c = CompareInt(A.ID, B.ID);
        if (c == 0) c = CompareDateTimeMs(A.DateTime, B.DateTime);
        return c * D;
      },
      Dir);
}

void TLogInfoList::SortByDateTime(int Dir) {
  SortBy([](const TLogInfo& A, const TLogInfo& B, int D) { return CompareDateTimeMs(A.DateTime, B.DateTime) * D; },
         Dir);
}

void TLogInfoList::SortByDescription(int Dir) {
  SortBy(
      [](const TLogInfo& A, const TLogInfo& B, int D) {
        int c = CompareText(A.Description, B.Description) * D;
        // Operands are swapped and D is left out, so this tie-break does not turn with the
        // direction.
        return c != 0 ? c : CompareDateTimeMs(B.DateTime, A.DateTime);
      },
      Dir);
}

void TLogInfoList::SortByLogResult(int Dir) {
  SortBy(
      [](const TLogInfo& A, const TLogInfo& B, int D) {
        int c = CompareText(A.LogResult, B.LogResult) * D;
        if (c == 0) c = CompareText(A.Description, B.Description) * D;
        return c != 0 ? c : CompareDateTimeMs(B.DateTime, A.DateTime);
      },
      Dir);
}

bool TLogInfoList::GetMaxDateTime(TDateTime& MaxDateTime) const {
  MaxDateTime = TDateTime();
  bool Found = false;
  for (const auto& L : FList) {
    // An item can have become invalid since it was listed, through DeleteLogFile.
    if (!L->DataValid) continue;
    if (!Found || L->DateTime > MaxDateTime) MaxDateTime = L->DateTime;
    Found = true;
  }
  return Found;
}

bool TLogInfoList::RemoveLogsFromLogsBySize(int AMaxSizeMB) {
  // The oldest-first order is needed twice: sizes are summed from the back, starting with the
  // newest, and files are deleted from the front up to Cut.
  SortByIDAndDateTime(1);
  // Widened before multiplying: 2048 times 1048576 is 2147483648, one more than a 32-bit int
  // holds.
  const std::int64_t Limit = static_cast<std::int64_t>(AMaxSizeMB) * 1048576;
  std::int64_t Sum = 0;
  int Cut = -1;  // this item and every older one go
  for (int i = Count() - 1; i >= 0; --i) {
    std::int64_t Size = FList[static_cast<std::size_t>(i)]->Size;
    // The newest log, at the last index, is exempt. With a limit of 10 MiB and sizes 3, 4, 5, 2
    // from oldest to newest, 2 + 5 fits but 4 more makes 11, so Cut is 1 and the two oldest go.
    if (i != Count() - 1 && Sum + Size > Limit) {
      Cut = i;
      break;
    }
    Sum += Size;
  }
  bool Deleted = false;
  for (int i = 0; i <= Cut; ++i) {
    TLogInfo& L = *FList[static_cast<std::size_t>(i)];
    // DeleteLogFile answers true for an invalid log without deleting anything, so DataValid is
    // tested first.
    if (L.DataValid && L.DeleteLogFile()) Deleted = true;
  }
  if (Deleted) Refresh();
  return Deleted;
}
