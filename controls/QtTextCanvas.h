#pragma once
// The styled-text renderers on Qt: a TTextCanvas over a QPainter (or over font metrics alone
// for measuring), the font and colour conversions, and the two free renderers on a QPainter.
//
// GUI thread only (fonts). Never throws.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "controls/core/StyledText.h"

class QPainter;

// 0x00BBGGRR <-> QColor.
QColor ToQColor(std::uint32_t Bgr);
std::uint32_t ToBgr(const QColor& Color);
TTextStyle ToTextStyle(const QFont& Font, const QColor& Color);
QFont ToQFont(const TTextStyle& Style);
std::vector<std::string> ToStdList(const QStringList& List);

class TQtTextCanvas : public TTextCanvas {
 public:
  // Painter may be null: the canvas then only measures (screen metrics). Font and Color are the
  // canvas's font on entry.
  TQtTextCanvas(QPainter* Painter, const QFont& Font, const QColor& Color);
  // Each run drawn on a box of this colour; none: on what lies below.
  void SetRunBackground(std::optional<QColor> Color) { FRunBackground = Color; }

  const TTextStyle& Font() const override { return FStyle; }
  void SetFont(const TTextStyle& Font) override;
  TTextMetrics Metrics() const override;
  int TextWidth(std::string_view Text) const override;
  void TextOut(int X, int Y, std::string_view Text, bool BaseLine) override;

 private:
  QPainter* FPainter;
  TTextStyle FStyle;
  QFont FFont;
  std::optional<QColor> FRunBackground;
};

// The renderers of StyledText.h on a QPainter, with Font and Color as the base font. Text is
// plain UTF-8 with the codes; FontColors and FontNames may be null.
void DrawMultiStyleText(QPainter& Painter, int X, int Y, const QFont& Font, const QColor& Color,
                        const QStringList* FontColors, const QString& Text, int WrapWidth, QPoint& Size, bool DoDraw);
void DrawMultiFontText(QPainter& Painter, int X, int Y, const QFont& Font, const QColor& Color,
                       const QStringList* FontNames, const QStringList* FontColors, const QString& Text, QPoint& Size,
                       QRect& LinkRect, bool DoDraw);
