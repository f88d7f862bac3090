/*
 * Collects log lines as single-text rows and takes such rows apart again for drawing. A drain
 * copies the waiting application-log lines under the lock, empties that log, and then, with the
 * lock released, feeds each copy to the grid rows and, if one is set, to the current run log.
 * AddRunLogRow and SplitRunLogRow share the row layout, so a change to one needs the same change
 * in the other.
 */
#include "app/core/RunLogView.h"

#include <cstdio>

namespace {

struct TDrainedLine {
  TLogMessageType Kind;
  TDateTime DateTime;
  std::string Text;
};

char KindLetter(TLogMessageType AKind) {
  switch (AKind) {
    case lmtInformation: return 'I';
    case lmtError: return 'E';
    case lmtWarning: return 'W';
    default: return '?';
  }
}

std::string TimeOfDayText(TDateTime ADateTime) {
  // Whole seconds since midnight, the fraction dropped: 50707000 ms gives 50707 s, shown as
  // 14:05:07.
  const std::int64_t s = ADateTime.TimeOfDayMs() / 1000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return buf;
}

}  // namespace

TRunLogRowParts SplitRunLogRow(const std::string& ARow) {
  TRunLogRowParts parts;
  if (ARow.empty()) return parts;
  switch (ARow[0]) {
    case 'I': case 'i': parts.ImageIndex = 0; break;
    case 'E': case 'e': parts.ImageIndex = 1; break;
    case 'W': case 'w': parts.ImageIndex = 2; break;
    default: break;
  }
  // The first star ends the time, so later ones stay in the message: "E14:05:07*copy *.vmdk"
  // splits into 14:05:07 and "copy *.vmdk". Without a star everything after the letter is time and
  // the message stays empty.
  const std::size_t star = ARow.find('*', 1);
  parts.Time = ARow.substr(1, star == std::string::npos ? std::string::npos : star - 1);
  if (star != std::string::npos) parts.Message = ARow.substr(star + 1);
  return parts;
}

TLogMessageType RunLogKindOf(TAppLogMsgType AKind) {
  switch (AKind) {
    case almtInfo:
    case almtDebug:
    case almtTrace: return lmtInformation;
    case almtWarning: return lmtWarning;
    case almtError: return lmtError;
    default: return lmtUnknown;
  }
}

int TRunLogView::AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string&,
                              const std::string& ALocMsg) {
  std::string row(1, KindLetter(AKind));
  if (AKind != lmtUnknown && ADateTime.Ms() > 0) row += TimeOfDayText(ADateTime);
  row += '*';
  row += ALocMsg;
  FRows.push_back(std::move(row));
  return static_cast<int>(FRows.size()) - 1;
}

void TRunLogView::ClearRunLogView(TAppLogList& AAppLog) {
  AAppLog.Clear();
  FRows.clear();
}

int TRunLogView::MsgAppLogChanged(TAppLogList& AAppLog) {
  std::vector<TDrainedLine> lines;
  {
    // Held from the count through ClearMessages, so that no line can arrive in between and be
    // cleared unread.
    TAppLogLock lock(AAppLog);
    try {
      const int count = AAppLog.Count();
      lines.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        TAppLogMsgType kind = almtUnknown;
        TDrainedLine line{};
        if (!AAppLog.GetType(i, kind) || !AAppLog.GetDateTime(i, line.DateTime) || !AAppLog.GetMessage(i, line.Text))
          continue;
        line.Kind = RunLogKindOf(kind);
        lines.push_back(std::move(line));
      }
    } catch (...) {
      // Out of memory: the lines not taken are lost rather than kept forever.
    }
    // Also re-arms the notify, so the next line posts again.
    AAppLog.ClearMessages();
  }
  // A slow run-log disk holds up only this thread; workers log on meanwhile.
  for (const TDrainedLine& line : lines) {
    AddRunLogRow(line.Kind, line.DateTime, line.Text, line.Text);
    if (!FCurrLogFile) continue;
    // Unknown kind with empty text stands for a separator in the run log; the grid still gets its
    // row, "?*".
    if (line.Kind == lmtUnknown && line.Text.empty())
      FCurrLogFile->AddLineSeparator();
    else
      FCurrLogFile->AddMessage(line.Kind, line.DateTime, line.Text, line.Text);
  }
  return static_cast<int>(lines.size());
}
