#pragma once
// The pointer and key handling of the wizards' owner-drawn grids, one for every grid. A row may
// carry a box in front of its text; check boxes and radio buttons react, hit within 4 pixels
// around the rectangle the drawing stored. A press on a box and a release over the same row
// change it, Space or Enter changes the current row's; the pressed box and the box under the
// pointer look hot, a box both pressed and under the pointer looks pressed; the hint follows
// the row under the pointer.
//
// A grid's row type has the fields Button (TButtonBoxStyle), ButtonRect (TGridRect) and Hint,
// an indent (OffsetX in pixels, or a GridRowOffsetX overload beside the row type), and beside
// it `void ToggleGridBox(std::vector<TRow>&, int Row, TGridEffect&)`, which changes that row's
// box and lists any other row it changes for repainting. Plain values; nothing here raises but
// std::bad_alloc.
#include <string>
#include <string_view>
#include <vector>

// The box in front of a row's text: a check box, a crossed-out box that cannot be checked, a
// radio button, or its room kept free (table headers line up with their radio rows).
enum TButtonBoxStyle { bbsNone, bbsCheckNormal, bbsDisabled, bbsRadioNormal, bbsOnlySpace };

struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
  bool Contains(int X, int Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// The grid's pressed, hot and hint rows (-1: none).
struct TGridInteraction {
  int DownRow = -1, HotRow = -1, HintRow = -1;
  void Reset() { DownRow = HotRow = HintRow = -1; }
};

// What an event asks the widget to do.
struct TGridEffect {
  bool Toggled = false;      // a box changed: the owner refreshes what depends on it
  std::vector<int> Repaint;  // rows to repaint
  bool HintChanged = false;
  std::string Hint;
};

// A box that the pointer and keys change.
inline bool IsToggleBox(TButtonBoxStyle Button) { return Button == bbsCheckNormal || Button == bbsRadioNormal; }

// The steps over the row an event is at; Box: that row's box rectangle when it is a box that
// changes, else null. GridRelease sets Toggled when the release changes Row's box; the caller
// then changes it.
TGridEffect GridPress(TGridInteraction& G, int Row, const TGridRect* Box, int X, int Y);
TGridEffect GridPoint(TGridInteraction& G, int Row, const TGridRect* Box, std::string_view Hint, int X, int Y);
TGridEffect GridRelease(TGridInteraction& G, int Row, bool Box);
TGridEffect GridMouseLeave(TGridInteraction& G);
// The look of a row's box: 0 normal, 1 hot, 2 pressed.
int GridBoxLook(const TGridInteraction& G, int Row);

template <class TRow>
int GridRowOffsetX(const TRow& R) {
  return R.OffsetX;
}

template <class TRow>
const TGridRect* GridToggleBoxAt(const std::vector<TRow>& Rows, int Row) {
  if (Row < 0 || Row >= static_cast<int>(Rows.size()) || !IsToggleBox(Rows[Row].Button)) return nullptr;
  return &Rows[Row].ButtonRect;
}

// Row -1: the pointer is over no row.
template <class TRow>
TGridEffect GridMouseDown(TGridInteraction& G, const std::vector<TRow>& Rows, int Row, int X, int Y) {
  return GridPress(G, Row, GridToggleBoxAt(Rows, Row), X, Y);
}

template <class TRow>
TGridEffect GridMouseMove(TGridInteraction& G, const std::vector<TRow>& Rows, int Row, int X, int Y) {
  const bool inRows = Row >= 0 && Row < static_cast<int>(Rows.size());
  return GridPoint(G, Row, GridToggleBoxAt(Rows, Row), inRows ? std::string_view(Rows[Row].Hint) : std::string_view(),
                   X, Y);
}

template <class TRow>
TGridEffect GridMouseUp(TGridInteraction& G, std::vector<TRow>& Rows, int Row) {
  TGridEffect e = GridRelease(G, Row, GridToggleBoxAt(Rows, Row) != nullptr);
  if (e.Toggled) ToggleGridBox(Rows, Row, e);
  return e;
}

// Space or Enter on the current row.
template <class TRow>
TGridEffect GridToggleKey(std::vector<TRow>& Rows, int Row) {
  TGridEffect e;
  if (!GridToggleBoxAt(Rows, Row)) return e;
  ToggleGridBox(Rows, Row, e);
  e.Toggled = true;
  e.Repaint.push_back(Row);
  return e;
}

// A grid as its widget drives it, whatever its row type: the rows' count and boxes, the events,
// the looks. Rows are laid out one below the other, RowHeight apart.
class TGridBoxes {
 public:
  virtual ~TGridBoxes() = default;
  TGridInteraction Interaction;  // down, hot and hint rows

  virtual int RowCount() const = 0;
  // A changing box of BoxWidth x BoxHeight at 8 pixels past the row's indent, centred in its
  // row, stored in each box row's ButtonRect; other rows get none.
  virtual void LayOutBoxes(int RowHeight, int BoxWidth, int BoxHeight) = 0;
  virtual TGridRect BoxRectOf(int Row) const = 0;  // as laid out; empty for none
  virtual bool IsBoxRow(int Row) const = 0;
  virtual std::string HintOf(int Row) const = 0;  // empty outside the rows
  virtual TGridEffect MouseDown(int Row, int X, int Y) = 0;
  virtual TGridEffect MouseMove(int Row, int X, int Y) = 0;
  virtual TGridEffect MouseUp(int Row) = 0;
  virtual TGridEffect ToggleKey(int Row) = 0;
  TGridEffect MouseLeave() { return GridMouseLeave(Interaction); }
  int BoxLook(int Row) const { return GridBoxLook(Interaction, Row); }
};

template <class TRow>
class TGridRows : public TGridBoxes {
 public:
  std::vector<TRow> Rows;

  int RowCount() const override { return static_cast<int>(Rows.size()); }
  void LayOutBoxes(int RowHeight, int BoxWidth, int BoxHeight) override {
    for (std::size_t r = 0; r < Rows.size(); ++r) {
      TRow& row = Rows[r];
      const int x = GridRowOffsetX(row) + 8;
      const int top = static_cast<int>(r) * RowHeight + (RowHeight - BoxHeight) / 2;
      row.ButtonRect = IsToggleBox(row.Button) ? TGridRect{x, top, x + BoxWidth, top + BoxHeight} : TGridRect{};
    }
  }
  TGridRect BoxRectOf(int Row) const override {
    return Row >= 0 && Row < RowCount() ? Rows[Row].ButtonRect : TGridRect{};
  }
  bool IsBoxRow(int Row) const override { return GridToggleBoxAt(Rows, Row) != nullptr; }
  std::string HintOf(int Row) const override { return Row >= 0 && Row < RowCount() ? Rows[Row].Hint : std::string(); }
  TGridEffect MouseDown(int Row, int X, int Y) override { return GridMouseDown(Interaction, Rows, Row, X, Y); }
  TGridEffect MouseMove(int Row, int X, int Y) override { return GridMouseMove(Interaction, Rows, Row, X, Y); }
  TGridEffect MouseUp(int Row) override { return GridMouseUp(Interaction, Rows, Row); }
  TGridEffect ToggleKey(int Row) override { return GridToggleKey(Rows, Row); }
};
