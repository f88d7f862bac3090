// The restore wizard's pages: controls, their names and texts, and the signals they raise.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/ImageListResource.h"
#include "controls/StyledLabels.h"
#include "foundation/ByteSize.h"
#include "storage/disks/DiskEncryptionDesc.h"
#include "wizards/RestoreDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/RestoreTargetPages.h"
#include "wizards/model/RestoreFlow.h"
#include "wizards/model/RestoreOptions.h"
#include "wizards/model/RestoreSummary.h"

namespace {

// Makes a label with wrapping on and the two font colours the wizard's texts switch between.
// MinHeight keeps room for a text that is still empty when the page is laid out. A caller may
// change the defaults afterwards, as BuildFrame does with the wrapping.
TMultiStyleText* Styled(const char* Name, QWidget* Parent, int MinHeight = 20) {
  auto* n = Named(new TMultiStyleText(Parent), Name);
  n->SetWordWrap(true);
  n->SetFontColors({QStringLiteral("$0000FF"), QStringLiteral("$FF0000")});  // 1 red, 2 blue
  n->setMinimumHeight(MinHeight);
  return n;
}

}  // namespace

// The VM disks that will not be restored (pbNotSelectedDisks).
class TNotSelectedDisksBox : public QWidget {
 public:
  // AState is kept by reference, so each paint reads the list as it is at that moment. The state
  // object has to stay in place for as long as the box can paint, and the box does not notice
  // changes itself: whoever alters the list has to have it repainted.
  TNotSelectedDisksBox(const TRestoreWizardState& AState, TKPXImageListResource* AImages, QWidget* Parent)
      : QWidget(Parent), FState(AState), FImages(AImages) {
    setObjectName("pbNotSelectedDisks");
  }
  // The distance from one row to the next. Rows start 2 pixels below the top, so n rows need 2 + n
  // * LineHeight() pixels: with a font height of 16 a row takes 20, and three rows end at 62.
  int LineHeight() const { return fontMetrics().height() + 4; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Building the row texts allocates and can throw, and Qt does not support exceptions passing
    // through its event delivery. A failed paint therefore just leaves the remaining rows undrawn
    // until the next one.
    try {
      QPainter p(this);
      int y = 2;
      const int l = LineHeight();
      // One row per disk, from the top. The loop does not look at the widget's height: rows below
      // the bottom edge are clipped, so the box has to be made tall enough for the list. An empty
      // list paints nothing.
      for (const auto& d : FState.Selection.NotRestored) {
        // Centres the icon in its row: a 16 pixel icon in a 20 pixel row starts 2 pixels below the
        // row's top.
        if (FImages) FImages->Draw(p, 16, y + (l - FImages->Height()) / 2, rgiDisk);
        // The text starts after the left margin, the icon and a gap: 16 + 16 + 8 = 40 with a 16
        // pixel icon. Without an image list the same 16 pixels stay reserved, so the text does not
        // move.
        const int x = 16 + (FImages ? FImages->Width() : 16) + 8;
        p.drawText(QRect(x, y, width() - x, l), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   Q(d.RootFileName + " (" + FormatByteSizeDec(d.CapacitykB_x64 * 1024, 2) + ")"));
        y += l;
      }
    } catch (...) {
    }
  }

 private:
  const TRestoreWizardState& FState;
  // Not owned and may be null; paintEvent then draws the texts without icons.
  TKPXImageListResource* FImages;
};

// Builds the title band, the twelve pages and the button row. FTargets must already exist, because
// it supplies two of the pages, and FImages must be set, because the page builders hand it on to
// their widgets.
void TRestoreDlgForm::BuildFrame() {
  QHBoxLayout* tl = BuildTitleBand(1);
  tl->setContentsMargins(4, 4, 4, 4);
  FTitle->setStyleSheet("color: #003399");
  FBackupInfo = Styled("mstBackupInfo", tl->parentWidget(), 36);
  // Undoes the wrapping that Styled turns on, so lines break only where the text itself has a
  // break.
  FBackupInfo->SetWordWrap(false);
  FBackupInfo->SetAlignment(Qt::AlignRight);
  tl->addWidget(FBackupInfo, 1);
  // The position in this list is the page number that PageIndex() is compared with: Folder is 0,
  // the two pages of FTargets are 2 and 3, ToESXParams is 4 and Summary is 11. Inserting or moving
  // a page shifts the numbers after it, so the rp constants have to change with it.
  BuildNotebook({BuildFolderPage(), BuildBackupPage(), FTargets->LoginPage(), FTargets->ResourcePoolPage(),
                 BuildToESXParamsPage(), BuildESXDiskFormatPage(), BuildDestinationPage(), BuildToFolderParamsPage(),
                 BuildVirtDiskFormatPage(), BuildCompressionPage(), BuildEncryptionPage(), BuildSummaryPage()});
  BuildButtons("Restore");
}

