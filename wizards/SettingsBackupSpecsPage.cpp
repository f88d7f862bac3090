/*
 * Edits a backup job's folders, rotation counts and differential size limit, and previews the
 * resulting rotation. The widgets hold the values: Read copies them into a TSettingsState and
 * Write puts one back. A change by the user leads to the host's Refresh, while the page's own
 * Refresh derives captions, visibility, totals and preview from the state it is given, leaving the
 * choices alone. Combo box choices travel as bare indexes, so the order of the items is part of
 * what a state means.
 */
#include "wizards/SettingsBackupSpecsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>

#include "controls/ImageList.h"
#include "wizards/FolderEditMenu.h"
#include "wizards/model/RotationPreview.h"
#include "wizards/model/SettingsFlow.h"

namespace {

// The preview: draws what the model lays out.
class TRotationPreview : public QWidget {
 public:
  // Keeps a callback instead of counts: every paint asks for the current ones, so a change needs
  // no more than update().
  TRotationPreview(std::function<TRotationCounts()> Counts, TCustomImageList* Images, QWidget* Parent)
      : QWidget(Parent), FCounts(std::move(Counts)), FImages(Images) {
    setObjectName("PaintBoxBR");
    setMinimumHeight(24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!FImages) return;
    // Icons stand on the lower edge with one pixel free: at height 24 and icon height 16 the top
    // is 24 - 1 - 16 = 7.
    for (const TPreviewIconPos& icon : RotationPreviewIcons(FCounts(), 2, FImages->Width(), width()))
      FImages->Draw(p, icon.X, height() - 1 - FImages->Height(), icon.Icon);
  }

 private:
  std::function<TRotationCounts()> FCounts;
  TCustomImageList* FImages;
};

}  // namespace

TSettingsBackupSpecsPage::TSettingsBackupSpecsPage(TSettingsPageHost& Host, TCustomImageList* BackupImages)
    : TSettingsWizardPage(Host, "BackupSpecs") {
  QWidget* page = FPage;
  auto* v = new QVBoxLayout(page);
  FBackupsFolderLabel = Named(PlainLabel("Backups Folder", page), "LabelBackupsFolder");
  v->addWidget(FBackupsFolderLabel);
  auto* h = new QHBoxLayout;
  FBackupsFolder = NamedEdit("edBackupsFolder", page);
  auto* browse = Named(new QPushButton("Browse", page), "btBackupsFolder");
  // In a dialog an auto-default button can be pressed by Enter in an edit, which would open the
  // folder dialog unasked.
  browse->setAutoDefault(false);
  h->addWidget(FBackupsFolder, 1);
  h->addWidget(browse);
  v->addLayout(h);
  connect(browse, &QPushButton::clicked, this, [this] {
    Guard([this] {
      // Read at the click, so the title fits the backup management that applies then and not the
      // one at construction.
      const TSettingsState s = FHost.State();
      FHost.Form().BrowseFolder(FBackupsFolder, s.Applied == TBackupManagement::FullDiffOther
                                                     ? "Destination Folder for Differential Backups"
                                                 : s.Applied == TBackupManagement::FullIncOther
                                                     ? "Destination Folder for Incremental Backups"
                                                     : "Destination Folder for Backups");
    });
  });

  // Must come before the connections below: it creates the combo boxes, the second folder edit and
  // the buttons they use.
  v->addWidget(BuildRotationPanel(BackupImages));
  v->addStretch(1);

  for (QLineEdit* e : {FBackupsFolder, FMaxDiffSize, FFullBackupsFolder})
    connect(e, &QLineEdit::textChanged, this, [this] { FHost.Refresh(); });
  for (QComboBox* c : {FHistFull, FHistDiff, FHistMonths, FMaxDiffUnit})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { FHost.Refresh(); });
  // Not wired straight to Refresh like the others, because the choice may first have to be
  // corrected; MonthDayChange refreshes at its end.
  connect(FHistMonthDay, &QComboBox::currentIndexChanged, this, [this] { Guard([this] { MonthDayChange(); }); });
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{FAutoPurge, FIfNoFullCreateDiff, FIfNoFullTerminate})
    connect(b, &QAbstractButton::toggled, this, [this] { FHost.Refresh(); });
  for (QLineEdit* e : {FBackupsFolder, FFullBackupsFolder}) AttachFolderEditMenu(e, FHost.Form());
}

