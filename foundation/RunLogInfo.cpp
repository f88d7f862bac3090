#include "foundation/RunLogInfo.h"

#include <algorithm>
#include <array>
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

void AppendResult(std::string& Result, std::string_view Rest) { AppendNonEmptyWithSep(Result, TrimText(Rest), "; "); }

bool IsPlaceholder(std::string_view S) { return S.empty() || (S.front() == '<' && S.back() == '>'); }

std::string DisplayDateTime(TDateTime DT) {
  TDateTimeParts P;
  if (!DT.TryDecode(P)) return {};
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d", P.Year, P.Month, P.Day, P.Hour, P.Minute, P.Second);
  return Buf;
}

enum class TPhase { Header, Blocks, Data, Result };
enum class TBlock { None, NetworkPaths, Task };

const std::string_view ResultPreferred = "**Result*L*";
const std::string_view ResultBase = "**Result*O*";

// What one pass over a text run log collects. With Display set, also the viewer's lines.
struct TLogScan {
  TDateTime DateTime;
  std::string Description, FileVersion, ProductVersion, UserName, ComputerName, AccessCredentials;
  bool ReachedData = false;
  std::string Preferred, Fallback;
  std::vector<std::array<std::string, 3>> NetPaths;
  std::vector<std::string> TaskLines;
};

