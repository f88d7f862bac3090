/*
 * Fans each log call out to a fixed list of target logs. The constructor picks the targets once;
 * after that, calls go through ForEach, which runs them on the targets in list order and swallows
 * what they throw. Calls that answer a bool use AnyTrue, which builds on ForEach and combines the
 * answers. The fork's own header and footer stay empty, since it has no text to add.
 */
#include "foundation/RunLogFork.h"

TLogFileFork::TLogFileFork(const std::vector<TLogFile*>& ALogFiles) : TLogFile(TDateTime::Now(), false, false, "") {
  // Null entries are dropped here, so ForEach can dereference without a check. Duplicates are
  // kept: a log given twice gets each call twice.
  for (TLogFile* L : ALogFiles)
    if (L && L->CurrentState() == 0) FLogFiles.push_back(L);
}

// Finish is called here because virtual calls made from the base destructor would no longer reach
// this class's overrides.
TLogFileFork::~TLogFileFork() { Finish(); }

template <class F>
void TLogFileFork::ForEach(F&& Call) {
  // An exception ends only the call on that one log; the caller is not told of it.
  for (TLogFile* L : FLogFiles) {
    try {
      Call(*L);
    } catch (...) {
    }
  }
}

template <class F>
bool TLogFileFork::AnyTrue(F&& Call) {
  bool Any = false;
  // The call stands left of ||, so it runs on each log even when Any is already true; the other
  // order would skip the remaining logs. A log that throws leaves Any as it was. With no logs the
  // answer is false.
  ForEach([&](TLogFile& L) { Any = Call(L) || Any; });
  return Any;
}

void TLogFileFork::SetResultCode(std::uint32_t Value) {
  // The base call runs outside ForEach, so an exception from it would reach the caller before any
  // target gets the code.
  TLogFile::SetResultCode(Value);
  ForEach([&](TLogFile& L) { L.SetResultCode(Value); });
}

bool TLogFileFork::OpenLogFile() {
  return AnyTrue([](TLogFile& L) { return L.OpenLogFile(); });
}
bool TLogFileFork::CloseLogFile() {
  return AnyTrue([](TLogFile& L) { return L.CloseLogFile(); });
}
bool TLogFileFork::WriteFooter() {
  return AnyTrue([](TLogFile& L) { return L.WriteFooter(); });
}

void TLogFileFork::GetHeader(std::vector<std::string>& SList, bool& WriteBOM) {
  SList.clear();
  WriteBOM = false;
}
void TLogFileFork::GetFooter(std::vector<std::string>& SList) { SList.clear(); }

void TLogFileFork::OpenSection(const std::string& O, const std::string& L) {
  ForEach([&](TLogFile& F) { F.OpenSection(O, L); });
}
void TLogFileFork::CloseCurrentSection() {
  ForEach([](TLogFile& F) { F.CloseCurrentSection(); });
}
void TLogFileFork::OpenSubSection(const std::string& O, const std::string& L) {
  ForEach([&](TLogFile& F) { F.OpenSubSection(O, L); });
}
void TLogFileFork::CloseCurrentSubSection() {
  ForEach([](TLogFile& F) { F.CloseCurrentSubSection(); });
}
void TLogFileFork::OpenSubSubSection(const std::string& O, const std::string& L) {
  ForEach([&](TLogFile& F) { F.OpenSubSubSection(O, L); });
}
void TLogFileFork::CloseCurrentSubSubSection() {
  ForEach([](TLogFile& F) { F.CloseCurrentSubSubSection(); });
}
void TLogFileFork::AddValue(const std::string& O, const std::string& L, const std::string& V) {
  ForEach([&](TLogFile& F) { F.AddValue(O, L, V); });
}
void TLogFileFork::AddString(const std::string& O, const std::string& L, const std::string& V) {
  ForEach([&](TLogFile& F) { F.AddString(O, L, V); });
}
void TLogFileFork::AddStrings(const std::string& O, const std::string& L, const std::vector<std::string>& S) {
  ForEach([&](TLogFile& F) { F.AddStrings(O, L, S); });
}
void TLogFileFork::AddStringsSimple(const std::vector<std::string>& S) {
  ForEach([&](TLogFile& F) { F.AddStringsSimple(S); });
}
void TLogFileFork::AddInteger(const std::string& O, const std::string& L, std::int64_t V) {
  ForEach([&](TLogFile& F) { F.AddInteger(O, L, V); });
}
void TLogFileFork::AddBoolean(const std::string& O, const std::string& L, bool V) {
  ForEach([&](TLogFile& F) { F.AddBoolean(O, L, V); });
}
void TLogFileFork::AddLocValue(const std::string& O, const std::string& L, const std::string& OV,
                               const std::string& LV) {
  ForEach([&](TLogFile& F) { F.AddLocValue(O, L, OV, LV); });
}
void TLogFileFork::AddLocString(const std::string& O, const std::string& L, const std::string& OV,
                                const std::string& LV) {
  ForEach([&](TLogFile& F) { F.AddLocString(O, L, OV, LV); });
}
void TLogFileFork::AddMessage(TLogMessageType T, TDateTime DT, const std::string& O, const std::string& L) {
  ForEach([&](TLogFile& F) { F.AddMessage(T, DT, O, L); });
}
void TLogFileFork::AddLineSeparator() {
  ForEach([](TLogFile& F) { F.AddLineSeparator(); });
}
