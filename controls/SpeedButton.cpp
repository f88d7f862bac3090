/*
 * Runs a push button as a small state machine and paints it from that state. The mouse handlers
 * move FState while FDragging marks a press in progress, FDown holds the latched state of a
 * grouped button, and paintEvent brings FState in line with the enabled state before it picks the
 * face, the glyph list and the layout. Mouse and shortcut clicks both end in Click(), which emits
 * the signal, triggers the action and then moves the focus. Exclusive groups work by broadcast: a
 * changed button calls ButtonPressed on its siblings, and each adjusts itself.
 */
#include "controls/SpeedButton.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "controls/ImageList.h"
#include "controls/SpeedButtonActionLink.h"

namespace {

// Qt ends the program when an exception leaves an event handler: a failing click handler is
// contained here.
template <class F>
void Guarded(F&& Body) {
  // A throw skips the rest of Body, but the code after the Guarded call still runs.
  try {
    Body();
  } catch (...) {
  }
}

enum class TFaceState { Normal, Hot, Pressed, Disabled, Defaulted };

}  // namespace

TKPXSpeedButtonEx::TKPXSpeedButtonEx(QWidget* Parent) : QAbstractButton(Parent) {
  setGeometry(0, 0, 23, 22);
  // A click or Tab never moves the focus to the button, so the tied control keeps it.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, false);
  // A widget gets no event when another one gains focus, so the application's signal is watched.
  // With this as the context object, the connection ends with the button.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) { FocusChanged(Now); });
}

TKPXSpeedButtonEx::~TKPXSpeedButtonEx() = default;

// The hint is the current size, not one worked out from caption and image.
QSize TKPXSpeedButtonEx::sizeHint() const { return size(); }

void TKPXSpeedButtonEx::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  // Siblings copy the new value in ButtonPressed, which keeps one setting per group.
  NotifyGroupDown();
}

void TKPXSpeedButtonEx::SetGroupIndex(int Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  NotifyGroupDown();
}

// Latches or releases a grouped button; a button without a group can't be latched. While it is
// down and AllowAllUp is off, a call changes nothing, and the release comes from a sibling going
// down, through ButtonPressed.
void TKPXSpeedButtonEx::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown || (FDown && !FAllowAllUp)) return;
  FDown = Value;
  if (Value) {
    // Coming from bsDown, the pressed face is already showing, so no repaint is asked for here.
    if (FState == TButtonState::bsUp) update();
    FState = TButtonState::bsExclusive;
    // Sent after FDown is set, because the siblings read it from the sender.
    NotifyGroupDown();
  } else {
    FState = TButtonState::bsUp;
    repaint();
  }
}

void TKPXSpeedButtonEx::SetFlatUp(bool Value) {
  if (Value == FFlatUp) return;
  FFlatUp = Value;
  update();
}

void TKPXSpeedButtonEx::SetFlatDown(bool Value) {
  if (Value == FFlatDown) return;
  FFlatDown = Value;
  update();
}

void TKPXSpeedButtonEx::SetFlatHot(bool Value) {
  if (Value == FFlatHot) return;
  FFlatHot = Value;
  update();
}

void TKPXSpeedButtonEx::setFlat(bool Value) {
  SetFlatUp(Value);
  SetFlatDown(Value);
  SetFlatHot(Value);
}

void TKPXSpeedButtonEx::SyncFocusControlEnabled() {
  if (FAutoDisableFocusControl && FFocusControl && FFocusControl->isEnabled() != isEnabled())
    FFocusControl->setEnabled(isEnabled());
}

void TKPXSpeedButtonEx::SetAutoDisableFocusControl(bool Value) {
  FAutoDisableFocusControl = Value;
  if (Value) SyncFocusControlEnabled();
}