// Returns the page without a parent; BuildFrame passes it to the notebook. The stretches of 1
// above and 2 below keep the field about a third of the way down when the dialog grows.
QWidget* TRestoreDlgForm::BuildFolderPage() {
  auto* page = Named(new QWidget, "Folder");
  auto* v = new QVBoxLayout(page);
  v->addStretch(1);
  v->addWidget(PlainLabel("Existing backup(s) folder", page));
  auto* h = new QHBoxLayout;
  FBackupsFolder = Named(new QLineEdit(page), "edBackupsFolder");
  auto* browse = Named(new QPushButton("Browse", page), "btBackupsFolder");
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could open the
  // folder browser when the user meant to go on.
  browse->setAutoDefault(false);
  h->addWidget(FBackupsFolder, 1);
  h->addWidget(browse);
  v->addLayout(h);
  v->addStretch(2);
  // textChanged also fires when code sets the text, so a folder put in by the Browse button
  // updates Next just as typing does.
  connect(FBackupsFolder, &QLineEdit::textChanged, this, [this] { RefreshNext(); });
  connect(browse, &QPushButton::clicked, this,
          [this] { Guard([this] { BrowseFolder(FBackupsFolder, "Backups Folder"); }); });
  return page;
}

QWidget* TRestoreDlgForm::BuildBackupPage() {
  auto* page = Named(new QWidget, "Backup");
  auto* v = new QVBoxLayout(page);
  auto* split = new QSplitter(page);
  FTree = Named(new QTreeWidget(split), "BackupsTreeView");
  FTree->setHeaderHidden(true);
  FTree->setIconSize(QSize(16, 16));
  // Created without a parent; TreeBesideGrid receives it together with the splitter and the tree,
  // which is already the splitter's child.
  FGrid = new TRestoreGridView;
  FGrid->SetImages(FImages);
  TreeBesideGrid(split, FTree, FGrid, 2, 3);
  v->addWidget(split);
  // Fires for selections made by code as well as by the user, and passes a null Item when the tree
  // loses its current item, for example when it is cleared.
  connect(FTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Item) { Guard([this, Item] { BackupsTreeChange(Item); }); });
  // Items carry their own icon numbers: UserRole + 2 for the expanded state, UserRole + 1 for the
  // collapsed one. A negative number keeps the present icon. A role that was never set reads as 0
  // and would select icon 0, so items without such icons need an explicit negative value.
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
    const int open = Item->data(0, Qt::UserRole + 2).toInt();
    if (open >= 0) Item->setIcon(0, FImages->Icon(open));
  });
  connect(FTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* Item) {
    const int closed = Item->data(0, Qt::UserRole + 1).toInt();
    if (closed >= 0) Item->setIcon(0, FImages->Icon(closed));
  });
  // Ticking or unticking a disk can change whether the wizard may go on, so Next is worked out
  // again after each toggle.
  FGrid->OnToggled = [this] { RefreshNext(); };
  return page;
}

