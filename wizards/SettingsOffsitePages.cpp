/*
 * Lays out the two offsite pages and moves their values between controls and state. Both hold a
 * TOffsiteStoragePanel for the storage part and add their own controls around it: the transport
 * folder and count on one, the same-server tick and speed limit on the other. Changes to those own
 * controls call FHost.Refresh(), and Refresh sets what is visible from the state. The folder,
 * count and speed go to the state as typed, with no checking here.
 */
#include "wizards/SettingsOffsitePages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/StyledLabels.h"
#include "wizards/FolderEditMenu.h"
#include "wizards/UpDownEdit.h"
#include "wizards/model/SettingsFlow.h"

// ---- page 4 ----

TSettingsOffsiteFullPage::TSettingsOffsiteFullPage(TSettingsPageHost& Host)
    : TSettingsWizardPage(Host, "OffsiteFull"), FStorage(Host, nullptr) {
  QWidget* page = FPage;
  auto* v = new QVBoxLayout(page);
  v->addWidget(PlainLabel("Transport medium folder (for full backups)", page));
  auto* h = new QHBoxLayout;
  FTransportPath = NamedEdit("edOffsiteTransportPath", page);
  auto* b = Named(new QPushButton("Browse", page), "btOffsiteTransportPath");
  b->setAutoDefault(false);
  h->addWidget(FTransportPath, 1);
  h->addWidget(b);
  v->addLayout(h);
  auto* ch = new QHBoxLayout;
  FTransCnt = new TUpDownEdit(0, 20, 2, page);
  FTransCnt->Edit()->setObjectName("edOffsiteTransPathFullCnt");
  FTransCnt->setMaximumWidth(80);
  ch->addWidget(FTransCnt);
  ch->addWidget(PlainLabel("Other full backups kept in transport medium folder", page));
  ch->addStretch(1);
  v->addLayout(ch);
  connect(b, &QPushButton::clicked, this, [this] {
    Guard([this] { FHost.Form().BrowseFolder(FTransportPath, "Full Backups Transport Medium Folder"); });
  });
  connect(FTransportPath, &QLineEdit::textChanged, this, [this] { FHost.Refresh(); });
  connect(FTransCnt, &TUpDownEdit::textChanged, this, [this] { FHost.Refresh(); });
  AttachFolderEditMenu(FTransportPath, FHost.Form());
  auto* heading = new TMultiFontText(page);
  heading->SetCaption("Offsite storage where \\u1Full backups\\u0 are (should be) accessible");
  heading->setMinimumHeight(20);
  v->addSpacing(6);
  v->addWidget(heading);
  // The panel adds its widgets in two calls, which lets the differential page put its same-server
  // checkbox between them.
  FStorage.AddKindRow(page, v);
  FStorage.AddServerAndFolder(page, v);
  v->addStretch(1);
}

void TSettingsOffsiteFullPage::Read(TSettingsState& S) const {
  S.TransportPath = S8(FTransportPath->text());
  S.TransPathFullCnt = S8(FTransCnt->text());
  FStorage.Read(S.FullStorage);
}

// Each setter that changes a value signals FHost.Refresh() at once, before the later controls are
// set; a state read from the controls at that moment mixes old and new values.
void TSettingsOffsiteFullPage::Write(const TSettingsState& S) {
  FTransportPath->setText(Q(S.TransportPath));
  FTransCnt->setText(Q(S.TransPathFullCnt));
  FStorage.Write(S.FullStorage);
}

void TSettingsOffsiteFullPage::Refresh(const TSettingsState& S) {
  FStorage.Refresh(S.FullStorage, SFTPPanelVisible(S.FullStorage));
}

// ---- page 5 ----