void TKPXSpeedButtonEx::SetFocusControl(QWidget* Control) {
  // Otherwise the end of the former control would still clear the focus flag, which by then
  // belongs to the new one.
  if (FFocusControl) disconnect(FFocusControl, &QObject::destroyed, this, nullptr);
  FFocusControl = Control;
  FFocusControlFocused = false;
  if (Control) {
    connect(Control, &QObject::destroyed, this, [this] {
      FFocusControlFocused = false;
      update();
    });
    SyncFocusControlEnabled();
    // Read after the sync, because disabling a focused widget takes its focus away.
    FFocusControlFocused = Control->hasFocus();
  }
  update();
}

void TKPXSpeedButtonEx::SetFocusRectDraw(bool Value) {
  FFocusRectDraw = Value;
  FFocusControlFocused = FFocusControl && FFocusControl->hasFocus();
  update();
}

void TKPXSpeedButtonEx::SetImages(TCustomImageList* List) {
  // Without this, a replaced list would go on causing repaints.
  disconnect(FImageChangeLink);
  FImages = List;
  if (List) FImageChangeLink = connect(List, &TCustomImageList::Changed, this, qOverload<>(&QWidget::update));
  update();
}

void TKPXSpeedButtonEx::SetImageIndex(int Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  update();
}

void TKPXSpeedButtonEx::SetLayout(TButtonLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  update();
}

void TKPXSpeedButtonEx::SetMargin(int Value) {
  // -1 is the lowest value accepted; anything below it leaves the margin unchanged.
  if (Value == FMargin || Value < -1) return;
  FMargin = Value;
  update();
}

void TKPXSpeedButtonEx::SetSpacing(int Value) {
  if (Value == FSpacing) return;
  FSpacing = Value;
  update();
}

void TKPXSpeedButtonEx::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  // The attribute promises Qt that each paint covers the whole widget, which holds only when
  // paintEvent fills the background.
  setAttribute(Qt::WA_OpaquePaintEvent, !Value);
  update();
}

QAction* TKPXSpeedButtonEx::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

void TKPXSpeedButtonEx::SetAction(QAction* Action) {
  // Deleting the old link ends its connection to the former action. The new link copies the
  // action's properties to the button while it is being constructed.
  delete FActionLink;
  FActionLink = Action ? new TKPXSpeedButtonExActionLink(this, Action) : nullptr;
}

// Picks the flat switch for the current state. The enabled state is asked directly, since FState
// turns to bsDisabled only on the next paint. With FlatUp on and FlatHot off, the button is flat
// at rest and gets a full bevel under the mouse.
bool TKPXSpeedButtonEx::IsFlatNow() const {
  if (!isEnabled()) return FFlatUp;
  if (FState == TButtonState::bsDown || FState == TButtonState::bsExclusive) return FFlatDown;
  return FMouseInControl ? FFlatHot : FFlatUp;
}

TCustomImageList* TKPXSpeedButtonEx::GlyphList() const {
  auto* Kpx = qobject_cast<TKPXImageList*>(FImages.data());
  if (!Kpx) return FImages;
  TCustomImageList* Companion = !isEnabled() ? Kpx->DisabledImages() : FMouseInControl ? Kpx->HotImages() : nullptr;
  // The image index and the layout are shared between the lists, so a companion counts only with
  // the same number and size of images. Otherwise the main list is used.
  if (Companion && Companion->Count() == Kpx->Count() && Companion->Width() == Kpx->Width() &&
      Companion->Height() == Kpx->Height())
    return Companion;
  return Kpx;
}

// With no tied control, FFocusRectDraw alone shows the rectangle; with one, it must also have the
// focus.
bool TKPXSpeedButtonEx::ShowsFocusRect() const { return FFocusRectDraw && (!FFocusControl || FFocusControlFocused); }