// Reads the file; true when it was read to its end. Raises on read errors.
bool ScanLog(const std::string& FileName, TLogScan& Scan, std::vector<std::string>* Display,
             const std::function<void(TLogScan&)>& OnData) {
  TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
  TLnStreamReaderEx In(File, teUTF8);
  std::string Raw;
  const std::string& Signature = GetRunLogSignature();
  if (!In.ReadLnStrMaxBytes(static_cast<int>(3 * Signature.size()), Raw) || !SameTextAscii(Raw, Signature)) return false;
  TPhase Phase = TPhase::Header;
  TBlock Block = TBlock::None;
  uint16_t Eol = 0;
  int Bytes = 0;
  for (;;) {
    if (!In.ReadLnStrEx(MaxLineBytes, 0, true, Eol, Bytes, Raw)) {
      if (In.SkipLongLine()) continue;
      break;
    }
    std::string Line = TrimText(Raw);
    if (Phase == TPhase::Data || Phase == TPhase::Result) {
      if (Display) {
        if (!TextStartsWith(ResultPreferred, Line) && !TextStartsWith(ResultBase, Line)) Display->push_back(Raw);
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
        } else if (SameTextAscii(Line, "[NETWORKPATHS]")) {
          Phase = TPhase::Blocks, Block = TBlock::NetworkPaths;
        } else if (SameTextAscii(Line, "[QLANTERNTASK]")) {
          Phase = TPhase::Blocks, Block = TBlock::Task;
        } else if (Phase == TPhase::Blocks) {
          if (!Display) break;
          if (Block == TBlock::Task) {
            Scan.TaskLines.push_back(Line);
          } else {
            std::array<std::string, 3> Items;
            if (EscapedListToArray(0, Items, Line) >= 3) Scan.NetPaths.push_back(Items);
          }
        } else {
          std::array<std::string, 3> Items;
          if (EscapedListToArray(0, Items, Line) < 2) break;
          std::string Key = UpperCaseAscii(TrimText(Items[0]));
          if (Key == "DATETIME") {
            TDateTime DT;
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
        if (Line.front() == '[' && Line.back() == ']') {
          Phase = TPhase::Data;
        } else if (TextStartsWith("Result:", Line)) {
          AppendResult(Scan.Fallback, std::string_view(Line).substr(7));
          break;
        } else if (TextStartsWith("V\xC3\xBDsledok:", Line)) {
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
        if (SameTextAscii(Line, "[Result]") || SameTextAscii(Line, "[V\xC3\xBDsledok]"))
          Phase = TPhase::Result;
        else if (StrStartsWith(ResultPreferred, Line, true))
          AppendResult(Scan.Preferred, std::string_view(Line).substr(ResultPreferred.size()));
        break;
    }
  }
  return In.GetCurrByteStreamPosition() >= File.Size();
}

}  // namespace

void TLogInfo::InitFromFile(const std::string& AFileName) {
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
  if (Size < 0) {
    Size = 0;
    return;
  }
  ID = RunLogIDFromName(AFileName);
  TLogScan Scan;
  try {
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
    Size = 0;
  }
  LogResult = !Scan.Preferred.empty() ? Scan.Preferred : Scan.Fallback;
}

bool TLogInfo::LoadLogData(std::vector<std::string>& SList) const {
  if (!DataValid || FileName.empty()) return false;
  try {
    TLogScan Scan;
    return ScanLog(FileName, Scan, &SList,
                   [&](TLogScan& S) {
                     std::size_t Start = SList.size();
                     auto Line = [&](TRunLogString Label, const std::string& Value) {
                       if (!Value.empty()) SList.push_back(RunLogResStr(Label) + " " + Value);
                     };
                     auto Gap = [&] {
                       if (SList.size() > Start) SList.emplace_back();
                     };
                     if (!S.DateTime.IsZero()) Line(rlsDateTime, DisplayDateTime(S.DateTime));
                     Line(rlsProductVersion, S.ProductVersion);
                     Line(rlsExeFileVersion, S.FileVersion);
                     Line(rlsUserName, S.UserName);
                     Line(rlsComputerName, S.ComputerName);
                     Line(rlsAccessCredentials, S.AccessCredentials);
                     if (!S.NetPaths.empty()) {
                       Gap();
                       SList.push_back(RunLogResStr(rlsNetworkPaths));
                       for (const auto& P : S.NetPaths)
                         SList.push_back((IsPlaceholder(P[0]) ? RunLogResStr(rlsNotMapped) : P[0]) + "\t" + P[1] +
                                         "\t" + (IsPlaceholder(P[2]) ? RunLogResStr(rlsUnknownUser) : P[2]));
                     }
                     if (!S.TaskLines.empty()) {
                       Gap();
                       SList.push_back(RunLogResStr(rlsQLanternTask));
                       SList.insert(SList.end(), S.TaskLines.begin(), S.TaskLines.end());
                     }
                     if (!S.Description.empty()) {
                       Gap();
                       SList.push_back(RunLogResStr(rlsDescription));
                       SList.push_back(S.Description);
                     }
                     if (SList.size() > Start) SList.emplace_back();
                   }) &&
           Scan.ReachedData;
  } catch (...) {
    return false;
  }
}

bool TLogInfo::DeleteLogFile() {
  if (!DataValid) return true;
  if (!DeleteFileForce(FileName)) return false;
  DataValid = false;
  return true;
}

TLogInfoList::TLogInfoList(std::string ALogFolder, std::string AFileMask)
    : FLogFolder(std::move(ALogFolder)), FFileMask(std::move(AFileMask)) {
  Refresh();
}

TLogInfo* TLogInfoList::GetItem(int Index) const {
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
  Clear();
  std::string Dir = FLogFolder;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  for (const auto& Name : ListRunLogFiles(Dir, FFileMask)) {
    auto Info = std::make_unique<TLogInfo>(Dir + "/" + Name);
    if (Info->DataValid) FList.push_back(std::move(Info));
  }
  SortByIDAndDateTime(-1);
  for (int i = 0; i < Count(); ++i) FList[static_cast<std::size_t>(i)]->RecNo = Count() - i;
}

template <class Cmp>
void TLogInfoList::SortBy(Cmp Compare, int SortDirection) {
  std::stable_sort(FList.begin(), FList.end(),
                   [&](const std::unique_ptr<TLogInfo>& A, const std::unique_ptr<TLogInfo>& B) {
                     return Compare(*A, *B, SortDirection) < 0;
                   });
}

namespace {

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
    if (!L->DataValid) continue;
    if (!Found || L->DateTime > MaxDateTime) MaxDateTime = L->DateTime;
    Found = true;
  }
  return Found;
}

bool TLogInfoList::RemoveLogsFromLogsBySize(int AMaxSizeMB) {
  SortByIDAndDateTime(1);
  const std::int64_t Limit = static_cast<std::int64_t>(AMaxSizeMB) * 1048576;
  std::int64_t Sum = 0;
  int Cut = -1;  // this item and every older one go
  for (int i = Count() - 1; i >= 0; --i) {
    std::int64_t Size = FList[static_cast<std::size_t>(i)]->Size;
    if (i != Count() - 1 && Sum + Size > Limit) {
      Cut = i;
      break;
    }
    Sum += Size;
  }
  bool Deleted = false;
  for (int i = 0; i <= Cut; ++i) {
    TLogInfo& L = *FList[static_cast<std::size_t>(i)];
    if (L.DataValid && L.DeleteLogFile()) Deleted = true;
  }
  if (Deleted) Refresh();
  return Deleted;
}
