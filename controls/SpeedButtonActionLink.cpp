/*
 * Keeps a speed button in step with a QAction. On each changed() signal the link compares the
 * action with FSeen, its snapshot from the last round, and passes on a changed check state, group
 * or image index if the button still held the old value. ActionChange then copies caption, enabled
 * state, hint and visibility outright. The TKPXAction setters emit changed() too, so their extra
 * properties take the same route.
 */
#include "controls/SpeedButtonActionLink.h"

#include "controls/ImageList.h"
#include "controls/SpeedButton.h"

void TKPXAction::SetGroupIndex(int Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  emit changed();
}

void TKPXAction::SetImageIndex(int Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  emit changed();
}

void TKPXAction::SetImages(TCustomImageList* List) {
  if (List == FImages) return;
  FImages = List;
  emit changed();
}

// The button is the link's QObject parent, so the link is destroyed with it.
TKPXSpeedButtonExActionLink::TKPXSpeedButtonExActionLink(TKPXSpeedButtonEx* Client, QAction* Action)
    : QObject(Client), FClient(Client), FAction(Action), FSeen(Read(Action)) {
  connect(Action, &QAction::changed, this, &TKPXSpeedButtonExActionLink::ActionChanged);
  ActionChange();
}

TKPXSpeedButtonExActionLink::TSeen TKPXSpeedButtonExActionLink::Read(const QAction* Action) {
  TSeen S;
  S.Checked = Action->isChecked();
  // A plain QAction has no group or image index, so those fields keep their defaults.
  if (auto* K = qobject_cast<const TKPXAction*>(Action)) {
    S.GroupIndex = K->GroupIndex();
    S.ImageIndex = K->ImageIndex();
  }
  return S;
}

bool TKPXSpeedButtonExActionLink::IsCheckedLinked() const {
  // The button counts as linked while it agrees with the last check state seen. If it was latched
  // by hand while the action stayed unchecked, a later check no longer drives it.
  return FAction && FClient->GroupIndex() != 0 && FClient->AllowAllUp() && FClient->Down() == FSeen.Checked;
}

bool TKPXSpeedButtonExActionLink::IsGroupIndexLinked() const {
  return qobject_cast<const TKPXAction*>(FAction.data()) && FClient->GroupIndex() == FSeen.GroupIndex;
}

bool TKPXSpeedButtonExActionLink::IsImageIndexLinked() const {
  return qobject_cast<const TKPXAction*>(FAction.data()) && FClient->ImageIndex() == FSeen.ImageIndex;
}

void TKPXSpeedButtonExActionLink::ActionChanged() {
  if (!FAction) return;
  // Linking is judged against the values before this change.
  const TSeen Now = Read(FAction);
  if (Now.Checked != FSeen.Checked && IsCheckedLinked()) FClient->SetDown(Now.Checked);
  if (Now.GroupIndex != FSeen.GroupIndex && IsGroupIndexLinked()) FClient->SetGroupIndex(Now.GroupIndex);
  if (Now.ImageIndex != FSeen.ImageIndex && IsImageIndexLinked()) FClient->SetImageIndex(Now.ImageIndex);
  FSeen = Now;
  ActionChange();
}

void TKPXSpeedButtonExActionLink::ActionChange() {
  FClient->setText(FAction->text());
  FClient->setEnabled(FAction->isEnabled());
  FClient->setToolTip(FAction->toolTip());
  if (FClient->parentWidget()) FClient->setVisible(FAction->isVisible());  // never opens a window
  if (auto* K = qobject_cast<TKPXAction*>(FAction.data())) {
    // The action's group is adopted only by a button without one: a button in group 2 keeps it
    // when the action says 5.
    if (FClient->GroupIndex() == 0 && K->GroupIndex() != FClient->GroupIndex()) FClient->SetGroupIndex(K->GroupIndex());
    FClient->SetImages(K->Images());
    FClient->SetImageIndex(K->ImageIndex());
  }
}
