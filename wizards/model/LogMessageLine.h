#pragma once
// The message lines of a text run log, "2024.03.05 / 14:07:09 : Warning : text", as the log
// viewer shows them: a kind picture, then date, time and text in aligned columns. Everything
// else in a run log is an ordinary line. Pure functions; any thread.
#include <string>
#include <string_view>

// Picture index in the caller's message-kind list.
enum TLogMessageImage : int { lmiInformation = 0, lmiError = 1, lmiWarning = 2 };

struct TLogMessageLine {
  TLogMessageImage Image = lmiInformation;
  std::string Date;  // "2024.03.05"
  std::string Time;  // "14:07:09"
  std::string Text;  // may be empty
};

// The picture of a kind word: "Info..." information, "Error..."/"Chyba..." error,
// "Warning..."/"Upozor..." warning (ASCII letters without case); false for any other word.
bool LogMessageKindImage(std::string_view KindWord, TLogMessageImage& Image);

// True when S is a message line, with its parts in Line. The separators " / " and " : " must
// match exactly; a kind word that runs to the end of the line makes a message with empty text.
bool ParseLogMessageLine(std::string_view S, TLogMessageLine& Line);
