/*
 * Scans text with backslash codes once from left to right, keeps a current font, and hands each
 * stretch of plain text to the canvas to be measured or drawn. The first renderer looks ahead
 * after a backslash and handles several lines. The second steps through a small state machine,
 * because its codes take effect only at the character after them. In both, the pending run must go
 * out before the font changes, since its width and look come from the font the canvas holds at
 * that moment.
 */
#include "controls/core/StyledText.h"

#include <algorithm>

#include "controls/core/ColorEntry.h"
#include "foundation/TextUtils.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Numbers in codes saturate, so thirty digits still mean "past every list".
int AddDigit(int N, char c) { return N > 100000000 ? N : N * 10 + (c - '0'); }

// The colour of list entry N (1-based), or nullptr when there is none.
const std::string* ListEntry(const std::vector<std::string>* List, int N) {
  // A colour code without digits arrives here as 0 and finds no entry.
  if (!List || N <= 0 || N > static_cast<int>(List->size())) return nullptr;
  return &(*List)[static_cast<std::size_t>(N - 1)];
}

void SetStyle(TTextStyle& F, char Code, int How, const TTextStyle& Base) {
  bool* Flag = nullptr;
  bool BaseFlag = false;
  switch (Code) {
    case 'B': Flag = &F.Bold; BaseFlag = Base.Bold; break;
    case 'I': Flag = &F.Italic; BaseFlag = Base.Italic; break;
    case 'U': Flag = &F.Underline; BaseFlag = Base.Underline; break;
    default: Flag = &F.StrikeOut; BaseFlag = Base.StrikeOut; break;
  }
  // How: 0 off, 1 on, 2 toggle, 3 as the base font has it.
  *Flag = How == 0 ? false : How == 1 ? true : How == 2 ? !*Flag : BaseFlag;
}

}  // namespace

void DrawMultiStyleText(TTextCanvas& Canvas, int X, int Y, const TTextStyle& Font,
                        const std::vector<std::string>* FontColors, std::string_view Text, int WrapWidth,
                        TTextPoint& Size, bool DoDraw) {
  Size = {};
  if (Text.empty()) return;
  // Line metrics come from the font the canvas holds on entry.
  const TTextMetrics M = Canvas.Metrics();
  const int H = M.Height, L = M.ExternalLeading;
  Canvas.SetFont(Font);
  TTextStyle Cur = Font;
  int CurX = X, CurY = Y;
  int W = 0, N = 0;

  // N counts the breaks so far and W is the width of the current line. The pen moves only when
  // drawing.
  auto NewLine = [&] {
    W = 0;
    ++N;
    if (DoDraw) {
      CurX = X;
      CurY = Y + N * H + L;
    }
  };
  // Sends one run to the canvas, breaking the line first if the run does not fit. RunWidth stays
  // -1 while unmeasured, so plain drawing without wrapping measures the run once, after writing
  // it, to advance the pen.
  auto Output = [&](std::size_t From, std::size_t To) {
    if (To <= From) return;
    const std::string_view Run = Text.substr(From, To - From);
    int RunWidth = -1;
    if (!DoDraw || WrapWidth > 0) {
      RunWidth = Canvas.TextWidth(Run);
      // W > 0 keeps a run wider than WrapWidth from leaving an empty line before it. With
      // WrapWidth 100 and W 70, a run of 40 goes to the next line.
      if (WrapWidth > 0 && W > 0 && W + RunWidth > WrapWidth) NewLine();
      W += RunWidth;
      Size.X = std::max(Size.X, W);
    }
    if (DoDraw) {
      Canvas.TextOut(CurX, CurY, Run, false);
      CurX += RunWidth >= 0 ? RunWidth : Canvas.TextWidth(Run);
    }
  };

  // Without a NUL, find returns npos and min picks the text's size.
  const std::size_t End = std::min(Text.find('\0'), Text.size());
  std::size_t i = 0, Start = 0;
  while (i < End) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      Output(Start, i);
      ++i;
      // CR LF and LF CR are one break; two equal characters, such as LF LF, are two.
      if (i < End && Text[i] == (c == '\r' ? '\n' : '\r')) ++i;
      Start = i;
      NewLine();
    } else if (c == ' ') {
      ++i;
      // When wrapping, a space closes the run it belongs to, which gives Output a place to break
      // the line.
      if (WrapWidth > 0) {
        Output(Start, i);
        Start = i;
      }
    } else if (c == '\\') {
      if (i + 1 < End && Text[i + 1] == '\\') {
        // The run takes in the first backslash and i skips both, so exactly one is shown.
        Output(Start, i + 1);
        i += 2;
        Start = i;
        continue;
      }
      Output(Start, i);
      ++i;
      if (i >= End) {
        // The run before the backslash is already out; without this the final Output would write
        // it again.
        Start = End;
        break;
      }
      const char Code = UpperAscii(Text[i++]);
      switch (Code) {
        case 'B':
        case 'I':
        case 'U':
        case 'S': {
          int How = 2;
          if (i < End && (Text[i] == '0' || Text[i] == '1')) How = Text[i++] - '0';
          SetStyle(Cur, Code, How, Font);
          Canvas.SetFont(Cur);
          break;
        }
        case 'C': {
          int Num = 0;
          while (i < End && IsDigit(Text[i])) Num = AddDigit(Num, Text[i++]);
          const std::string* Entry = ListEntry(FontColors, Num);
          Cur.Color = Entry ? ColorFromEntry(*Entry, Font.Color) : Font.Color;
          Canvas.SetFont(Cur);
          break;
        }
        case 'N':
          NewLine();
          break;
        default:
          break;
      }
      Start = i;
    } else {
      ++i;
    }
  }
  Output(Start, End);
  Size.Y = (N + 1) * (H + L) - L;
}

