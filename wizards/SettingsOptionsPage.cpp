/*
 * Builds the backup options page and copies its ticks, speed limit and combo indexes to and from
 * the state. Ticking the speed limit reveals its value, unit and, if the model's rule allows, its
 * scope; Refresh does this from the state, not from the checkbox directly. The two scope texts
 * also come from the state, so they are blank until the first Refresh.
 */
#include "wizards/SettingsOptionsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/StyledLabels.h"
#include "records/TransferLimits.h"
#include "wizards/UpDownEdit.h"
#include "wizards/model/SettingsFlow.h"

TSettingsOptionsPage::TSettingsOptionsPage(TSettingsPageHost& Host) : TSettingsWizardPage(Host, "Options") {
  QWidget* page = FPage;
  auto* v = new QVBoxLayout(page);
  FPowerOff = Named(new QCheckBox("Power OFF before backup", page), "chbPowerOffBefore");
  FQuiesced = Named(new QCheckBox("Create Quiesced Snapshot", page), "chbQuiscedSnapshot");
  FMountable = Named(new QCheckBox("For each backup disk file create read-write, empty, mountable differential disk file",
                                   page),
                     "chbCreateMountableDiff");
  FOVFError = Named(new QCheckBox("If retrieving OVF descriptor of backuped VM fail, log this as ERROR in the backup log",
                                  page),
                    "chbIfOVFDescRetrieveFailLogError");
  // FOVFError is left out because the note explains FMountable and belongs right under it; the OVF
  // box follows after the note.
  for (QCheckBox* b : {FPowerOff, FQuiesced, FMountable}) v->addWidget(b);
  v->addWidget(Note("When disk backup file is mounted not in read-only mode, some parts in this backup file may be "
                    "overwritten. Also some disk files e.g. compressed can't be usually directly mounted / "
                    "used.\n\nTherefore for each backup file may be created empty differential uncompressed read-write "
                    "disk file, which \\u1\\b1can be mounted / used\\b0\\u0 (e.g. for virtual machine execution) "
                    "\\u1\\b1without backup file overwriting.\\u0\\b0",
                    page, 110));
  v->addWidget(FOVFError);
  auto* lh = new QHBoxLayout;
  FLimit = Named(new QCheckBox("Limit transfer speed", page), "chbLimitSpeed");
  FLimitSpeed = new TUpDownEdit(0, 100000, 5, page);
  FLimitSpeed->Edit()->setObjectName("edLimitSpeed");
  FLimitSpeed->setMaximumWidth(90);
  FLimitUnit = Named(new QComboBox(page), "cbLimitSpeed");
  for (const char* u : TransferLimitUnitNames) FLimitUnit->addItem(u);
  FLimitScope = Named(new QComboBox(page), "cbLimitSpeedScope");
  // Two items must exist before Refresh runs, as it only renames items 0 and 1. Renaming keeps the
  // selected index, so the texts can change with the state without losing the choice.
  FLimitScope->addItems({{}, {}});
  lh->addWidget(FLimit);
  lh->addWidget(FLimitSpeed);
  lh->addWidget(FLimitUnit);
  lh->addWidget(FLimitScope);
  lh->addStretch(1);
  v->addLayout(lh);
  v->addStretch(1);
  // While the wizard writes, the scope comes from the state, -1 included, so no default is put in.
  // On a click with the scope at -1, index 0 is selected; that change refreshes through the
  // currentIndexChanged handler below, and the last line then refreshes again. A scope already at
  // 1 stays, and only the last line refreshes.
  connect(FLimit, &QCheckBox::toggled, this, [this](bool On) {
    if (FHost.Writing()) return;
    // A click shows the scope with a choice made.
    if (On && FLimitScope->currentIndex() < 0) FLimitScope->setCurrentIndex(0);
    FHost.Refresh();
  });
  connect(FLimitSpeed, &TUpDownEdit::textChanged, this, [this] { FHost.Refresh(); });
  for (QComboBox* c : {FLimitUnit, FLimitScope})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { FHost.Refresh(); });
}

void TSettingsOptionsPage::Read(TSettingsState& S) const {
  S.PowerOffBefore = FPowerOff->isChecked();
  S.QuiescedSnapshot = FQuiesced->isChecked();
  S.CreateMountableDiff = FMountable->isChecked();
  S.OVFFailLogError = FOVFError->isChecked();
  S.LimitSpeed = FLimit->isChecked();
  S.LimitSpeedText = S8(FLimitSpeed->text());
  S.LimitUnit = FLimitUnit->currentIndex();
  // Can be -1, as after a Write of -1, so code using LimitScope has to allow for no choice.
  S.LimitScope = FLimitScope->currentIndex();
}

void TSettingsOptionsPage::Write(const TSettingsState& S) {
  FPowerOff->setChecked(S.PowerOffBefore);
  FQuiesced->setChecked(S.QuiescedSnapshot);
  FMountable->setChecked(S.CreateMountableDiff);
  FOVFError->setChecked(S.OVFFailLogError);
  FLimit->setChecked(S.LimitSpeed);
  FLimitSpeed->setText(Q(S.LimitSpeedText));
  FLimitUnit->setCurrentIndex(S.LimitUnit);
  FLimitScope->setCurrentIndex(S.LimitScope);
}

void TSettingsOptionsPage::Refresh(const TSettingsState& S) {
  FLimitSpeed->setVisible(S.LimitSpeed);
  FLimitUnit->setVisible(S.LimitSpeed);
  FLimitScope->setVisible(LimitScopeVisible(S));
  for (int i = 0; i < 2; ++i) FLimitScope->setItemText(i, Q(LimitScopeItem(S, i)));
}
