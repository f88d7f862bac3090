/*
 * Maps one group of radio buttons and a check box to the management value and the offsite flag of
 * TSettingsState, and back. A toggle only asks the host to refresh; the dialog then collects a
 * state through Read and hands it to Refresh, which here changes nothing but enabled states. Write
 * loads the controls while the dialog's writing flag is up, so the toggles it causes start no
 * refresh over half-loaded controls.
 */
#include "wizards/SettingsBackupTypePage.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/StyledLabels.h"

TSettingsBackupTypePage::TSettingsBackupTypePage(TSettingsPageHost& Host) : TSettingsWizardPage(Host, "BackupType") {
  auto* v = new QVBoxLayout(FPage);
  auto heading = [&](const QString& Styled) {
    auto* h = new TMultiFontText(FPage);
    h->SetCaption(Styled);
    QFont f = h->font();
    f.setBold(true);
    h->setFont(f);
    h->setMinimumHeight(20);
    v->addWidget(h);
  };
  auto radio = [&](const char* Name, const QString& Text) {
    auto* r = Named(new QRadioButton(Text, FPage), Name);
    v->addWidget(r);
    // Choosing another button fires toggled on the one that goes off as well as on the one that
    // goes on, so a click can refresh twice. That does no harm, because a refresh rereads the
    // controls from scratch.
    connect(r, &QRadioButton::toggled, this, [this] { FHost.Refresh(); });
    return r;
  };
  heading("Only one Full backup, no rotation");
  FNoRotation = radio("rbFullNoRotation", "Only one backup is stored in the backup folder");
  heading("Full and \\u1Differential\\u0 backups with rotation");
  FDiffSame = radio("rbFullDiffSame", "All backups are stored in one location (disk)");
  FDiffOther = radio("rbFullDiffOther",
                     "Full backups are stored in other location than Differential backups (see note below)");
  heading("Full and \\u1Incremental\\u0 backups with rotation");
  FIncSame = radio("rbFullIncSame", "All backups are stored in one location (disk)");
  FIncOther = radio("rbFullIncOther",
                    "Full backups are stored in other location than Incremental backups (see note below)");
  FOffsiteBkp = Named(new QCheckBox("Offsite backup", FPage), "chbOffsiteBkp");
  v->addSpacing(8);
  v->addWidget(FOffsiteBkp);
  v->addWidget(Note("Note: with full backups in another location, the \\b1full backups folder\\b0 may be a disk "
                    "that is connected only now and then; differential or incremental backups go on into the "
                    "backups folder meanwhile.",
                    FPage));
  v->addWidget(Note("\\b1Offsite backup\\b0: full backups are also copied to a transport medium folder and offsite "
                    "storages, differential or incremental backups are uploaded to an offsite storage.",
                    FPage));
  v->addStretch(1);
}

// At most one button is checked, so the order of the tests does not matter. With no button checked
// the chain falls through to None, which Write turns back into five unchecked buttons.
void TSettingsBackupTypePage::Read(TSettingsState& S) const {
  S.Management = FNoRotation->isChecked() ? TBackupManagement::FullNoRotation
                 : FDiffSame->isChecked() ? TBackupManagement::FullDiffSame
                 : FDiffOther->isChecked() ? TBackupManagement::FullDiffOther
                 : FIncSame->isChecked()  ? TBackupManagement::FullIncSame
                 : FIncOther->isChecked() ? TBackupManagement::FullIncOther
                                          : TBackupManagement::None;
  S.OffsiteBkp = FOffsiteBkp->isChecked();
}

void TSettingsBackupTypePage::Write(const TSettingsState& S) {
  // Radio buttons of one parent are exclusive: unchecking all needs the exclusivity off.
  for (QRadioButton* r : {FNoRotation, FDiffSame, FDiffOther, FIncSame, FIncOther}) r->setAutoExclusive(false);
  FNoRotation->setChecked(S.Management == TBackupManagement::FullNoRotation);
  FDiffSame->setChecked(S.Management == TBackupManagement::FullDiffSame);
  FDiffOther->setChecked(S.Management == TBackupManagement::FullDiffOther);
  FIncSame->setChecked(S.Management == TBackupManagement::FullIncSame);
  FIncOther->setChecked(S.Management == TBackupManagement::FullIncOther);
  // Exclusivity must come back on, or later clicks could leave two buttons checked, and Read would
  // then report whichever comes first in its chain.
  for (QRadioButton* r : {FNoRotation, FDiffSame, FDiffOther, FIncSame, FIncOther}) r->setAutoExclusive(true);
  FOffsiteBkp->setChecked(S.OffsiteBkp);
}

// Disabling a button does not uncheck it, so Read goes on reporting a choice that is greyed out.
void TSettingsBackupTypePage::Refresh(const TSettingsState& S) {
  // The choices the selection allows.
  for (QRadioButton* r : {FDiffOther, FIncSame, FIncOther}) r->setEnabled(S.DiffIncrSupported);
}
