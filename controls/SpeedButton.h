#pragma once
// TKPXSpeedButtonEx: a push button showing an image of an image list beside its caption.
//
// Three flat switches (up, pressed, hot); its disabled and hot pictures come from the companions
// of a TKPXImageList; buttons of one GroupIndex under one parent are mutually exclusive (Down
// latches, AllowAllUp lets the group be all up); FocusControl ties a control whose enabled state
// follows the button's, which a click focuses (FocusControlOnClick) and whose focus shows as the
// button's focus rectangle (FocusRectDraw).
//
// The images, the focus control and the action are watched, not owned. GUI thread only; no
// handler lets an exception out.
#include <QAbstractButton>
#include <QPointer>

#include "controls/ImageList.h"
#include "controls/core/ButtonFace.h"

class TKPXSpeedButtonExActionLink;
class QAction;

enum class TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

class TKPXSpeedButtonEx : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TKPXSpeedButtonEx(QWidget* Parent = nullptr);
  ~TKPXSpeedButtonEx() override;

  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int Value);
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  bool FlatUp() const { return FFlatUp; }
  void SetFlatUp(bool Value);
  bool FlatDown() const { return FFlatDown; }
  void SetFlatDown(bool Value);
  bool FlatHot() const { return FFlatHot; }
  void SetFlatHot(bool Value);
  // The older single switch: sets all three.
  void setFlat(bool Value);
  bool AutoDisableFocusControl() const { return FAutoDisableFocusControl; }
  void SetAutoDisableFocusControl(bool Value);
  QWidget* FocusControl() const { return FFocusControl; }
  void SetFocusControl(QWidget* Control);
  bool FocusRectDraw() const { return FFocusRectDraw; }
  void SetFocusRectDraw(bool Value);
  bool FocusControlOnClick() const { return FFocusControlOnClick; }
  void SetFocusControlOnClick(bool Value) { FFocusControlOnClick = Value; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* List);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Value);
  int Margin() const { return FMargin; }
  void SetMargin(int Value);  // -1 or more
  int Spacing() const { return FSpacing; }
  void SetSpacing(int Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  // Follows Action (caption, enabled, visible, hint, group, images) and triggers it on a click.
  QAction* Action() const;
  void SetAction(QAction* Action);

  TButtonState State() const { return FState; }
  bool MouseInControl() const { return FMouseInControl; }
  bool FocusControlFocused() const { return FFocusControlFocused; }
  bool IsFlatNow() const;
  // The list the image is drawn from now: a fitting companion for disabled and hot, else Images.
  TCustomImageList* GlyphList() const;
  // A receiving button of the same group releases itself when both are down and takes the
  // sender's AllowAllUp.
  void ButtonPressed(int Group, TKPXSpeedButtonEx* Sender);

  // A click as the mouse gives it: Clicked(), the action, then the focus control's focus.
  void Click();

  QSize sizeHint() const override;

 signals:
  // After every click (mouse, accelerator or click()).
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool event(QEvent* Event) override;
  bool hitButton(const QPoint& Pos) const override;

 private:
  friend class TKPXSpeedButtonExActionLink;
  void NotifyGroupDown();
  void MouseEntered();
  void MouseLeft();
  void UpdateMouseTracking();
  void SyncFocusControlEnabled();
  void FocusChanged(QWidget* Now);
  bool Inside(const QPoint& Pos) const;
  bool ShowsFocusRect() const;

  bool FAutoDisableFocusControl = true;
  QPointer<QWidget> FFocusControl;
  bool FFocusRectDraw = false;
  bool FFocusControlOnClick = false;
  bool FFocusControlFocused = false;
  int FGroupIndex = 0;
  QPointer<TCustomImageList> FImages;
  QMetaObject::Connection FImageChangeLink;
  int FImageIndex = -1;
  bool FDown = false;
  bool FDragging = false;
  bool FAllowAllUp = false;
  TButtonLayout FLayout = TButtonLayout::blGlyphLeft;
  int FSpacing = 4;
  bool FTransparent = true;
  int FMargin = -1;
  bool FFlatUp = false;
  bool FFlatDown = false;
  bool FFlatHot = false;
  bool FMouseInControl = false;
  TButtonState FState = TButtonState::bsUp;
  TKPXSpeedButtonExActionLink* FActionLink = nullptr;  // child QObject
};
