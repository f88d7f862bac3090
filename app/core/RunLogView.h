#pragma once
// The rows of the Action page's run-log grid (RuntimeLog), and the drain that moves the
// application log's waiting lines into them and into the run log of the current job.
// Window thread only; owned by the window; nothing raises except std::bad_alloc.
//
// A row is one text: a kind letter ("I", "E", "W" or "?"), the time of day "HH:mm:ss" (none
// for kind unknown or no time), "*", then the message.
#include <string>
#include <vector>

#include "foundation/AppLog.h"
#include "foundation/DateTime.h"
#include "foundation/RunLog.h"

// A row as the grid draws it: the image of its kind (0 information, 1 error, 2 warning, -1
// none), the time part and the message part.
struct TRunLogRowParts {
  int ImageIndex = -1;
  std::string Time;
  std::string Message;
};
TRunLogRowParts SplitRunLogRow(const std::string& ARow);

// The run-log kind of an application-log kind: debug and trace count as information.
TLogMessageType RunLogKindOf(TAppLogMsgType AKind);

class TRunLogView {
 public:
  const std::vector<std::string>& RuntimeLog() const { return FRows; }
  // The grid always has one row, empty when there are none.
  int RowCount() const { return FRows.empty() ? 1 : static_cast<int>(FRows.size()); }

  // Appends a row showing ALocMsg; returns its index (the row to select).
  int AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg, const std::string& ALocMsg);
  // Empties the application log (forgetting the library warnings already shown) and the rows.
  void ClearRunLogView(TAppLogList& AAppLog);

  // The run log drained lines are written to while a job runs; null otherwise. Not owned.
  void SetCurrLogFile(TLogFile* ALogFile) { FCurrLogFile = ALogFile; }
  TLogFile* CurrLogFile() const { return FCurrLogFile; }

  // Moves the application log's lines out under its lock (which re-arms its notify), then,
  // with the lock released, adds them in order as rows and to the current run log. A line
  // whose kind, time or text cannot be read is left out. Returns the number of rows added.
  int MsgAppLogChanged(TAppLogList& AAppLog);

 private:
  std::vector<std::string> FRows;
  TLogFile* FCurrLogFile = nullptr;
};
