#pragma once
// Where the log viewer draws inside one row: the text rectangle of a cell, and the places of a
// message line's picture, date, time and text; and how many rows the grid holds. Sums are taken
// in 64 bits and held at the ends of the int range. Pure arithmetic; any thread.
#include <cstddef>
#include <vector>

// The text rectangle is the cell shrunk by these.
struct TLogCellMargins {
  static constexpr int Left = 16, Top = 1, Right = 2, Bottom = 1;
};

struct TLogSpan {
  int Left;
  int Right;
};

struct TMessageLineLayout {
  int ImageX = 0;
  // Date, time and text, each cut at the right edge; the list stops before the first part
  // that the cut left empty.
  std::vector<TLogSpan> Parts;
};

// Picture at Left + ImageWidth / 4; date from Left + 2 * ImageWidth, date and time each as wide
// as their text plus one and a half picture widths; the text from there to Right.
TMessageLineLayout LayoutMessageLine(int Left, int Right, int ImageWidth, int DateWidth, int TimeWidth);

// The grid's rows for ALines lines: one more than the lines and at least 2, but no more than
// rows of ARowHeight pixels whose heights together still fit an int (the view adds them up).
int LogGridRowCount(std::size_t ALines, int ARowHeight);
