/*
 * Edits two check boxes and two level sliders, one pair for full and one for differential or
 * incremental backups, both built by the same lambda. Toggling a box refreshes the dialog, which
 * reads the state back and enables the matching slider row. Captions, visibility and the enabled
 * state of the boxes come from the model's functions and fields.
 */
#include "wizards/SettingsCompressionPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "wizards/model/SettingsFlow.h"

TSettingsCompressionPage::TSettingsCompressionPage(TSettingsPageHost& Host) : TSettingsWizardPage(Host, "Compression") {
  QWidget* page = FPage;
  auto* v = new QVBoxLayout(page);
  // Box, Slider and Row are references to the members, so the call fills them in; both must be set
  // before Read, Write or Refresh runs.
  auto level = [&](QCheckBox*& Box, QSlider*& Slider, QWidget*& Row, const char* BoxName, const char* SliderName,
                   const QString& Caption) {
    Box = Named(new QCheckBox(Caption, page), BoxName);
    v->addWidget(Box);
    Row = new QWidget(page);
    auto* h = new QHBoxLayout(Row);
    h->addWidget(PlainLabel("Compression Level", Row));
    auto* fast = new QPushButton("< Fast", Row);
    Slider = Named(new QSlider(Qt::Horizontal, Row), SliderName);
    Slider->setRange(1, 9);
    Slider->setTickPosition(QSlider::TicksBelow);
    auto* best = new QPushButton("Best >", Row);
    // Push buttons in a dialog are auto-default, so without this Enter could step the level
    // instead of pressing the wizard's own button.
    fast->setAutoDefault(false);
    best->setAutoDefault(false);
    h->addWidget(fast);
    h->addWidget(Slider, 1);
    h->addWidget(best);
    v->addWidget(Row);
    QSlider* s = Slider;
    // One step down, held at the slider's minimum: 5 becomes 4, while 1 gives max(1, 0) and stays
    // 1.
    connect(fast, &QPushButton::clicked, this, [s] { s->setValue(std::max(s->minimum(), s->value() - 1)); });
    connect(best, &QPushButton::clicked, this, [s] { s->setValue(std::min(s->maximum(), s->value() + 1)); });
    connect(Box, &QCheckBox::toggled, this, [this] { FHost.Refresh(); });
  };
  level(FCompressFull, FLevelFull, FLevelFullRow, "chbCompressFull", "trbCompressionFull", "Compress Full backup");
  level(FCompressDiff, FLevelDiff, FLevelDiffRow, "chbCompressDiff", "trbCompressionDiff",
        "Compress Differential backup");
  v->addStretch(1);
}

void TSettingsCompressionPage::Read(TSettingsState& S) const {
  S.CompressFull = FCompressFull->isChecked();
  S.CompressDiff = FCompressDiff->isChecked();
  S.LevelFull = FLevelFull->value();
  S.LevelDiff = FLevelDiff->value();
}

// QSlider clamps to its range, so a stored level of 0 becomes 1 and is read back as 1.
void TSettingsCompressionPage::Write(const TSettingsState& S) {
  FCompressFull->setChecked(S.CompressFull);
  FCompressDiff->setChecked(S.CompressDiff);
  FLevelFull->setValue(S.LevelFull);
  FLevelDiff->setValue(S.LevelDiff);
}

void TSettingsCompressionPage::Refresh(const TSettingsState& S) {
  FCompressFull->setText(Q(CompressFullCaption(S)));
  FCompressFull->setEnabled(FullBoxesEnabled(S));
  FCompressDiff->setText(Q(CompressDiffCaption(S)));
  FCompressDiff->setVisible(DiffCompressionVisible(S));
  FCompressDiff->setEnabled(S.DiffBoxesEnabled);
  // The rows follow the boxes as just read. A hidden or disabled row keeps its slider value, and
  // Read still returns it.
  FLevelFullRow->setEnabled(S.CompressFull);
  FLevelDiffRow->setVisible(DiffCompressionVisible(S));
  FLevelDiffRow->setEnabled(S.CompressDiff);
}