TSettingsOffsiteDiffIncrPage::TSettingsOffsiteDiffIncrPage(TSettingsPageHost& Host, TOffsiteStoragePanel& Full)
    : TSettingsWizardPage(Host, "OffsiteDiffIncr"), FStorage(Host, &Full) {
  // Full is page 4's panel, handed to FStorage by address above, so that page has to be built
  // first. Page 4 itself passes nullptr, having no other storage to take settings from.
  QWidget* page = FPage;
  auto* v = new QVBoxLayout(page);
  FHeading = Named(new TMultiFontText(page), "mftOffsiteDiffStorage");
  FHeading->setMinimumHeight(20);
  v->addWidget(FHeading);
  FStorage.AddKindRow(page, v);
  FSameAsFull = Named(new QCheckBox("Same SFTP server, login as for full backups", page), "chbSFTPDiffSameAsFull");
  v->addWidget(FSameAsFull);
  connect(FSameAsFull, &QCheckBox::toggled, this, [this] { FHost.Refresh(); });
  FStorage.AddServerAndFolder(page, v);
  auto* lp = Named(new QWidget(page), "PanelOffsiteDiffLimitSpeed");
  auto* lh = new QHBoxLayout(lp);
  lh->setContentsMargins(0, 0, 0, 0);
  FLimit = Named(new QCheckBox("Limit transfer speed", lp), "chbOffsiteDiffLimitSpeed");
  FLimitSpeed = new TUpDownEdit(0, 100000, 5, lp);
  FLimitSpeed->Edit()->setObjectName("edOffsiteDiffLimitSpeed");
  FLimitSpeed->setMaximumWidth(90);
  FLimitUnit = Named(new QComboBox(lp), "cbOffsiteDiffLimitSpeed");
  // The state keeps the unit as an index into OffsiteDiffLimitUnitItems, so reordering that array
  // changes what an index means. Filling comes before the connect below, so the combo's step from
  // no selection (-1) to its first item (0) asks for no refresh.
  for (const char* u : OffsiteDiffLimitUnitItems) FLimitUnit->addItem(u);
  lh->addWidget(FLimit);
  lh->addWidget(FLimitSpeed);
  lh->addWidget(FLimitUnit);
  lh->addStretch(1);
  v->addWidget(lp);
  connect(FLimit, &QCheckBox::toggled, this, [this] { FHost.Refresh(); });
  connect(FLimitSpeed, &TUpDownEdit::textChanged, this, [this] { FHost.Refresh(); });
  connect(FLimitUnit, &QComboBox::currentIndexChanged, this, [this] { FHost.Refresh(); });
  v->addStretch(1);
}

// Hidden controls are read too: with the limit unticked, speed and unit still reach the state, so
// ticking it again brings the same values back.
void TSettingsOffsiteDiffIncrPage::Read(TSettingsState& S) const {
  FStorage.Read(S.DiffStorage);
  S.SFTPDiffSameAsFull = FSameAsFull->isChecked();
  S.DiffLimitSpeed = FLimit->isChecked();
  S.DiffLimitSpeedText = S8(FLimitSpeed->text());
  S.DiffLimitUnit = FLimitUnit->currentIndex();
}

void TSettingsOffsiteDiffIncrPage::Write(const TSettingsState& S) {
  FStorage.Write(S.DiffStorage);
  FSameAsFull->setChecked(S.SFTPDiffSameAsFull);
  FLimit->setChecked(S.DiffLimitSpeed);
  FLimitSpeed->setText(Q(S.DiffLimitSpeedText));
  FLimitUnit->setCurrentIndex(S.DiffLimitUnit);
}

void TSettingsOffsiteDiffIncrPage::Refresh(const TSettingsState& S) {
  // The visibility rule takes the whole state here, where page 4's rule needs just its own
  // storage.
  FStorage.Refresh(S.DiffStorage, SFTPDiffPanelVisible(S));
  FSameAsFull->setVisible(SameAsFullVisible(S));
  FLimitSpeed->setVisible(S.DiffLimitSpeed);
  FLimitUnit->setVisible(S.DiffLimitSpeed);
  FHeading->SetCaption(Q(OffsiteDiffHeading(S)));
}