void TKPXSpeedButtonEx::paintEvent(QPaintEvent*) {
  Guarded([&] {
    // Settles FState before anything is drawn. A button enabled again returns to bsExclusive if it
    // was latched in a group. One painted disabled loses its pending press, so the later release
    // gives no click.
    if (isEnabled()) {
      if (FState == TButtonState::bsDisabled)
        FState = FDown && FGroupIndex != 0 ? TButtonState::bsExclusive : TButtonState::bsUp;
    } else {
      FState = TButtonState::bsDisabled;
      FDragging = false;
    }
    QPainter P(this);
    P.setFont(font());
    if (!FTransparent) P.fillRect(rect(), palette().button());

    const bool Pressed = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
    // The first match wins: a disabled button never looks pressed, and a pressed one never looks
    // hot.
    const TFaceState B = !isEnabled() ? TFaceState::Disabled
                         : Pressed    ? TFaceState::Pressed
                         : FMouseInControl ? TFaceState::Hot
                         : ShowsFocusRect() ? TFaceState::Defaulted
                                            : TFaceState::Normal;
    const bool Flat = IsFlatNow();
    QRect Face;
    // A flat button that shows the focus rectangle at rest takes the bevel branch, which gives it
    // the default-button frame.
    if (Flat && B != TFaceState::Defaulted) {
      // The tool-bar look: nothing at rest, raised when hot, sunken when pressed.
      QStyleOptionToolButton O;
      O.initFrom(this);
      O.rect = rect();
      O.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Sunken | QStyle::State_Raised);
      O.state |= QStyle::State_AutoRaise;
      if (B == TFaceState::Hot) O.state |= QStyle::State_MouseOver | QStyle::State_Raised;
      if (B == TFaceState::Pressed) O.state |= QStyle::State_Sunken | QStyle::State_On;
      if (B == TFaceState::Hot || B == TFaceState::Pressed) style()->drawPrimitive(QStyle::PE_PanelButtonTool, &O, &P, this);
      // The frame width is taken off even when no panel is drawn, so the contents stay put as the
      // button turns hot.
      const int M = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &O, this);
      Face = rect().adjusted(M, M, -M, -M);
    } else {
      QStyleOptionButton O;
      O.initFrom(this);
      O.rect = rect();
      O.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Sunken | QStyle::State_Raised);
      O.state |= B == TFaceState::Pressed ? QStyle::State_Sunken : QStyle::State_Raised;
      if (B == TFaceState::Hot) O.state |= QStyle::State_MouseOver;
      if (B == TFaceState::Defaulted) O.features |= QStyleOptionButton::DefaultButton;
      style()->drawControl(QStyle::CE_PushButtonBevel, &O, &P, this);
      Face = style()->subElementRect(QStyle::SE_PushButtonContents, &O, this);
    }
    // In the flat look, a press moves the contents one pixel to the right.
    const QPoint Offset = B == TFaceState::Pressed && Flat ? QPoint(1, 0) : QPoint(0, 0);

    TCustomImageList* List = GlyphList();
    // An index outside the list, such as the initial -1, leaves the caption to be laid out alone.
    const bool HasGlyph = List && FImageIndex >= 0 && FImageIndex < List->Count() && List->Width() > 0 &&
                          List->Height() > 0;
    TButtonFaceInput In;
    // Right and bottom are passed as one past the last pixel: left 2 and width 19 give 21, where
    // QRect::right() would say 20.
    In.Face = {Face.left(), Face.top(), Face.left() + Face.width(), Face.top() + Face.height()};
    In.Offset = {Offset.x(), Offset.y()};
    if (HasGlyph) {
      In.GlyphWidth = List->Width();
      In.GlyphHeight = List->Height();
    }
    if (!text().isEmpty()) {
      const QSize T = fontMetrics().size(Qt::TextShowMnemonic, text());
      // A caption wider than the face is laid out at the face's width. Its "&" marks are not
      // measured.
      In.CaptionWidth = std::min(T.width(), Face.width());
      In.CaptionHeight = T.height();
    }
    In.Layout = FLayout;
    In.Margin = FMargin;
    In.Spacing = FSpacing;
    In.RightToLeft = layoutDirection() == Qt::RightToLeft;
    const TButtonFace F = LayoutButtonFace(In);
    if (HasGlyph) {
      // A fitting companion already holds the state's look; the list itself gets the style's.
      const bool OwnLook = List != FImages || isEnabled();
      // The qualified name runs the base class's Draw even on a TKPXImageList, as GlyphList has
      // already chosen the list for this state.
      List->TCustomImageList::Draw(P, F.Glyph.X, F.Glyph.Y, FImageIndex, OwnLook);
    }
    if (!text().isEmpty()) {
      // Back to QRect's inclusive corners, hence the - 1.
      const QRect TextRect(QPoint(F.Caption.Left, F.Caption.Top), QPoint(F.Caption.Right - 1, F.Caption.Bottom - 1));
      style()->drawItemText(&P, TextRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                            QPalette::ButtonText);
    }
    if (ShowsFocusRect()) {
      QRect R = Face;
      const QRect Inner = rect().adjusted(2, 2, -2, -2);
      // A 23 x 22 button has an inner frame of 19 x 18 at (2, 2). It is used if it fits within the
      // face; with a thicker border the face itself is the frame.
      if (Face.contains(Inner)) R = Inner;
      QStyleOptionFocusRect O;
      O.initFrom(this);
      O.rect = R;
      // Styles draw focus frames only for keyboard focus; this one stands for the tied control's.
      O.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
      O.backgroundColor = palette().button().color();
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &O, &P, this);
    }
  });
}

