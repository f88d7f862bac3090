/*
 * Draws a push button whose picture depends on its enabled state and the mouse. The setters store
 * list indexes and call RefreshIcon, which rebuilds the QIcon; paintEvent then picks one mode from
 * it, using the hover flag kept by enterEvent and leaveEvent.
 */
#include "wizards/StateImageButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "controls/ImageList.h"

TStateImageButton::TStateImageButton(const QString& Text, QWidget* Parent) : QPushButton(Text, Parent) {}

void TStateImageButton::SetImages(TCustomImageList* List, int ImageIndex) {
  // Without this, a replaced list would go on triggering RefreshIcon, and setting the same list
  // twice would connect it twice.
  if (FImagesLink) disconnect(FImagesLink);
  FImages = List;
  FImageIndex = ImageIndex;
  if (List) FImagesLink = connect(List, &TCustomImageList::Changed, this, [this] { RefreshIcon(); });
  RefreshIcon();
}

void TStateImageButton::SetDisabledImageIndex(int Index) {
  if (Index == FDisabledImageIndex) return;
  FDisabledImageIndex = Index;
  RefreshIcon();
}

void TStateImageButton::SetHotImageIndex(int Index) {
  if (Index == FHotImageIndex) return;
  FHotImageIndex = Index;
  RefreshIcon();
}

void TStateImageButton::RefreshIcon() {
  QIcon Icon;
  if (FImages) {
    const QImage Normal = FImages->Image(FImageIndex);
    // A missing normal image leaves the icon empty, even if the disabled or hot one exists. If one
    // of those is missing, its mode gets no pixmap and QIcon falls back on what it has.
    if (!Normal.isNull()) {
      Icon.addPixmap(QPixmap::fromImage(Normal), QIcon::Normal);
      const QImage Disabled = FImages->Image(FDisabledImageIndex);
      if (!Disabled.isNull()) Icon.addPixmap(QPixmap::fromImage(Disabled), QIcon::Disabled);
      const QImage Hot = FImages->Image(FHotImageIndex);
      if (!Hot.isNull()) Icon.addPixmap(QPixmap::fromImage(Hot), QIcon::Active);
      setIconSize(Normal.size());
    }
  }
  setIcon(Icon);
}

void TStateImageButton::enterEvent(QEnterEvent* Event) {
  FMouseInControl = true;
  update();
  QPushButton::enterEvent(Event);
}

void TStateImageButton::leaveEvent(QEvent* Event) {
  FMouseInControl = false;
  update();
  QPushButton::leaveEvent(Event);
}

void TStateImageButton::paintEvent(QPaintEvent*) {
  QStylePainter Painter(this);
  QStyleOptionButton Option;
  initStyleOption(&Option);
  if (!Option.icon.isNull()) {
    // The style would show Active for the focus; hand it one picture for every mode instead.
    const QIcon::Mode Mode = !isEnabled() ? QIcon::Disabled : FMouseInControl ? QIcon::Active : QIcon::Normal;
    // Disabled wins over hover. With focus but no mouse, Mode is Normal and all four modes below
    // get the normal picture, so it does not matter which one the style asks for.
    const QPixmap Shown = icon().pixmap(iconSize(), Mode);
    QIcon Fixed;
    for (const QIcon::Mode M : {QIcon::Normal, QIcon::Active, QIcon::Disabled, QIcon::Selected})
      Fixed.addPixmap(Shown, M);
    Option.icon = Fixed;
  }
  Painter.drawControl(QStyle::CE_PushButton, Option);
}