QWidget* TSettingsBackupSpecsPage::BuildRotationPanel(TCustomImageList* BackupImages) {
  FPanelBR = Named(new QGroupBox("Backups Rotation", FPage), "PanelBR");
  auto* g = new QGridLayout(FPanelBR);
  FHistFull = Named(new QComboBox(FPanelBR), "cbBR_HistoryFull");
  // Index 0 reads "1 full", so the number kept is the index plus one: index 6 means 7 full
  // backups.
  for (int i = 1; i <= 21; ++i) FHistFull->addItem(QString("%1 full").arg(i));
  FHistDiff = Named(new QComboBox(FPanelBR), "cbBR_HistoryDiff");
  // Added blank to fix the number of items; their texts depend on the state and are set in
  // Refresh.
  for (int i = 0; i < kHistoryDiffItems; ++i) FHistDiff->addItem({});
  FHistMonths = Named(new QComboBox(FPanelBR), "cbBR_HistoryMonths");
  FHistMonths->addItem("none");
  // Here the index is the number of months itself, with 0 for none. The singular needs its own
  // line, and the loop goes on at 2.
  FHistMonths->addItem("1 month");
  for (int i = 2; i <= 12; ++i) FHistMonths->addItem(QString("%1 months").arg(i));
  FHistMonthDay = Named(new QComboBox(FPanelBR), "cbBR_HistoryMonthDay");
  FHistMonthDay->addItem("none");
  // After "none" at 0 the index equals the day: 15 reads "15. of month".
  for (int i = 1; i <= 31; ++i) FHistMonthDay->addItem(QString("%1. of month").arg(i));
  g->addWidget(FHistFull, 0, 0);
  g->addWidget(FHistDiff, 0, 1);
  g->addWidget(FHistMonths, 0, 2);
  g->addWidget(FHistMonthDay, 0, 3);
  FPreview = new TRotationPreview([this] { return RotationCounts(FHost.State()); }, BackupImages, FPanelBR);
  g->addWidget(FPreview, 1, 0, 1, 4);
  FTotals = Named(PlainLabel({}, FPanelBR), "LabelBR_TotalBackups");
  g->addWidget(FTotals, 2, 0, 1, 4);
  FMaxDiffLabel = Named(PlainLabel("Max size of differential backup", FPanelBR), "LabelMaxDiffSize");
  FMaxDiffSize = NamedEdit("edMaxDiffSize", FPanelBR);
  // Four characters at most, so 9999 is the largest plain number that fits.
  FMaxDiffSize->setMaxLength(4);
  FMaxDiffUnit = Named(new QComboBox(FPanelBR), "cbMaxDiffSizeUnit");
  for (const char* u : MaxDiffSizeUnitItems) FMaxDiffUnit->addItem(u);
  g->addWidget(FMaxDiffLabel, 3, 0);
  g->addWidget(FMaxDiffSize, 3, 1);
  g->addWidget(FMaxDiffUnit, 3, 2);
  // The group lies inside the rotation panel, so hiding the panel hides it too, whatever its own
  // visibility.
  g->addWidget(BuildFullFolderGroup(), 4, 0, 1, 4);
  return FPanelBR;
}

QWidget* TSettingsBackupSpecsPage::BuildFullFolderGroup() {
  FFullFolderGroup = new QWidget(FPanelBR);
  auto* fv = new QVBoxLayout(FFullFolderGroup);
  fv->setContentsMargins(0, 0, 0, 0);
  fv->addWidget(Named(PlainLabel("Full Backups Folder", FFullFolderGroup), "LabelFullBckpFolder"));
  auto* fh = new QHBoxLayout;
  FFullBackupsFolder = NamedEdit("edFullBackupsFolder", FFullFolderGroup);
  auto* fb = Named(new QPushButton("Browse", FFullFolderGroup), "btFullBackupsFolder");
  fb->setAutoDefault(false);
  fh->addWidget(FFullBackupsFolder, 1);
  fh->addWidget(fb);
  fv->addLayout(fh);
  FAutoPurge = Named(new QCheckBox("Remove old backups from full backups folder, when is accessible (connected)",
                                   FFullFolderGroup),
                     "chbAutoPurgeFBFolder");
  fv->addWidget(FAutoPurge);
  fv->addWidget(Named(PlainLabel("When full backups folder is not accessible (e.g. is disconnected)", FFullFolderGroup),
                      "LabelFullBackupNotAccessible"));
  // Makes the two radio buttons exclude each other. Write reaches this group through the button,
  // so both must stay in it.
  auto* rg = new QButtonGroup(FFullFolderGroup);
  FIfNoFullCreateDiff =
      Named(new QRadioButton("Create differential backup", FFullFolderGroup), "rbIfNoFullFolderCreateDiff");
  FIfNoFullTerminate =
      Named(new QRadioButton("Terminate backup with error", FFullFolderGroup), "rbIfNoFullFolderTerminate");
  rg->addButton(FIfNoFullCreateDiff);
  rg->addButton(FIfNoFullTerminate);
  auto* rh = new QHBoxLayout;
  rh->addWidget(FIfNoFullCreateDiff);
  rh->addWidget(FIfNoFullTerminate);
  rh->addStretch(1);
  fv->addLayout(rh);
  connect(fb, &QPushButton::clicked, this, [this] {
    Guard([this] { FHost.Form().BrowseFolder(FFullBackupsFolder, "Destination Folder for Full Backups"); });
  });
  return FFullFolderGroup;
}

