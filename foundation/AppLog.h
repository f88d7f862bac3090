#pragma once
// The application log: the one in-memory message sink every long operation writes into, from
// any thread. The owner (the main window) is told through a callback that lines are waiting and
// drains them on its own thread, so no worker touches a control or a run-log file.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/DateTime.h"

// Kind of an application-log message (one byte). Not the run log's message types: the numbers
// of warning and error differ there.
enum TAppLogMsgType : uint8_t {
  almtUnknown = 0,
  almtInfo = 1,
  almtWarning = 2,
  almtError = 3,
  almtDebug = 4,
  almtTrace = 5,
};

// A set of kinds, bit n standing for kind n.
class TAppLogMsgTypes {
 public:
  constexpr TAppLogMsgTypes() = default;
  constexpr TAppLogMsgTypes(std::initializer_list<TAppLogMsgType> kinds) {
    for (TAppLogMsgType k : kinds)
      if (k < 8) FBits = static_cast<uint8_t>(FBits | (1u << k));
  }
  constexpr bool Contains(TAppLogMsgType kind) const { return kind < 8 && ((FBits >> kind) & 1u); }
  constexpr uint8_t Bits() const { return FBits; }

 private:
  uint8_t FBits = 0;
};

// What every producer is given.
class TAppLog {
 public:
  virtual ~TAppLog() = default;
  // Logs one message of a kind from a named source ("BackupThread", "VixDiskLib"); any thread.
  virtual void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) = 0;
};

// Called once when the first line arrives after the list was emptied. It runs on the producer's
// thread while the list's lock is held: it must not block and must not call back into the log
// (the main window posts an event from it). An exception it throws is ignored.
using TAppLogNotify = std::function<void()>;

// Thread-safe list of stored lines: kind letter, date-time stamp, "*", text. Every member takes
// the one re-entrant lock, so a reader may hold it (Lock/UnLock) across Count, the getters and
// ClearMessages to drain several lines as one step.
class TAppLogList : public TAppLog {
 public:
  // An empty ANotify stores lines without notifying anyone.
  TAppLogList(TAppLogNotify ANotify, bool ADoLogMsgSrc, TAppLogMsgTypes ADontLogMsgType);
  TAppLogList(const TAppLogList&) = delete;
  TAppLogList& operator=(const TAppLogList&) = delete;

  // Drops kinds of DontLogMsgType; prefixes "[source] : " when DoLogMsgSrc.
  void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) override;
  // Appends one line and returns its index; notifies when the list was quiet.
  int AddMsg(TAppLogMsgType AMsgType, const TDateTime& ADateTime, const std::string& AMsg);

  int Count() const;
  // Getters answer false for an index outside 0..Count-1 and never throw for it.
  bool GetType(int AIndex, TAppLogMsgType& AType) const;
  // True also when the stamp does not parse; ADateTime then stays 0.
  bool GetDateTime(int AIndex, TDateTime& ADateTime) const;
  bool GetMessage(int AIndex, std::string& AMessage) const;

  void ClearMessages();
  virtual void Clear();
  // Moves every line to the end of DstStrings and empties the list.
  void Flush(std::vector<std::string>& DstStrings);
  // True once a line was added since the list was last emptied.
  bool Changed() const;

  void Lock() const { FLock.lock(); }
  void UnLock() const { FLock.unlock(); }

 protected:
  mutable std::recursive_mutex FLock;

 private:
  bool FChanged = false;
  std::vector<std::string> SList;
  TAppLogNotify FNotify;
  bool DoLogMsgSrc;
  TAppLogMsgTypes DontLogMsgType;
};

// Holds a list's lock for a scope (Lock ... UnLock, also when an exception leaves).
class TAppLogLock {
 public:
  explicit TAppLogLock(const TAppLogList& AList) : FList(AList) { FList.Lock(); }
  ~TAppLogLock() { FList.UnLock(); }
  TAppLogLock(const TAppLogLock&) = delete;
  TAppLogLock& operator=(const TAppLogLock&) = delete;

 private:
  const TAppLogList& FList;
};

// The list the program uses: each distinct warning of the VDDK library ("VixDiskLib", any letter
// case) is stored once until Clear; its other kinds pass unfiltered.
class TAppLogListVIX : public TAppLogList {
 public:
  using TAppLogList::TAppLogList;
  void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) override;
  // Also forgets the warnings already logged; ClearMessages and Flush keep them.
  void Clear() override;

 private:
  // Keys "W*" + message, ASCII upper-cased.
  std::set<std::string> AlreadyLoggedVIXWarnings;
};
