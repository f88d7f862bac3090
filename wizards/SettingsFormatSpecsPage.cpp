/*
 * Builds one radio button per disk format from a table and maps the checked button to and from
 * S.Format. The buttons sit in FFormats at the index of their TFormatChoice value, and Read, Write
 * and the tooltips all depend on that. Each toggle asks the host for a refresh, so the rest of the
 * wizard can follow the new choice.
 */
#include "wizards/SettingsFormatSpecsPage.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/StyledLabels.h"

TSettingsFormatSpecsPage::TSettingsFormatSpecsPage(TSettingsPageHost& Host) : TSettingsWizardPage(Host, "FormatSpecs") {
  QWidget* page = FPage;
  auto* v = new QVBoxLayout(page);
  struct TDef {
    TFormatChoice F;
    const char* Name;
    const char* Text;
  };
  // The order here is the order on the page, and the headings depend on it: each goes in just
  // before the first format of its group. The enum values must cover 1 to 8, since Read and Write
  // use every one of those slots.
  const TDef defs[] = {
      {TFormatChoice::VMDKSingle, "rbVMDKSingle", "VMDK - single file"},
      {TFormatChoice::VMDKMulti, "rbVMDKMulti", "VMDK - splitted to multiple files < 2GB"},
      {TFormatChoice::VMDKCompressed, "rbVMDKCompressed", "VMDK - compressed file (OVF compatible)"},
      {TFormatChoice::VMDK_ESX, "rbVMDK_ESX", "VMDK - ESX(i) file format"},
      {TFormatChoice::VHD, "rbVHD", "VHD - single file"},
      {TFormatChoice::QCOW2Single, "rbQCOW2Single", "QCOW2 - single file"},
      {TFormatChoice::QCOW2Compressed, "rbQCOW2Compressed", "QCOW2 - compressed file"},
      {TFormatChoice::QCOW2Encrypted, "rbQCOW2Encrypted", "QCOW2 - encrypted file"},
  };
  auto* group = new QButtonGroup(page);
  auto heading = [&](const QString& Text) {
    auto* l = PlainLabel(Text, page);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    v->addWidget(l);
  };
  for (const TDef& d : defs) {
    if (d.F == TFormatChoice::VMDKSingle) heading("VMDK - VMware virtual disk format");
    if (d.F == TFormatChoice::VHD) heading("VHD - Microsoft virtual disk format");
    if (d.F == TFormatChoice::QCOW2Single) heading("QCOW2 - QEMU virtual disk format");
    auto* r = Named(new QRadioButton(d.Text, page), d.Name);
    group->addButton(r);
    FFormats[static_cast<int>(d.F)] = r;
    v->addWidget(r);
    // Picking another format fires this twice, once for the button going off and once for the one
    // going on.
    connect(r, &QRadioButton::toggled, this, [this] { FHost.Refresh(); });
  }
  FFormats[static_cast<int>(TFormatChoice::VMDKMulti)]->setToolTip(
      "The 2GB partial file size limit makes these disks easier to burn\nto dvd or use on filesystems that don't "
      "support large files.");
  FFormats[static_cast<int>(TFormatChoice::VMDKCompressed)]->setToolTip(
      "Recommended vmdk format - Efficient in occupied space and you can\nmap it as a drive and restore separate files "
      "by vmware Workstation.\nYou can also restore VM directly by vsphere Client -> Deploy OVF file.");
  FFormats[static_cast<int>(TFormatChoice::VHD)]->setToolTip(
      "Recommended format for easy access to separate files.\nYou can map the VHD files as a drive directly in \nnew "
      "Windows systems and for old systems exists\nfree utilities (e.g Gizmo)");
  FFormats[static_cast<int>(TFormatChoice::QCOW2Encrypted)]->setToolTip(
      "Recommended format to create backups\nprotected by password");
  v->addWidget(Note("\\b1Compressed\\b0 formats take less space; \\b1encrypted\\b0 QCOW2 files can be opened only "
                    "with their password.",
                    page));
  v->addStretch(1);
}

void TSettingsFormatSpecsPage::Read(TSettingsState& S) const {
  // Stays None when no button is checked; otherwise the slot number is the enum value, so slot 5
  // checked gives the format whose value is 5.
  S.Format = TFormatChoice::None;
  for (int i = 1; i < 9; ++i)
    if (FFormats[i]->isChecked()) S.Format = static_cast<TFormatChoice>(i);
}

void TSettingsFormatSpecsPage::Write(const TSettingsState& S) {
  auto* fg = FFormats[1]->group();
  // An exclusive group refuses to uncheck its checked button, so writing None over an earlier
  // choice would leave that choice standing. With exclusivity off the loop sets all eight: for a
  // format of 3 only FFormats[3] ends up checked, for None (0) no button does.
  fg->setExclusive(false);
  for (int i = 1; i < 9; ++i) FFormats[i]->setChecked(static_cast<int>(S.Format) == i);
  fg->setExclusive(true);
}