bool TKPXSpeedButtonEx::Inside(const QPoint& Pos) const {
  return Pos.x() >= 0 && Pos.x() < width() && Pos.y() >= 0 && Pos.y() <= height();
}

bool TKPXSpeedButtonEx::hitButton(const QPoint& Pos) const { return Inside(Pos); }

void TKPXSpeedButtonEx::mousePressEvent(QMouseEvent* Event) {
  Event->accept();
  if (Event->button() != Qt::LeftButton || !isEnabled()) return;
  // A latched button keeps its look, but the press is still tracked so that the release can toggle
  // it.
  if (!FDown) {
    FState = TButtonState::bsDown;
    update();
  }
  FDragging = true;
}

void TKPXSpeedButtonEx::mouseMoveEvent(QMouseEvent* Event) {
  Event->accept();
  if (FDragging) {
    // While dragging, an unlatched button shows down inside and up outside, so leaving it before
    // the release visibly cancels the click. A latched one stays bsExclusive throughout.
    TButtonState New = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
    if (Inside(Event->position().toPoint())) New = FDown ? TButtonState::bsExclusive : TButtonState::bsDown;
    if (New != FState) {
      FState = New;
      update();
    }
  } else if (!FMouseInControl) {
    UpdateMouseTracking();
  }
}

void TKPXSpeedButtonEx::mouseReleaseEvent(QMouseEvent* Event) {
  Event->accept();
  if (!FDragging || Event->button() != Qt::LeftButton) return;
  Guarded([&] {
    // Cleared before any handler runs: one that opens a dialog must not find the button still
    // dragging.
    FDragging = false;
    const bool In = Inside(Event->position().toPoint());
    if (FGroupIndex == 0) {
      FState = TButtonState::bsUp;
      FMouseInControl = false;
      if (In) update();
    } else if (In) {
      // SetDown may refuse, as for a button that is down without AllowAllUp. The click is still
      // reported below.
      SetDown(!FDown);
      if (FDown) update();
    } else {
      if (FDown) FState = TButtonState::bsExclusive;
      update();
    }
    if (In) Click();
  });
  // Handlers may have moved windows or the pointer, so the hot state is read afresh.
  UpdateMouseTracking();
}

void TKPXSpeedButtonEx::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second press of a double click.
  mousePressEvent(Event);
}

