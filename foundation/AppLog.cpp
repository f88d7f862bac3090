/*
 * Stores each message as one text line and takes it apart again on request. LogMsg filters by kind
 * and adds the source, AddMsg builds the line and appends it under the lock, and the getters cut
 * out kind, time or text by position. FChanged links producer and reader: the first line after a
 * drain sets it and triggers the callback, and Flush or ClearMessages resets it. The VIX variant
 * puts a filter for repeated warnings in front of the same path.
 */
#include "foundation/AppLog.h"

#include <iterator>
#include <utility>

#include "foundation/DateStamp.h"
#include "foundation/TextUtils.h"

namespace {

char KindLetter(TAppLogMsgType kind) {
  // The kind's number is the position in this string, so the letters must keep the order of the
  // enum: almtError is 3 and gives 'E'. GetType maps them back.
  static constexpr char kLetters[] = "?IWEDT";
  return kind <= almtTrace ? kLetters[kind] : '?';
}

}  // namespace

TAppLogList::TAppLogList(TAppLogNotify ANotify, bool ADoLogMsgSrc, TAppLogMsgTypes ADontLogMsgType)
    : FNotify(std::move(ANotify)), DoLogMsgSrc(ADoLogMsgSrc), DontLogMsgType(ADontLogMsgType) {}

void TAppLogList::LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) {
  if (DontLogMsgType.Contains(AMsgType)) return;
  const TDateTime now = TDateTime::Now();
  if (DoLogMsgSrc)
    AddMsg(AMsgType, now, "[" + ASrc + "] : " + AMsg);
  else
    AddMsg(AMsgType, now, AMsg);
}

int TAppLogList::AddMsg(TAppLogMsgType AMsgType, const TDateTime& ADateTime, const std::string& AMsg) {
  // The line is built before the lock is taken, so other threads do not wait for the formatting.
  std::string line;
  line.reserve(AMsg.size() + 25);
  line += KindLetter(AMsgType);
  line += DateTimeToStampStr(ADateTime);
  line += '*';
  line += AMsg;

  std::lock_guard<std::recursive_mutex> guard(FLock);
  SList.push_back(std::move(line));
  if (!FChanged) {
    // Set before the callback runs, so a notification that throws is not repeated for each further
    // line.
    FChanged = true;
    if (FNotify) {
      try {
        FNotify();
      } catch (...) {
        // A failed notification is not the producer's problem; the next drain still sees the lines.
      }
    }
  }
  // The index holds only until the list is next emptied; a caller that needs it longer must hold
  // the lock around the call.
  return static_cast<int>(SList.size()) - 1;
}

int TAppLogList::Count() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return static_cast<int>(SList.size());
}

bool TAppLogList::GetType(int AIndex, TAppLogMsgType& AType) const {
  AType = almtUnknown;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (AIndex < 0 || AIndex >= static_cast<int>(SList.size()) || SList[AIndex].empty()) return false;
  // A line with any other first letter, such as '?', still returns true, with almtUnknown.
  switch (UpperAscii(SList[AIndex][0])) {
    case 'I': AType = almtInfo; break;
    case 'W': AType = almtWarning; break;
    case 'E': AType = almtError; break;
    case 'D': AType = almtDebug; break;
    case 'T': AType = almtTrace; break;
    default: break;
  }
  return true;
}

bool TAppLogList::GetDateTime(int AIndex, TDateTime& ADateTime) const {
  ADateTime = TDateTime();
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (AIndex < 0 || AIndex >= static_cast<int>(SList.size())) return false;
  const std::string& line = SList[AIndex];
  if (line.size() < 2) return false;
  // The search starts behind the kind letter. In "I123*Done" the star is at 4, so the stamp is the
  // 3 characters from 1. Without a star the whole rest is tried as the stamp.
  const size_t star = line.find('*', 1);
  const std::string stamp = line.substr(1, star == std::string::npos ? std::string::npos : star - 1);
  TDateTime parsed;
  if (!stamp.empty() && TryStampStrToDateTime(stamp, parsed)) ADateTime = parsed;
  return true;
}

bool TAppLogList::GetMessage(int AIndex, std::string& AMessage) const {
  AMessage.clear();
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (AIndex < 0 || AIndex >= static_cast<int>(SList.size())) return false;
  const std::string& line = SList[AIndex];
  if (line.size() < 2) return false;
  // The first star ends the stamp, so later ones stay part of the message. An empty message
  // returns true with an empty text.
  const size_t star = line.find('*', 1);
  if (star == std::string::npos) return false;
  AMessage = line.substr(star + 1);
  return true;
}

void TAppLogList::ClearMessages() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  SList.clear();
  // Reset under the same lock as the clearing, so the next line added notifies again.
  FChanged = false;
}

void TAppLogList::Clear() { ClearMessages(); }

void TAppLogList::Flush(std::vector<std::string>& DstStrings) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (!SList.empty()) {
    DstStrings.insert(DstStrings.end(), std::make_move_iterator(SList.begin()),
                      std::make_move_iterator(SList.end()));
    // Moving leaves the strings in place with unspecified content, so they have to be removed.
    SList.clear();
  }
  FChanged = false;
}

bool TAppLogList::Changed() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FChanged;
}

void TAppLogListVIX::LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) {
  if (AMsgType == almtWarning && SameTextAscii(ASrc, "VixDiskLib")) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The key ignores ASCII case, so "Disk slow" and "DISK SLOW" count as one warning. It is
    // remembered even if the base class then drops the message because of its kind.
    if (!AlreadyLoggedVIXWarnings.insert(UpperCaseAscii("W*" + AMsg)).second) return;
  }
  TAppLogList::LogMsg(AMsgType, ASrc, AMsg);
}

void TAppLogListVIX::Clear() {
  // Held across both steps, so no warning can be recorded between them; the base call locks again,
  // which the recursive mutex allows.
  std::lock_guard<std::recursive_mutex> guard(FLock);
  AlreadyLoggedVIXWarnings.clear();
  TAppLogList::Clear();
}
