/*
 * Connects the styled-text renderers, which know nothing of Qt, to a QPainter. The two free
 * functions wrap the caller's painter in a canvas, turn fonts, colours and string lists into plain
 * C++ values, run the renderer of the same name and turn the measured size back into Qt types. The
 * canvas holds its current font twice, as the plain style that Font() hands back and as the QFont
 * used to measure and draw, and SetFont replaces both together.
 */
#include "controls/QtTextCanvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. Bits above the 24th
// are ignored, and the result is opaque.
QColor ToQColor(std::uint32_t Bgr) { return QColor(Bgr & 0xFF, (Bgr >> 8) & 0xFF, (Bgr >> 16) & 0xFF); }

std::uint32_t ToBgr(const QColor& Color) {
  return static_cast<std::uint32_t>(Color.red()) | (static_cast<std::uint32_t>(Color.green()) << 8) |
         (static_cast<std::uint32_t>(Color.blue()) << 16);
}

TTextStyle ToTextStyle(const QFont& Font, const QColor& Color) {
  TTextStyle S;
  S.Name = Font.family().toStdString();
  // QFont reports -1 for the size unit it was not set in. Clamped to 0, that unit reads as "not
  // set" in ToQFont.
  S.PointSize = std::max(0, Font.pointSize());
  S.PixelSize = std::max(0, Font.pixelSize());
  S.Color = ToBgr(Color);
  S.Bold = Font.bold();
  S.Italic = Font.italic();
  S.Underline = Font.underline();
  S.StrikeOut = Font.strikeOut();
  return S;
}

QFont ToQFont(const TTextStyle& S) {
  QFont F(QString::fromStdString(S.Name));
  // A size code is a number of any length; glyphs beyond a page's size help nobody.
  constexpr int Largest = 1000;
  // The point size wins when both are set. With neither, the QFont keeps its default size.
  if (S.PointSize > 0) F.setPointSize(std::min(S.PointSize, Largest));
  else if (S.PixelSize > 0) F.setPixelSize(std::min(S.PixelSize, Largest));
  F.setBold(S.Bold);
  F.setItalic(S.Italic);
  F.setUnderline(S.Underline);
  F.setStrikeOut(S.StrikeOut);
  return F;
}

std::vector<std::string> ToStdList(const QStringList& List) {
  std::vector<std::string> Out;
  Out.reserve(static_cast<std::size_t>(List.size()));
  for (const QString& S : List) Out.push_back(S.toStdString());
  return Out;
}

TQtTextCanvas::TQtTextCanvas(QPainter* Painter, const QFont& Font, const QColor& Color)
    : FPainter(Painter), FStyle(ToTextStyle(Font, Color)), FFont(Font) {}

void TQtTextCanvas::SetFont(const TTextStyle& Font) {
  FStyle = Font;
  FFont = ToQFont(Font);
}

TTextMetrics TQtTextCanvas::Metrics() const {
  // The device's resolution decides how many pixels a point size takes, so measuring against the
  // painter's device keeps widths in step with what TextOut draws.
  const QFontMetrics M = FPainter ? QFontMetrics(FFont, FPainter->device()) : QFontMetrics(FFont);
  TTextMetrics T;
  T.Ascent = M.ascent();
  T.Descent = M.descent();
  T.Height = T.Ascent + T.Descent;
  T.ExternalLeading = std::max(0, M.leading());
  // The part of the height beyond the font's pixel size: a height of 19 at 16 pixels gives 3.
  T.InternalLeading = std::max(0, T.Height - QFontInfo(FFont).pixelSize());
  return T;
}

int TQtTextCanvas::TextWidth(std::string_view Text) const {
  const QFontMetrics M = FPainter ? QFontMetrics(FFont, FPainter->device()) : QFontMetrics(FFont);
  // The length is passed along because a string_view need not end in a zero byte.
  return M.horizontalAdvance(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
}

void TQtTextCanvas::TextOut(int X, int Y, std::string_view Text, bool BaseLine) {
  if (!FPainter) return;
  const QString S = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  const QFontMetrics M(FFont, FPainter->device());
  // Y is the baseline or the top edge, as BaseLine says. With Y 20 and an ascent of 12, the
  // baseline case gives Top 8, and the text is then drawn at 8 + 12 = 20 again.
  const int Top = BaseLine ? Y - M.ascent() : Y;
  // The box goes down before the text, which it would otherwise cover.
  if (FRunBackground) FPainter->fillRect(QRect(X, Top, M.horizontalAdvance(S), M.height()), *FRunBackground);
  FPainter->setFont(FFont);
  FPainter->setPen(ToQColor(FStyle.Color));
  FPainter->drawText(QPoint(X, Top + M.ascent()), S);
}

void DrawMultiStyleText(QPainter& Painter, int X, int Y, const QFont& Font, const QColor& Color,
                        const QStringList* FontColors, const QString& Text, int WrapWidth, QPoint& Size, bool DoDraw) {
  TQtTextCanvas Canvas(&Painter, Painter.font(), Painter.pen().color());
  // A null list stays null in the call below, so the renderer can tell it from an empty one.
  const std::vector<std::string> Colors = FontColors ? ToStdList(*FontColors) : std::vector<std::string>{};
  TTextPoint S;
  ::DrawMultiStyleText(Canvas, X, Y, ToTextStyle(Font, Color), FontColors ? &Colors : nullptr, Text.toStdString(),
                       WrapWidth, S, DoDraw);
  Size = QPoint(S.X, S.Y);
}

void DrawMultiFontText(QPainter& Painter, int X, int Y, const QFont& Font, const QColor& Color,
                       const QStringList* FontNames, const QStringList* FontColors, const QString& Text, QPoint& Size,
                       QRect& LinkRect, bool DoDraw) {
  TQtTextCanvas Canvas(&Painter, Painter.font(), Painter.pen().color());
  const std::vector<std::string> Names = FontNames ? ToStdList(*FontNames) : std::vector<std::string>{};
  const std::vector<std::string> Colors = FontColors ? ToStdList(*FontColors) : std::vector<std::string>{};
  TTextPoint S;
  TTextRect L;
  ::DrawMultiFontText(Canvas, X, Y, ToTextStyle(Font, Color), FontNames ? &Names : nullptr,
                      FontColors ? &Colors : nullptr, Text.toStdString(), S, L, DoDraw);
  Size = QPoint(S.X, S.Y);
  // QRect takes its bottom right corner as the last pixel inside, while Right and Bottom lie one
  // past it. Left 10 and Right 50 become 10 to 49, a width of 40.
  LinkRect = QRect(QPoint(L.Left, L.Top), QPoint(L.Right - 1, L.Bottom - 1));
}