void TSettingsBackupSpecsPage::MonthDayChange() {
  // Two cases are left out: the change made by setCurrentIndex below, which calls this method
  // again before it returns, and changes made while the host is writing a state, whose values must
  // not be corrected or refreshed halfway.
  if (FMonthDayLock || FHost.Writing()) return;
  FMonthDayLock = true;
  const int index = MonthDayAfterChoice(FHistMonthDay->currentIndex());
  // MonthDayAfterChoice may answer with another index than the one chosen; the box is touched only
  // then.
  if (index != FHistMonthDay->currentIndex()) FHistMonthDay->setCurrentIndex(index);
  FMonthDayLock = false;
  // Runs once per choice, after the correction, so the host sees the final index.
  FHost.Refresh();
}

void TSettingsBackupSpecsPage::Read(TSettingsState& S) const {
  S.BackupsFolder = S8(FBackupsFolder->text());
  // The index is stored, not the count shown: "7 full" is kept as 6. Write uses the same indexes,
  // so the two methods must change together.
  S.HistoryFull = FHistFull->currentIndex();
  S.HistoryDiff = FHistDiff->currentIndex();
  S.HistoryMonths = FHistMonths->currentIndex();
  S.HistoryMonthDay = FHistMonthDay->currentIndex();
  S.MaxDiffSize = S8(FMaxDiffSize->text());
  S.MaxDiffSizeUnit = FMaxDiffUnit->currentIndex();
  S.FullBackupsFolder = S8(FFullBackupsFolder->text());
  S.AutoPurgeFBFolder = FAutoPurge->isChecked();
  // Neither button need be checked; that state is kept as None and survives a round trip through
  // Write.
  S.IfNoFullFolder = FIfNoFullCreateDiff->isChecked() ? TFullFolderAction::CreateDiff
                     : FIfNoFullTerminate->isChecked() ? TFullFolderAction::Terminate
                                                       : TFullFolderAction::None;
}

void TSettingsBackupSpecsPage::Write(const TSettingsState& S) {
  // Setting a differing value fires the same signals as a user's change. MonthDayChange ignores
  // them while the host reports Writing, so a loaded day is not altered.
  FBackupsFolder->setText(Q(S.BackupsFolder));
  FHistFull->setCurrentIndex(S.HistoryFull);
  FHistDiff->setCurrentIndex(S.HistoryDiff);
  FHistMonths->setCurrentIndex(S.HistoryMonths);
  FHistMonthDay->setCurrentIndex(S.HistoryMonthDay);
  FMaxDiffSize->setText(Q(S.MaxDiffSize));
  FMaxDiffUnit->setCurrentIndex(S.MaxDiffSizeUnit);
  FFullBackupsFolder->setText(Q(S.FullBackupsFolder));
  FAutoPurge->setChecked(S.AutoPurgeFBFolder);
  // A group without a checked button needs exclusivity off while it is cleared.
  FIfNoFullCreateDiff->group()->setExclusive(false);
  // For None both calls uncheck, and no button is left selected.
  FIfNoFullCreateDiff->setChecked(S.IfNoFullFolder == TFullFolderAction::CreateDiff);
  FIfNoFullTerminate->setChecked(S.IfNoFullFolder == TFullFolderAction::Terminate);
  // Back on for the user, whose click must again release the other button.
  FIfNoFullCreateDiff->group()->setExclusive(true);
}

void TSettingsBackupSpecsPage::Refresh(const TSettingsState& S) {
  FHistDiff->setEnabled(S.DiffIncrSupported);
  FBackupsFolderLabel->setText(Q(BackupsFolderCaption(S)));
  FPanelBR->setVisible(PanelBRVisible(S));
  // Only the texts change, for example when the state turns from differential to incremental
  // backups. The current index stays, so no currentIndexChanged fires and the refresh does not
  // start itself again.
  for (int i = 0; i < FHistDiff->count(); ++i) FHistDiff->setItemText(i, Q(HistoryDiffItem(S, i)));
  FMaxDiffLabel->setText(Q(MaxDiffSizeCaption(S)));
  for (QWidget* w : std::initializer_list<QWidget*>{FMaxDiffLabel, FMaxDiffSize, FMaxDiffUnit})
    w->setVisible(MaxDiffSizeVisible(S));
  // Hiding keeps the values: Read still returns the folder and the choices of a hidden group.
  FFullFolderGroup->setVisible(FullFolderGroupVisible(S));
  FIfNoFullCreateDiff->setText(Q(CreateDiffCaption(S)));
  FTotals->setText(Q(RotationTotalsText(RotationCounts(S))));
  // Only schedules a repaint. The preview then takes its counts from the host's state at that
  // time, not from S.
  FPreview->update();
}
