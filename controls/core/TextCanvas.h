#pragma once
// The measuring and drawing surface that the styled-text renderers write to. The renderers only
// scan and lay out; a canvas turns fonts into glyphs. The Qt controls supply one over a QPainter,
// tests a fixed-width fake.
//
// Colours are 0x00BBGGRR integers (red in the lowest byte), as stored colour lists write them.
// A canvas belongs to one thread and is used for one call at a time.
#include <cstdint>
#include <string>
#include <string_view>

struct TTextStyle {
  std::string Name;
  int PointSize = 0;  // above 0: size in points; otherwise PixelSize counts
  int PixelSize = 0;
  std::uint32_t Color = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  bool operator==(const TTextStyle&) const = default;
};

// Pixel metrics of one font: Height = Ascent + Descent; InternalLeading is the part of Height
// above the em square; ExternalLeading the gap a font asks for between lines.
struct TTextMetrics {
  int Height = 0;
  int Ascent = 0;
  int Descent = 0;
  int InternalLeading = 0;
  int ExternalLeading = 0;
};

struct TTextPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TTextPoint&) const = default;
};

struct TTextRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TTextRect&) const = default;
};

class TTextCanvas {
 public:
  virtual ~TTextCanvas() = default;
  virtual const TTextStyle& Font() const = 0;
  virtual void SetFont(const TTextStyle& Font) = 0;
  // Metrics of the current font.
  virtual TTextMetrics Metrics() const = 0;
  // Advance width of Text (UTF-8) in the current font.
  virtual int TextWidth(std::string_view Text) const = 0;
  // Writes Text in the current font with its left edge at X; Y is the top of the line, or the
  // base line when BaseLine is true.
  virtual void TextOut(int X, int Y, std::string_view Text, bool BaseLine) = 0;
};