// Creates all the controls first, then lays them out, and connects the signals last. The handlers
// work on several controls of this page, so none of them may run while some of those pointers are
// still null.
QWidget* TRestoreDlgForm::BuildToESXParamsPage() {
  auto* page = Named(new QWidget, "ToESXParams");
  auto* v = new QVBoxLayout(page);
  FCreateVM = Named(new QCheckBox("Create Virtual Machine", page), "chbCreateVM");
  // Set before toggled is connected, so this initial tick does not call RefreshToESXLayout on a
  // half-built page.
  FCreateVM->setChecked(true);
  FVMNameLabel = Named(PlainLabel("Virtual Machine name", page), "LabelVMName");
  FVMName = Named(new QLineEdit(page), "edVMName");
  FDSFolderLabel =
      Named(PlainLabel("Disks folder name in the storage (usually same as VM name)", page), "LabelDSFolderName");
  FDSFolderName = Named(new QLineEdit(page), "edDSFolderName");
  FNotAllDisksSelected = Styled("mstNotAllDisksSelected", page);
  // The box refers to FModel itself, not to a copy, so it shows the disks the model lists as not
  // restored at the time of painting.
  FNotSelectedDisks = new TNotSelectedDisksBox(FModel, FImages, page);
  FDelNotRestDisks = Named(new QCheckBox(page), "chbDelNotRestDisksFromConfig");
  FNotExistingDisksNote = Styled("mstNotExistingDisksNote", page);
  FDelProblematic = Named(new QCheckBox("Remove problematic devices (such as CD-ROM, Floppy, ...) from virtual "
                                        "machine configuration",
                                        page),
                          "chbDelProblematicDevicesFromConfig");
  v->addWidget(FCreateVM);
  v->addSpacing(8);
  v->addWidget(FVMNameLabel);
  v->addWidget(FVMName);
  v->addSpacing(8);
  v->addWidget(FDSFolderLabel);
  v->addWidget(FDSFolderName);
  v->addSpacing(12);
  v->addWidget(FNotAllDisksSelected);
  v->addWidget(FNotSelectedDisks);
  v->addSpacing(8);
  v->addWidget(FDelNotRestDisks);
  v->addSpacing(8);
  v->addWidget(FNotExistingDisksNote);
  v->addSpacing(12);
  v->addWidget(FDelProblematic);
  v->addStretch(1);
  connect(FCreateVM, &QCheckBox::toggled, this, [this] { Guard([this] { RefreshToESXLayout(); }); });
  connect(FDelNotRestDisks, &QCheckBox::toggled, this, [this] { Guard([this] { RefreshToESXLayout(); }); });
  // textEdited reports only typing by the user, not setText. Filling the field from the model
  // therefore does not come back here as a new VM name.
  connect(FVMName, &QLineEdit::textEdited, this, [this] {
    Guard([this] {
      // Ignores edits while the wizard itself is writing controls, or while another page is
      // showing.
      if (FWriting || PageIndex() != rpToESXParams) return;
      // The model has to hold the new name before VMNameChanged runs, because that call works on
      // the state alone. The folder name it leaves there is then shown in the second field.
      ReadControls(FModel);
      VMNameChanged(FModel);
      // Marks the write as the wizard's own for handlers that test FWriting. Since setText does
      // not raise textEdited either, the folder name set here is not passed to DSFolderNameChanged
      // as if the user had typed it.
      FWriting = true;
      FDSFolderName->setText(Q(FModel.DSFolderName));
      FWriting = false;
      RefreshNext();
    });
  });
  // Tells the model that the user typed the folder name himself, as opposed to the name written by
  // the VM name handler. Nothing is written back, so the cursor stays where the user is typing.
  connect(FDSFolderName, &QLineEdit::textEdited, this, [this] {
    Guard([this] {
      if (FWriting || PageIndex() != rpToESXParams) return;
      ReadControls(FModel);
      DSFolderNameChanged(FModel);
      RefreshNext();
    });
  });
  return page;
}

