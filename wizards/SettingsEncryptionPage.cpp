/*
 * Edits the encryption switches, passwords with confirmations and cipher choices for full and for
 * differential or incremental backups. Toggling a check box first lets the model normalise the
 * state, puts the "same settings" box in line with it and then refreshes the dialog; the other
 * controls refresh directly. Read and Write copy values without judging them, so a password that
 * differs from its confirmation passes through here unchanged. Refresh sets captions, visibility
 * and enabled states but no entered values.
 */
#include "wizards/SettingsEncryptionPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "wizards/model/SettingsFlow.h"
#include "wizards/model/SettingsPageConfig.h"

TSettingsEncryptionPage::TSettingsEncryptionPage(TSettingsPageHost& Host) : TSettingsWizardPage(Host, "Encryption") {
  QWidget* page = FPage;
  auto* v = new QVBoxLayout(page);
  // Both combo boxes are filled from this one list in the same order, and the state holds list
  // indexes. Reordering the list changes what an index selects.
  const std::vector<std::string> ciphers = QCOW2EncryptionTexts();
  FEncryptFull = Named(new QCheckBox("Encrypt Full backup", page), "chbEncryptFull");
  v->addWidget(FEncryptFull);
  auto* fg = new QFormLayout;
  FFullPassA = NamedEdit("edFullPassA", page, true);
  FFullPassB = NamedEdit("edFullPassB", page, true);
  fg->addRow(PlainLabel("Password", page), FFullPassA);
  fg->addRow(PlainLabel("Confirmation", page), FFullPassB);
  v->addLayout(fg);
  FFullEncPanel = Named(new QWidget(page), "PanelQCOW2FullEnc");
  auto* fh = new QFormLayout(FFullEncPanel);
  fh->setContentsMargins(0, 0, 0, 0);
  FFullCipher = Named(new QComboBox(FFullEncPanel), "cbQCOW2FullEnc");
  for (const std::string& c : ciphers) FFullCipher->addItem(Q(c));
  fh->addRow(PlainLabel("Encryption algorithm, mode", FFullEncPanel), FFullCipher);
  v->addWidget(FFullEncPanel);
  // All differential controls sit inside this panel, so hiding it hides them together, whatever
  // the inner panels' own visibility is.
  FDiffEncPanel = Named(new QWidget(page), "PanelDiffEncryption");
  auto* dv = new QVBoxLayout(FDiffEncPanel);
  dv->setContentsMargins(0, 8, 0, 0);
  FEncryptDiff = Named(new QCheckBox("Encrypt Differential backup", FDiffEncPanel), "chbEncryptDiff");
  FSameDiffPass = Named(new QCheckBox("Same settings as for Full backup", FDiffEncPanel), "chbSameDiffPassAsFull");
  dv->addWidget(FEncryptDiff);
  dv->addWidget(FSameDiffPass);
  FDiffPassPanel = new QWidget(FDiffEncPanel);
  auto* dg = new QFormLayout(FDiffPassPanel);
  dg->setContentsMargins(0, 0, 0, 0);
  FDiffPassA = NamedEdit("edDiffPassA", FDiffPassPanel, true);
  FDiffPassB = NamedEdit("edDiffPassB", FDiffPassPanel, true);
  dg->addRow(PlainLabel("Password", FDiffPassPanel), FDiffPassA);
  dg->addRow(PlainLabel("Confirmation", FDiffPassPanel), FDiffPassB);
  dv->addWidget(FDiffPassPanel);
  FDiffCipherPanel = Named(new QWidget(FDiffEncPanel), "PanelQCOW2DiffEnc");
  auto* dh = new QFormLayout(FDiffCipherPanel);
  dh->setContentsMargins(0, 0, 0, 0);
  FDiffCipher = Named(new QComboBox(FDiffCipherPanel), "cbQCOW2DiffEnc");
  for (const std::string& c : ciphers) FDiffCipher->addItem(Q(c));
  dh->addRow(PlainLabel("Encryption algorithm, mode", FDiffCipherPanel), FDiffCipher);
  dv->addWidget(FDiffCipherPanel);
  v->addWidget(FDiffEncPanel);
  v->addStretch(1);
  for (QCheckBox* b : {FEncryptFull, FEncryptDiff, FSameDiffPass})
    connect(b, &QCheckBox::toggled, this, [this] {
      // Write sets the boxes one after another. Normalising in between would mix new values with
      // old ones and could change a box that Write has yet to set.
      if (FHost.Writing()) return;
      TSettingsState s = FHost.State();
      NormaliseEncryption(s);
      // If this changes the box, its toggled signal runs the handler again before the Refresh
      // below. Setting the value it already has emits nothing, which is what ends the chain. Just
      // this one box is taken from the normalised state.
      FSameDiffPass->setChecked(s.SameDiffPassAsFull);
      FHost.Refresh();
    });
  // Refresh runs on each edit of a password, so the Next button is judged again with the text as
  // it stands.
  for (QLineEdit* e : {FFullPassA, FFullPassB, FDiffPassA, FDiffPassB})
    connect(e, &QLineEdit::textChanged, this, [this] { FHost.Refresh(); });
  for (QComboBox* c : {FFullCipher, FDiffCipher})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { FHost.Refresh(); });
}

