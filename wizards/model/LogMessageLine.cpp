/*
 * Recognises a message line by testing fixed positions from left to right, then cuts the parts
 * out. ParseLogMessageLine checks length, date, time and separators, passes the kind word to
 * LogMessageKindImage, and fills Line only after every test has passed, so a rejected line leaves
 * Line as it was.
 */
#include "wizards/model/LogMessageLine.h"

#include <algorithm>

#include "foundation/TextUtils.h"

namespace {

// Indexes S without a bounds check, so the caller must know that Pos + Count lies within S.
bool Digits(std::string_view S, std::size_t Pos, std::size_t Count) {
  for (std::size_t i = Pos; i < Pos + Count; ++i)
    if (S[i] < '0' || S[i] > '9') return false;
  return true;
}

bool At(std::string_view S, std::size_t Pos, std::string_view What) { return S.substr(Pos, What.size()) == What; }

// "YYYY.MM.DD / HH:NN:SS : " is the fixed start; the kind word follows it.
constexpr std::size_t kDateLen = 10, kTimePos = 13, kTimeLen = 8, kKindPos = 24;

}  // namespace

bool LogMessageKindImage(std::string_view KindWord, TLogMessageImage& Image) {
  if (TextStartsWith("Info", KindWord)) Image = lmiInformation;
  else if (TextStartsWith("Error", KindWord) || TextStartsWith("Chyba", KindWord)) Image = lmiError;
  else if (TextStartsWith("Warning", KindWord) || TextStartsWith("Upozor", KindWord)) Image = lmiWarning;
  else return false;
  return true;
}

bool ParseLogMessageLine(std::string_view S, TLogMessageLine& Line) {
  // Must come first: the tests below index S directly, up to position 20.
  if (S.size() <= kKindPos) return false;
  if (!Digits(S, 0, 4) || S[4] != '.' || !Digits(S, 5, 2) || S[7] != '.' || !Digits(S, 8, 2)) return false;
  if (!At(S, kDateLen, " / ")) return false;
  if (!Digits(S, 13, 2) || S[15] != ':' || !Digits(S, 16, 2) || S[18] != ':' || !Digits(S, 19, 2)) return false;
  if (!At(S, 21, " : ")) return false;
  // Without a space, find gives npos and min turns that into the line's end. For "Info : x" at 24,
  // KindEnd is 28 and the text starts at 31.
  const std::size_t KindEnd = std::min(S.find(' ', kKindPos), S.size());
  TLogMessageImage Image;
  if (!LogMessageKindImage(S.substr(kKindPos, KindEnd - kKindPos), Image)) return false;
  std::string_view Text;
  if (KindEnd < S.size()) {
    if (!At(S, KindEnd, " : ")) return false;
    Text = S.substr(KindEnd + 3);
  }
  Line.Image = Image;
  Line.Date = S.substr(0, kDateLen);
  Line.Time = S.substr(kTimePos, kTimeLen);
  Line.Text = Text;
  return true;
}