QWidget* TRestoreDlgForm::BuildESXDiskFormatPage() {
  auto* page = Named(new QWidget, "ESXDiskFormat");
  auto* v = new QVBoxLayout(page);
  FVirtualDiskCaption = Styled("mstVirtualDisk", page);
  auto* h = new QHBoxLayout;
  FVirtualDisk = Named(new QLineEdit(page), "edVirtualDisk");
  // Shows the target only; changing it goes through the button and EditVirtualDiskClick.
  FVirtualDisk->setReadOnly(true);
  FEditVirtualDisk = Named(new QPushButton("Change", page), "btEditVirtualDisk");
  FEditVirtualDisk->setAutoDefault(false);
  h->addWidget(FVirtualDisk, 1);
  h->addWidget(FEditVirtualDisk);
  v->addWidget(FVirtualDiskCaption);
  v->addLayout(h);
  v->addSpacing(8);
  // The three arrays, the captions from RestoreDiskFormatCaption and the button group's ids share
  // one index: 0 is Original and 3 is Thin. A new or moved format has to change in all of them,
  // and in the sizes of FDiskFormats and FDiskFormatLabels.
  static const char* names[4] = {"rbDFOriginal", "rbDFThickLazyZeroed", "rbDFThickEagerZeroed", "rbDFThin"};
  static const char* labelNames[4] = {"LabelDFOriginal", "LabelDFThickLazyZeroed", "LabelDFThickEagerZeroed",
                                      "LabelDFThin"};
  static const char* notes[4] = {
      "Use that format which was used for the original (backuped) disk, if available.",
      "Default thick format. Space required for the virtual disk is allocated when the virtual disk is created. Data "
      "remaining on the physical device is not erased during creation, but is zeroed out on demand at a later time on "
      "first write from the virtual machine. ",
      "A type of thick virtual disk that supports clustering features such as Fault Tolerance. Space required for the "
      "virtual disk is allocated at creation time. In contrast to the flat format, the data remaining on the physical "
      "device is zeroed out when the virtual disk is created. It might take much longer to create disks in this format "
      "than to create other types of disks.",
      "Use this format to save storage space. For the thin disk, you provision as much datastore space as the disk "
      "would require based on the value that you enter for the disk size. However, the thin disk starts small and at "
      "first, uses only as much datastore space as the disk needs for its initial operations. "};
  FDiskFormatGroup = new QButtonGroup(page);
  for (int i = 0; i < 4; ++i) {
    FDiskFormats[i] = Named(new QRadioButton(Q(RestoreDiskFormatCaption(i)), page), names[i]);
    FDiskFormatLabels[i] = Named(PlainLabel(notes[i], page, true), labelNames[i]);
    FDiskFormatLabels[i]->setContentsMargins(24, 0, 0, 4);
    // The explicit id makes the group's checked id equal to the format index. Without it Qt would
    // hand out negative ids of its own.
    FDiskFormatGroup->addButton(FDiskFormats[i], i);
    v->addWidget(FDiskFormats[i]);
    v->addWidget(FDiskFormatLabels[i]);
  }
  FDiskFormatNote = Styled("mstDiskFormatNote", page, 40);
  v->addSpacing(8);
  v->addWidget(FDiskFormatNote);
  v->addStretch(1);
  connect(FEditVirtualDisk, &QPushButton::clicked, this, [this] { Guard([this] { EditVirtualDiskClick(); }); });
  // idClicked comes from the user's clicks, not from setChecked, so code that selects a format has
  // to call RefreshProvisioning itself if the page should follow.
  connect(FDiskFormatGroup, &QButtonGroup::idClicked, this, [this] { Guard([this] { RefreshProvisioning(); }); });
  return page;
}

QWidget* TRestoreDlgForm::BuildDestinationPage() {
  auto* page = Named(new QWidget, "Destination");
  auto* v = new QVBoxLayout(page);
  v->addStretch(1);
  v->addWidget(PlainLabel("Folder", page));
  auto* h = new QHBoxLayout;
  FConversionFolder = Named(new QLineEdit(page), "edConversionFolder");
  auto* browse = Named(new QPushButton("Browse", page), "btConversionFolder");
  browse->setAutoDefault(false);
  h->addWidget(FConversionFolder, 1);
  h->addWidget(browse);
  v->addLayout(h);
  v->addStretch(2);
  // Covers typing, the Browse button and texts set by code, as on the Folder page.
  connect(FConversionFolder, &QLineEdit::textChanged, this, [this] { RefreshNext(); });
  connect(browse, &QPushButton::clicked, this,
          [this] { Guard([this] { BrowseFolder(FConversionFolder, "Restore Folder"); }); });
  return page;
}

QWidget* TRestoreDlgForm::BuildToFolderParamsPage() {
  auto* page = Named(new QWidget, "ToFolderParams");
  auto* v = new QVBoxLayout(page);
  FCreateMountableDiff = Named(
      new QCheckBox("For each converted disk file create read-write, empty, mountable differential disk file", page),
      "chbCreateMountableDiff");
  auto* note = Named(PlainLabel("When disk backup file is mounted not in read-only mode, some parts in this backup file "
                                "may be overwritten. Also some disk files e.g. compressed can't be usually directly "
                                "mounted / used.\n\nTherefore for each backup file may be created empty differential "
                                "uncompressed read-write disk file, which can be mounted / used (e.g. for virtual "
                                "machine execution) without backup file overwriting.",
                                page, true),
                     "LabelMountableDiffNote");
  note->setContentsMargins(24, 0, 0, 0);
  FRestoreVMX = Named(new QCheckBox("To destination folder copy VMF, VMXF files", page), "chbRestoreVMX");
  FRestoreOVF = Named(new QCheckBox("In destination folder create OVF file", page), "chbRestoreOVF");
  FRestoreOVFLabel =
      Named(PlainLabel("Open Virtualization Format (OVF) is an open standard for packaging and distributing virtual "
                       "appliances. Virtual machine in OVF format may be imported into vmware Workstation, or into ESX "
                       "server (by vSphere client).",
                       page, true),
            "LabelRestoreOVF");
  FRestoreOVFLabel->setContentsMargins(24, 0, 0, 0);
  // The starting choice is to create everything. No signal is connected to these boxes, so a
  // change has no effect until the controls are read into the state.
  for (QCheckBox* c : {FCreateMountableDiff, FRestoreVMX, FRestoreOVF}) c->setChecked(true);
  v->addWidget(FCreateMountableDiff);
  v->addWidget(note);
  v->addSpacing(12);
  v->addWidget(FRestoreVMX);
  v->addSpacing(12);
  v->addWidget(FRestoreOVF);
  v->addWidget(FRestoreOVFLabel);
  v->addStretch(1);
  return page;
}

