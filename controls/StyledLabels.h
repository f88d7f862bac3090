#pragma once
// Labels with inline style codes (see controls/core/StyledText.h) and the focusable static
// text of the wizard buttons.
//
// TMultiStyleText: several lines, word wrap, horizontal and vertical placement, auto size.
// TMultiFontText: one line on a base line with font, size and link codes; FocusRect() is the
// link's rectangle of the last paint.
// TKPXStaticText: a plain-text label that can take the focus.
//
// GUI thread only. Setters act only on a change (the list setters always copy and repaint).
// Texts from outside must have their backslashes doubled (DoubleChar) before they are placed
// in a styled caption.
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

enum class TTextLayout { tlTop, tlCenter, tlBottom };

class TMultiStyleText : public QWidget {
  Q_OBJECT
 public:
  explicit TMultiStyleText(QWidget* Parent = nullptr);

  // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  const QStringList& FontColors() const { return FFontColors; }
  void SetFontColors(const QStringList& Value);
  int HorizontalSpace() const { return FHorzSpace; }
  void SetHorizontalSpace(int Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool Transparent() const { return !testAttribute(Qt::WA_OpaquePaintEvent); }
  void SetTransparent(bool Value);
  bool TransparentSet() const { return FTransparentSet; }
  bool TransparentCharBk() const { return FTransparentCharBk; }
  void SetTransparentCharBk(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& Value);
  QColor Color() const;
  void SetColor(const QColor& Value);

  // The text drawn; the caption unless a subclass says otherwise.
  virtual QString GetStyledText() const { return FCaption; }
  // With AutoSize: width and height of the text; a right-aligned label keeps its right edge.
  void AdjustBoundsToText();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  int WrapWidth(int Width) const;
  void Measure();
  void Paint();

  Qt::Alignment FAlignment = Qt::AlignLeft;
  bool FAutoSize = false;
  QStringList FFontColors;
  int FHorzSpace = 0;
  bool FTransparentCharBk = true;
  TTextLayout FLayout = TTextLayout::tlTop;
  bool FWordWrap = false;
  bool FTransparentSet = false;
  QString FCaption;
  QColor FColor;
};

class TMultiFontText : public QWidget {
  Q_OBJECT
 public:
  explicit TMultiFontText(QWidget* Parent = nullptr);

  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment Value);
  const QStringList& FontNames() const { return FFontNames; }
  void SetFontNames(const QStringList& Value);
  const QStringList& FontColors() const { return FFontColors; }
  void SetFontColors(const QStringList& Value);
  int HorizontalSpace() const { return FHorzSpace; }
  void SetHorizontalSpace(int Value);
  int BaseLineOffsetY() const { return FBLOffsetY; }
  void SetBaseLineOffsetY(int Value);
  bool Transparent() const { return !testAttribute(Qt::WA_OpaquePaintEvent); }
  void SetTransparent(bool Value);
  bool TransparentCharBk() const { return FTransparentCharBk; }
  void SetTransparentCharBk(bool Value);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& Value);
  QColor Color() const;
  void SetColor(const QColor& Value);

  virtual QString GetStyledText() const { return FCaption; }
  // Width and height of the text in the control's font.
  void GetTextSize(QPoint& ASize) const;
  // The link's rectangle as the last paint left it.
  QRect FocusRect() const { return FFocusRect; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void Paint();

  Qt::Alignment FAlignment = Qt::AlignLeft;
  QStringList FFontNames;
  QStringList FFontColors;
  int FHorzSpace = 0;
  int FBLOffsetY = -4;
  bool FTransparentCharBk = true;
  bool FTransparentSet = false;
  QRect FFocusRect;
  QString FCaption;
  QColor FColor;
};

class TKPXStaticText : public QLabel {
  Q_OBJECT
 public:
  explicit TKPXStaticText(QWidget* Parent = nullptr);
  // The control an accelerator in the caption focuses.
  void SetFocusControl(QWidget* Control) { setBuddy(Control); }

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};