void TKPXSpeedButtonEx::Click() {
  Guarded([&] {
    // If a Clicked() handler throws, the action isn't triggered, but the focus step below still
    // runs.
    emit Clicked();
    if (QAction* A = Action()) A->trigger();
  });
  // Tested after the handlers, so a control they have just disabled or hidden doesn't get the
  // focus.
  if (FFocusControl && isEnabled() && FFocusControlOnClick && FFocusControl->isEnabled() &&
      FFocusControl->isVisible() && FFocusControl->focusPolicy() != Qt::NoFocus)
    FFocusControl->setFocus(Qt::MouseFocusReason);
}

// Tells the buttons directly under the same parent about this one's group, Down and AllowAllUp.
// The search also finds this button, which ButtonPressed skips. Without a group or a parent there
// is nobody to tell.
void TKPXSpeedButtonEx::NotifyGroupDown() {
  if (FGroupIndex == 0 || !parentWidget()) return;
  for (auto* Other : parentWidget()->findChildren<TKPXSpeedButtonEx*>(Qt::FindDirectChildrenOnly))
    Other->ButtonPressed(FGroupIndex, this);
}

void TKPXSpeedButtonEx::ButtonPressed(int Group, TKPXSpeedButtonEx* Sender) {
  if (Group != FGroupIndex || Sender == this) return;
  if (Sender->FDown && FDown) {
    // Set directly, since SetDown would refuse the release when AllowAllUp is off. With A and B in
    // group 1 and B down, A going down makes B clear itself here.
    FDown = false;
    FState = TButtonState::bsUp;
    // FDown is already false here, so when the action reports the change, its link finds nothing
    // left to release.
    if (QAction* A = Action(); A && A->isCheckable()) A->setChecked(false);
    update();
  }
  // Copied without the setter, which would start another broadcast.
  FAllowAllUp = Sender->FAllowAllUp;
}

void TKPXSpeedButtonEx::MouseEntered() {
  FMouseInControl = true;
  if (isEnabled()) repaint();
}

void TKPXSpeedButtonEx::MouseLeft() {
  const bool Was = FMouseInControl;
  FMouseInControl = false;
  // A button that wasn't hot looks the same afterwards, so it needs no repaint.
  if (Was && isEnabled()) repaint();
}

void TKPXSpeedButtonEx::enterEvent(QEnterEvent* Event) {
  QAbstractButton::enterEvent(Event);
  MouseEntered();
}

void TKPXSpeedButtonEx::leaveEvent(QEvent* Event) {
  QAbstractButton::leaveEvent(Event);
  MouseLeft();
}

// Compares the hot state with the widget really under the pointer, for cases where no enter or
// leave event came, such as a button enabled beneath a resting mouse. It does nothing unless a
// flat switch is on.
void TKPXSpeedButtonEx::UpdateMouseTracking() {
  if (!(FFlatUp || FFlatDown || FFlatHot) || !isEnabled()) return;
  if (QApplication::widgetAt(QCursor::pos()) == this) MouseEntered();
  else MouseLeft();
}

// Runs on each focus change in the application, so it repaints only when the tied control gains or
// loses the focus.
void TKPXSpeedButtonEx::FocusChanged(QWidget* Now) {
  if (!FFocusControl) return;
  const bool Focused = Now == FFocusControl;
  if (Focused == FFocusControlFocused) return;
  FFocusControlFocused = Focused;
  update();
}

void TKPXSpeedButtonEx::changeEvent(QEvent* Event) {
  QAbstractButton::changeEvent(Event);
  // Qt also sends this when a parent is disabled or enabled, so the tied control follows that too.
  if (Event->type() == QEvent::EnabledChange) {
    SyncFocusControlEnabled();
    UpdateMouseTracking();
    repaint();
  }
}

bool TKPXSpeedButtonEx::event(QEvent* Event) {
  // Handled here so that the caption's accelerator runs Click() instead of QAbstractButton's own
  // click. A hidden or disabled button leaves the event unhandled.
  if (Event->type() == QEvent::Shortcut) {
    if (isEnabled() && isVisible() && parentWidget() && parentWidget()->isVisible()) {
      Click();
      return true;
    }
    return false;
  }
  return QAbstractButton::event(Event);
}