QWidget* TRestoreDlgForm::BuildVirtDiskFormatPage() {
  auto* page = Named(new QWidget, "VirtDiskFormat");
  auto* v = new QVBoxLayout(page);
  FConvertedCaption = Styled("mstConvertedDiskFileName", page);
  FConvertedFileName = Named(new QLineEdit(page), "edConvertedDiskFileName");
  v->addWidget(FConvertedCaption);
  v->addWidget(FConvertedFileName);
  // One group for the buttons of all the boxes below. Radio buttons otherwise exclude each other
  // only within the same parent, so each box would keep a selection of its own.
  FFormatGroup = new QButtonGroup(page);
  // Builds one titled box with the formats From to To, both included, and stores each button under
  // its format index. The formats of a box must therefore be numbered without gaps, and a format
  // that no call covers leaves a null entry in FFormatButtons.
  auto group = [&](const char* Title, int From, int To, const char* NoteName, const char* Note) {
    auto* box = new QGroupBox(Title, page);
    auto* g = new QVBoxLayout(box);
    g->setSpacing(2);
    for (int i = From; i <= To; ++i) {
      const TConversionFormatInfo& f = ConversionFormatInfo(i);
      FFormatButtons[i] = Named(new QRadioButton(f.Caption, box), f.ButtonName);
      // The hints may hold Windows line ends; the tooltip gets plain line feeds.
      FFormatButtons[i]->setToolTip(QString::fromStdString(f.Hint).replace("\r\n", "\n"));
      FFormatGroup->addButton(FFormatButtons[i], i);
      g->addWidget(FFormatButtons[i]);
    }
    // NoteName is used only together with a note, which is why the last call can pass an empty
    // name and a null note.
    if (Note) {
      auto* n = Named(PlainLabel(Note, box, true), NoteName);
      QFont f = n->font();
      f.setItalic(true);
      n->setFont(f);
      g->addWidget(n);
    }
    return box;
  };
  auto* cols = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  left->addWidget(group("VMDK - VMware virtual disk format", cfbVMDKSingle, cfbVMDKPrealloc_ESX, "LabelVMDKNote",
                        "VMDK files may be mounted / used by vmware products e.g. vmware workstation,..."));
  left->addStretch(1);
  right->addWidget(group("VHD - Microsoft virtual disk format", cfbVHD, cfbVHDPrealloc, "LabelVHDNote",
                         "VHD files are native supported on Windows 7 and later. There are a plenty of products that "
                         "supports vhd."));
  right->addWidget(group("QCOW2 - QEMU virtual disk format", cfbQCOW2Single, cfbQCOW2Encrypted, "LabelQCOW2Note",
                         "QCOW2 files may be converted to other disk image formats by QEMU utilities, e.g. qemu-img. "
                         "This format is also well supported on linux."));
  // From equals To, so the loop runs once and the box holds a single button.
  right->addWidget(group("Other", cfbRAW, cfbRAW, "", nullptr));
  right->addStretch(1);
  cols->addLayout(left, 1);
  cols->addLayout(right, 1);
  v->addLayout(cols, 1);
  // Both the chosen format and the file name count for Next. A format selected by code does not
  // raise idClicked, while a file name set by code does raise textChanged.
  connect(FFormatGroup, &QButtonGroup::idClicked, this, [this] { RefreshNext(); });
  connect(FConvertedFileName, &QLineEdit::textChanged, this, [this] { RefreshNext(); });
  return page;
}