// Hidden and disabled controls are read as well, so values survive while encryption is switched
// off. A combo box with nothing selected gives -1.
void TSettingsEncryptionPage::Read(TSettingsState& S) const {
  S.EncryptFull = FEncryptFull->isChecked();
  S.EncryptDiff = FEncryptDiff->isChecked();
  S.SameDiffPassAsFull = FSameDiffPass->isChecked();
  S.FullPassA = S8(FFullPassA->text());
  S.FullPassB = S8(FFullPassB->text());
  S.DiffPassA = S8(FDiffPassA->text());
  S.DiffPassB = S8(FDiffPassB->text());
  S.FullCipher = FFullCipher->currentIndex();
  S.DiffCipher = FDiffCipher->currentIndex();
}

void TSettingsEncryptionPage::Write(const TSettingsState& S) {
  FEncryptFull->setChecked(S.EncryptFull);
  FEncryptDiff->setChecked(S.EncryptDiff);
  FSameDiffPass->setChecked(S.SameDiffPassAsFull);
  FFullPassA->setText(Q(S.FullPassA));
  FFullPassB->setText(Q(S.FullPassB));
  FDiffPassA->setText(Q(S.DiffPassA));
  FDiffPassB->setText(Q(S.DiffPassB));
  FFullCipher->setCurrentIndex(S.FullCipher);
  FDiffCipher->setCurrentIndex(S.DiffCipher);
}

void TSettingsEncryptionPage::Refresh(const TSettingsState& S) {
  FEncryptFull->setText(Q(EncryptFullCaption(S)));
  FEncryptFull->setEnabled(FullBoxesEnabled(S));
  FFullEncPanel->setVisible(QCOW2FullEncVisible(S));
  // The full password edits lie directly on the page, not in a panel of their own, so they are
  // disabled one by one. The list type is spelled out because the pointers differ in type and
  // would not deduce to a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{FFullPassA, FFullPassB, FFullCipher}) w->setEnabled(S.EncryptFull);
  FDiffEncPanel->setVisible(DiffCompressionVisible(S));
  FEncryptDiff->setText(Q(EncryptDiffCaption(S)));
  FEncryptDiff->setEnabled(S.DiffBoxesEnabled);
  FSameDiffPass->setEnabled(SameDiffPassEnabled(S));
  // Visibility and enabling follow separate rules: the model decides whether separate passwords
  // are shown at all, while the Encrypt box decides whether they can be edited. The cipher panel
  // below works the same way.
  FDiffPassPanel->setVisible(DiffPasswordsVisible(S));
  FDiffPassPanel->setEnabled(S.EncryptDiff);
  FDiffCipherPanel->setVisible(QCOW2DiffEncVisible(S));
  FDiffCipherPanel->setEnabled(S.EncryptDiff);
}