void DrawMultiFontText(TTextCanvas& Canvas, int X, int Y, const TTextStyle& Font,
                       const std::vector<std::string>* FontNames, const std::vector<std::string>* FontColors,
                       std::string_view Text, TTextPoint& Size, TTextRect& LinkRect, bool DoDraw) {
  Size = {};
  LinkRect = {};
  // The greatest extents above and below the base line, internal leading added to each, of the
  // runs drawn since the start or the last opened link. They become the top and bottom of
  // LinkRect.
  int A = 0, D = 0;
  bool Link = false, NoLinkSeen = true;
  Canvas.SetFont(Font);
  TTextStyle Cur = Font;
  int CurX = X;

  auto Output = [&](std::size_t From, std::size_t To) {
    if (To <= From) return;
    const std::string_view Run = Text.substr(From, To - From);
    const int RunWidth = Canvas.TextWidth(Run);
    const TTextMetrics M = Canvas.Metrics();
    if (!DoDraw) {
      Size.X += RunWidth;
      Size.Y = std::max(Size.Y, M.Height);
    } else {
      A = std::max(A, M.Ascent + M.InternalLeading);
      D = std::max(D, M.Descent + M.InternalLeading);
      Canvas.TextOut(CurX, Y, Run, true);
    }
    CurX += RunWidth;
  };
  // Opening a link clears A and D so that taller text before it does not enlarge the frame.
  // Closing it frames the runs drawn since, with 2 pixels to spare on the left and right.
  auto SetLink = [&](bool On) {
    if (On) {
      NoLinkSeen = false;
      LinkRect.Left = CurX - 2;
      A = 0;
      D = 0;
    } else {
      LinkRect.Right = CurX + 2;
      LinkRect.Top = Y - A;
      LinkRect.Bottom = Y + D;
    }
    Link = On;
  };

  // Code waits for the letter after a backslash; Number, Style and LinkMark have the letter and
  // wait for what follows it.
  enum class TState { Text, Code, Number, Style, LinkMark };
  TState State = TState::Text;
  char Code = 0;
  int Num = 0;
  // RunStart is the first character not yet output, Backslash the end of that pending run.
  std::size_t RunStart = 0, Backslash = 0;
  std::size_t i = 0;
  while (i < Text.size()) {
    const char c = Text[i];
    const char U = UpperAscii(c);
    switch (State) {
      case TState::Text:
        if (c == '\\') {
          Backslash = i;
          State = TState::Code;
        }
        ++i;
        continue;
      case TState::Code:
        // The text before the backslash goes out here, while the canvas still has the font it was
        // written for.
        Output(RunStart, Backslash);
        if (U == 'F' || U == 'C' || U == 'S') State = TState::Number;
        else if (U == 'B' || U == 'I' || U == 'U' || U == 'D') State = TState::Style;
        else if (U == 'L') State = TState::LinkMark;
        else {
          RunStart = i;  // the character itself is shown
          State = TState::Text;
          ++i;
          continue;
        }
        Code = U;
        Num = 0;
        ++i;
        continue;
      case TState::Number:
        if (IsDigit(c)) {
          Num = AddDigit(Num, c);
          ++i;
          continue;
        }
        // Reached at the first character that is no digit. Only 0 returns to the base font; a name
        // or colour number past the end of its list leaves the current one in place.
        if (Code == 'F') {
          if (Num == 0) Cur.Name = Font.Name;
          else if (const std::string* E = ListEntry(FontNames, Num)) Cur.Name = *E;
        } else if (Code == 'C') {
          if (Num == 0) Cur.Color = Font.Color;
          else if (const std::string* E = ListEntry(FontColors, Num)) Cur.Color = ColorFromEntry(*E, Font.Color);
        } else if (Num == 0) {
          Cur.PointSize = Font.PointSize;
          Cur.PixelSize = Font.PixelSize;
        } else {
          Cur.PointSize = Num;
          Cur.PixelSize = 0;
        }
        Canvas.SetFont(Cur);
        break;
      case TState::Style:
        SetStyle(Cur, Code == 'D' ? 'S' : Code, c == '0' ? 0 : c == '1' ? 1 : 3, Font);
        Canvas.SetFont(Cur);
        break;
      case TState::LinkMark:
        // Skipped when measuring, because A and D are gathered only while drawing.
        if (DoDraw) SetLink(c == '1' ? true : c == '0' ? false : !Link);
        break;
    }
    // The character that ended a code: a backslash opens the next code, anything else is eaten.
    if (c == '\\') {
      // Both marks are set to i, so the next Code step finds an empty run and outputs nothing
      // between two adjoining codes.
      RunStart = Backslash = i;
      State = TState::Code;
    } else {
      RunStart = i + 1;
      State = TState::Text;
    }
    ++i;
  }
  // A text that ends in a backslash still owes the run before it; in the states after Code that
  // run is already out.
  if (State == TState::Text) Output(RunStart, Text.size());
  else if (State == TState::Code) Output(RunStart, Backslash);
  // CurX > X holds only if something with a width was drawn.
  if (DoDraw && NoLinkSeen && CurX > X) LinkRect = {X - 2, Y - A, CurX + 2, Y + D};
}