// Offers the levels 1 to 9, starting at 1, with the slider and two buttons that move it one level
// at a time. The level lives only in the slider; no copy is kept beside it.
QWidget* TRestoreDlgForm::BuildCompressionPage() {
  auto* page = Named(new QWidget, "VirtDiskCompression");
  auto* v = new QVBoxLayout(page);
  v->addStretch(1);
  auto* h = new QHBoxLayout;
  auto* fast = Named(new QToolButton(page), "sbCompressFast");
  fast->setText("< Fast");
  auto* best = Named(new QToolButton(page), "sbCompressBest");
  best->setText("Best >");
  FCompression = Named(new QSlider(Qt::Horizontal, page), "trbCompression");
  FCompression->setRange(1, 9);
  FCompression->setValue(1);
  FCompression->setTickPosition(QSlider::TicksBelow);
  // The default page step of 10 is wider than the whole range, so one click beside the handle
  // would jump from end to end. With 1 it moves a single level.
  FCompression->setPageStep(1);
  h->addWidget(fast);
  h->addWidget(FCompression, 1);
  h->addWidget(best);
  v->addLayout(h);
  v->addStretch(2);
  // Steps down until the minimum: 3 becomes 2, and at 1 a click does nothing. The other button
  // mirrors this up to 9.
  connect(fast, &QToolButton::clicked, this, [this] {
    if (FCompression->value() > FCompression->minimum()) FCompression->setValue(FCompression->value() - 1);
  });
  connect(best, &QToolButton::clicked, this, [this] {
    if (FCompression->value() < FCompression->maximum()) FCompression->setValue(FCompression->value() + 1);
  });
  return page;
}

// The two password fields stand for themselves, while the cipher choice sits in a panel of its
// own. No signal is connected here, so whether both entries match has to be tested when the fields
// are read.
QWidget* TRestoreDlgForm::BuildEncryptionPage() {
  auto* page = Named(new QWidget, "VirtDiskEncryption");
  auto* v = new QVBoxLayout(page);
  v->addStretch(1);
  auto* grid = new QGridLayout;
  FPassA = Named(new QLineEdit(page), "edPassA");
  FPassB = Named(new QLineEdit(page), "edPassB");
  FPassA->setEchoMode(QLineEdit::Password);
  FPassB->setEchoMode(QLineEdit::Password);
  grid->addWidget(Named(PlainLabel("Password", page), "LabelPassA"), 0, 0);
  grid->addWidget(FPassA, 0, 1);
  grid->addWidget(Named(PlainLabel("Confirmation", page), "LabelPassB"), 1, 0);
  grid->addWidget(FPassB, 1, 1);
  // Holds the label and the list together, so that showing or hiding this one widget handles both
  // and leaves the password fields alone.
  FEncryptionPanel = Named(new QWidget(page), "PanelQCOW2Encryption");
  auto* ph = new QHBoxLayout(FEncryptionPanel);
  ph->setContentsMargins(0, 0, 0, 0);
  FCipher = Named(new QComboBox(FEncryptionPanel), "cbQCOW2Encryption");
  // Items are added in row order, so the list's current index is also the index for
  // QCOW2CipherRow. Sorting the list or inserting another entry would break that match.
  for (int i = 0; i < kQCOW2CipherCount; ++i) {
    const TQCOW2CipherRow& r = QCOW2CipherRow(i);
    FCipher->addItem(Q(GetDiskEncryptionDesc(bffQCOW2, {"", r.Cipher, r.Hash}, true)));
  }
  ph->addWidget(Named(PlainLabel("Encryption algorithm, mode", FEncryptionPanel), "LabelQCOW2Encryption"));
  ph->addWidget(FCipher, 1);
  grid->addWidget(FEncryptionPanel, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  h->addLayout(grid, 4);
  h->addStretch(1);
  v->addLayout(h);
  v->addStretch(2);
  return page;
}

QWidget* TRestoreDlgForm::BuildSummaryPage() {
  auto* page = Named(new QWidget, "Summary");
  auto* v = new QVBoxLayout(page);
  FSummary = Named(new QTextEdit(page), "reSummary");
  // Has to come before the interaction flags are set: setReadOnly replaces them with a set of its
  // own, which would drop the keyboard selection again.
  FSummary->setReadOnly(true);
  // A caret the arrows move: the keyboard shows where it is and scrolls the summary.
  FSummary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  v->addWidget(FSummary);
  return page;
}
