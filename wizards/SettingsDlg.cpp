#include "wizards/SettingsDlg.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "controls/ImageListResource.h"
#include "controls/StyledLabels.h"
#include "controls/UiPrompts.h"
#include "records/TransferLimits.h"
#include "wizards/HostLogin.h"
#include "wizards/SettingsDlgControls.h"
#include "wizards/UpDownEdit.h"
#include "wizards/VMInfoGridView.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/RotationPreview.h"
#include "wizards/model/SettingsConfig.h"
#include "wizards/model/SettingsFlow.h"

namespace {

// The widest shown label of the SFTP rows: the folder row below them takes it, so its edit
// starts where theirs do.
int SFTPLabelColumnWidth(const QWidget& Panel) {
  const auto* g = static_cast<const QGridLayout*>(Panel.layout());
  int width = 0;
  for (int r = 0; r < g->rowCount(); ++r)
    if (QLayoutItem* item = g->itemAtPosition(r, 0); item && !item->isEmpty())
      width = std::max(width, item->sizeHint().width());
  return width;
}

// The preview of page 3: draws what the model lays out.
class TRotationPreview : public QWidget {
 public:
  TRotationPreview(std::function<TRotationCounts()> Counts, TCustomImageList* Images, QWidget* Parent)
      : QWidget(Parent), FCounts(std::move(Counts)), FImages(Images) {
    setObjectName("PaintBoxBR");
    setMinimumHeight(24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!FImages) return;
    for (const TPreviewIconPos& icon : RotationPreviewIcons(FCounts(), 2, FImages->Width(), width()))
      FImages->Draw(p, icon.X, height() - 1 - FImages->Height(), icon.Icon);
  }

 private:
  std::function<TRotationCounts()> FCounts;
  TCustomImageList* FImages;
};

}  // namespace

TSettingsDlgForm::TSettingsDlgForm(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, QWidget* Parent)
    : TWizardForm(Prompts, Parent),
      FRecentAddrs(RecentAddrs),
      FFullSt(std::make_unique<TStorageControls>()),
      FDiffSt(std::make_unique<TStorageControls>()) {
  setWindowTitle("Settings");
  setObjectName("SettingsDlgForm");
  FImages = new TKPXImageListResource(this, 16, 16);
  FImages->setObjectName("ImageRes");
  QStringList names;
  for (const std::string& n : WizardImageNames()) names << Q(n);
  FImages->SetResourceList(names);
  FImages->Loaded();
  FBackupImages = new TKPXImageListResource(this, 16, 16);
  FBackupImages->setObjectName("ImgListBackups");
  FBackupImages->SetResourceList({"X_BACKUP_MONTH", "X_BACKUP_FULL", "X_BACKUP_DIFF"});
  FBackupImages->Loaded();
  BuildTitleBand();
  BuildNotebook({BuildLoginPage(), BuildVMPage(), BuildBackupTypePage(), BuildBackupSpecsPage(),
                 BuildOffsitePage(*FFullSt, false), BuildOffsitePage(*FDiffSt, true), BuildFormatPage(),
                 BuildCompressionPage(), BuildEncryptionPage(), BuildOptionsPage()});
  BuildButtons("Finish");
  FWriting = true;
  WriteControls(FModel);
  FWriting = false;
  FillRecentAddrs();
  if (FAddr->count() > 0) FAddr->setCurrentIndex(0);
  SetPage(spLogin);
  resize(760, 560);
}

TSettingsDlgForm::~TSettingsDlgForm() {
  // Rows and nodes point into the selection: they go first.
  if (FGrid) FGrid->Clear();
  if (FTree) FTree->clear();
}

void TSettingsDlgForm::FillRecentAddrs() {
  const QString text = FAddr->currentText();
  FAddr->clear();
  std::vector<std::string> items;
  FRecentAddrs.GetRecentServerAddrs(items);
  for (const std::string& a : items) FAddr->addItem(Q(a));
  FAddr->setEditText(text);
}

QWidget* TSettingsDlgForm::BuildLoginPage() {
  auto* page = Named(new QWidget, "Login");
  auto* v = new QVBoxLayout(page);
  v->addStretch(1);
  auto* panel = Named(new QWidget(page), "PanelLogin");
  auto* form = new QFormLayout(panel);
  FAddr = Named(new QComboBox(panel), "cbAddr");
  FAddr->setEditable(true);
  FAddr->setMinimumWidth(280);
  FUser = NamedEdit("edUserName", panel);
  FPassword = NamedEdit("edPassword", panel, true);
  form->addRow(PlainLabel("vCenter or ESX(i) server IP address", panel), FAddr);
  form->addRow(PlainLabel("User name", panel), FUser);
  form->addRow(PlainLabel("Password", panel), FPassword);
  auto* row = new QHBoxLayout;
  FLogin = Named(new QPushButton("Login", panel), "btLogin");
  FCancelLogin = Named(new QPushButton("Cancel", panel), "btCancelLogin");
  FLogin->setAutoDefault(false);
  FCancelLogin->setAutoDefault(false);
  row->addStretch(1);
  row->addWidget(FLogin);
  row->addWidget(FCancelLogin);
  form->addRow(row);
  FConnecting = Named(PlainLabel("Connecting . . .", panel), "LabelConnecting");
  FTimeout = Named(new QProgressBar(panel), "pbTimeout");
  FTimeout->setRange(0, 0);
  FConnecting->hide();
  FTimeout->hide();
  form->addRow(FConnecting);
  form->addRow(FTimeout);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  h->addWidget(panel);
  h->addStretch(1);  // centred whatever the dialog's width
  v->addLayout(h);
  v->addStretch(2);
  connect(FLogin, &QPushButton::clicked, this, [this] { Guard([this] { LoginClick(); }); });
  connect(FCancelLogin, &QPushButton::clicked, this, [this] { reject(); });
  // Enter moves on: address, user, password, then the login itself.
  connect(FAddr->lineEdit(), &QLineEdit::returnPressed, this, [this] { FUser->setFocus(); });
  connect(FUser, &QLineEdit::returnPressed, this, [this] { FPassword->setFocus(); });
  connect(FPassword, &QLineEdit::returnPressed, this, [this] {
    FLogin->setFocus();
    Guard([this] { LoginClick(); });
  });
  return page;
}

QWidget* TSettingsDlgForm::BuildVMPage() {
  auto* page = Named(new QWidget, "VMachines");
  auto* v = new QVBoxLayout(page);
  FTreeType = Named(new QComboBox(page), "cbTreeType");
  FTreeType->addItems({"VM tree by folder structure ", "VM tree grouped by hosts"});
  FTreeType->setCurrentIndex(0);
  v->addWidget(FTreeType);
  auto* split = new QSplitter(page);
  FTree = new TVMTreeWidget(split);
  FTree->SetImages(FImages);
  FGrid = new TVMInfoGridView;
  FGrid->SetImages(FImages);
  TreeBesideGrid(split, FTree, FGrid, 1, 1);
  v->addWidget(split, 1);
  connect(FTreeType, &QComboBox::currentIndexChanged, this, [this] {
    if (!FWriting) Guard([this] { TreeTypeChange(); });
  });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
    Guard([&] { FGrid->Fill(TVMTreeWidget::VMOf(Item)); });
  });
  FTree->OnCheckClicked = [this](QTreeWidgetItem* Item) {
    Guard([&] {
      if (TVMTreeWidget::IsAllVMs(Item)) {
        FSelection.BackupAllVM = !FSelection.BackupAllVM;
      } else if (TDisplayVMObj* vm = TVMTreeWidget::VMOf(Item)) {
        ToggleVMNode(*vm);
        FGrid->update();
      }
      RefreshNodeStates();
    });
  };
  FGrid->OnToggled = [this] { Guard([this] { RefreshNodeStates(); }); };
  return page;
}

void TSettingsDlgForm::RefreshNodeStates() {
  FTree->RefreshChecks(FSelection.BackupAllVM);
  Refresh();
}

QWidget* TSettingsDlgForm::BuildBackupTypePage() {
  auto* page = Named(new QWidget, "BackupType");
  auto* v = new QVBoxLayout(page);
  auto heading = [&](const QString& Styled) {
    auto* h = new TMultiFontText(page);
    h->SetCaption(Styled);
    QFont f = h->font();
    f.setBold(true);
    h->setFont(f);
    h->setMinimumHeight(20);
    v->addWidget(h);
  };
  auto radio = [&](const char* Name, const QString& Text) {
    auto* r = Named(new QRadioButton(Text, page), Name);
    v->addWidget(r);
    connect(r, &QRadioButton::toggled, this, [this] { Refresh(); });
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
  FOffsiteBkp = Named(new QCheckBox("Offsite backup", page), "chbOffsiteBkp");
  v->addSpacing(8);
  v->addWidget(FOffsiteBkp);
  v->addWidget(Note("Note: with full backups in another location, the \\b1full backups folder\\b0 may be a disk "
                    "that is connected only now and then; differential or incremental backups go on into the "
                    "backups folder meanwhile.",
                    page));
  v->addWidget(Note("\\b1Offsite backup\\b0: full backups are also copied to a transport medium folder and offsite "
                    "storages, differential or incremental backups are uploaded to an offsite storage.",
                    page));
  v->addStretch(1);
  return page;
}

QWidget* TSettingsDlgForm::BuildBackupSpecsPage() {
  auto* page = Named(new QWidget, "BackupSpecs");
  auto* v = new QVBoxLayout(page);
  auto folderRow = [&](QLabel*& Label, QLineEdit*& Edit, const char* EditName, const char* ButtonName,
                       const QString& Caption) {
    Label = PlainLabel(Caption, page);
    v->addWidget(Label);
    auto* h = new QHBoxLayout;
    Edit = NamedEdit(EditName, page);
    auto* b = Named(new QPushButton("Browse", page), ButtonName);
    b->setAutoDefault(false);
    h->addWidget(Edit, 1);
    h->addWidget(b);
    v->addLayout(h);
    return b;
  };
  QPushButton* browse = folderRow(FBackupsFolderLabel, FBackupsFolder, "edBackupsFolder", "btBackupsFolder",
                                  "Backups Folder");
  FBackupsFolderLabel->setObjectName("LabelBackupsFolder");
  connect(browse, &QPushButton::clicked, this, [this] {
    Guard([this] {
      const TSettingsState s = State();
      BrowseFolder(FBackupsFolder, s.Applied == TBackupManagement::FullDiffOther
                                           ? "Destination Folder for Differential Backups"
                                       : s.Applied == TBackupManagement::FullIncOther
                                           ? "Destination Folder for Incremental Backups"
                                           : "Destination Folder for Backups");
    });
  });

  FPanelBR = Named(new QGroupBox("Backups Rotation", page), "PanelBR");
  auto* g = new QGridLayout(FPanelBR);
  FHistFull = Named(new QComboBox(FPanelBR), "cbBR_HistoryFull");
  for (int i = 1; i <= 21; ++i) FHistFull->addItem(QString("%1 full").arg(i));
  FHistDiff = Named(new QComboBox(FPanelBR), "cbBR_HistoryDiff");
  for (int i = 0; i < kHistoryDiffItems; ++i) FHistDiff->addItem({});
  FHistMonths = Named(new QComboBox(FPanelBR), "cbBR_HistoryMonths");
  FHistMonths->addItem("none");
  FHistMonths->addItem("1 month");
  for (int i = 2; i <= 12; ++i) FHistMonths->addItem(QString("%1 months").arg(i));
  FHistMonthDay = Named(new QComboBox(FPanelBR), "cbBR_HistoryMonthDay");
  FHistMonthDay->addItem("none");
  for (int i = 1; i <= 31; ++i) FHistMonthDay->addItem(QString("%1. of month").arg(i));
  g->addWidget(FHistFull, 0, 0);
  g->addWidget(FHistDiff, 0, 1);
  g->addWidget(FHistMonths, 0, 2);
  g->addWidget(FHistMonthDay, 0, 3);
  FPreview = new TRotationPreview([this] { return RotationCounts(State()); }, FBackupImages, FPanelBR);
  g->addWidget(FPreview, 1, 0, 1, 4);
  FTotals = Named(PlainLabel({}, FPanelBR), "LabelBR_TotalBackups");
  g->addWidget(FTotals, 2, 0, 1, 4);
  FMaxDiffLabel = Named(PlainLabel("Max size of differential backup", FPanelBR), "LabelMaxDiffSize");
  FMaxDiffSize = NamedEdit("edMaxDiffSize", FPanelBR);
  FMaxDiffSize->setMaxLength(4);
  FMaxDiffUnit = Named(new QComboBox(FPanelBR), "cbMaxDiffSizeUnit");
  for (const char* u : MaxDiffSizeUnitItems) FMaxDiffUnit->addItem(u);
  g->addWidget(FMaxDiffLabel, 3, 0);
  g->addWidget(FMaxDiffSize, 3, 1);
  g->addWidget(FMaxDiffUnit, 3, 2);
  FFullFolderGroup = new QWidget(FPanelBR);
  auto* fv = new QVBoxLayout(FFullFolderGroup);
  fv->setContentsMargins(0, 0, 0, 0);
  auto* fl = Named(PlainLabel("Full Backups Folder", FFullFolderGroup), "LabelFullBckpFolder");
  fv->addWidget(fl);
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
  auto* rg = new QButtonGroup(FFullFolderGroup);
  FIfNoFullCreateDiff = Named(new QRadioButton("Create differential backup", FFullFolderGroup), "rbIfNoFullFolderCreateDiff");
  FIfNoFullTerminate = Named(new QRadioButton("Terminate backup with error", FFullFolderGroup), "rbIfNoFullFolderTerminate");
  rg->addButton(FIfNoFullCreateDiff);
  rg->addButton(FIfNoFullTerminate);
  auto* rh = new QHBoxLayout;
  rh->addWidget(FIfNoFullCreateDiff);
  rh->addWidget(FIfNoFullTerminate);
  rh->addStretch(1);
  fv->addLayout(rh);
  g->addWidget(FFullFolderGroup, 4, 0, 1, 4);
  v->addWidget(FPanelBR);
  v->addStretch(1);

  connect(fb, &QPushButton::clicked, this,
          [this] { Guard([this] { BrowseFolder(FFullBackupsFolder, "Destination Folder for Full Backups"); }); });
  for (QLineEdit* e : {FBackupsFolder, FMaxDiffSize, FFullBackupsFolder})
    connect(e, &QLineEdit::textChanged, this, [this] { Refresh(); });
  for (QComboBox* c : {FHistFull, FHistDiff, FHistMonths, FMaxDiffUnit})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  connect(FHistMonthDay, &QComboBox::currentIndexChanged, this, [this] { Guard([this] { MonthDayChange(); }); });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{FAutoPurge, FIfNoFullCreateDiff, FIfNoFullTerminate})
    connect(b, &QAbstractButton::toggled, this, [this] { Refresh(); });
  for (QLineEdit* e : {FBackupsFolder, FFullBackupsFolder}) {
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(e, &QLineEdit::customContextMenuRequested, this,
            [this, e](const QPoint& Pos) { Guard([&] { ShowVariableMenu(e, Pos); }); });
  }
  return page;
}

void TSettingsDlgForm::MonthDayChange() {
  if (FMonthDayLock || FWriting) return;
  FMonthDayLock = true;
  const int index = MonthDayAfterChoice(FHistMonthDay->currentIndex());
  if (index != FHistMonthDay->currentIndex()) FHistMonthDay->setCurrentIndex(index);
  FMonthDayLock = false;
  Refresh();
}

QWidget* TSettingsDlgForm::BuildOffsitePage(TStorageControls& C, bool Diff) {
  auto* page = Named(new QWidget, Diff ? "OffsiteDiffIncr" : "OffsiteFull");
  auto* v = new QVBoxLayout(page);
  if (!Diff) {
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
    connect(b, &QPushButton::clicked, this,
            [this] { Guard([this] { BrowseFolder(FTransportPath, "Full Backups Transport Medium Folder"); }); });
    connect(FTransportPath, &QLineEdit::textChanged, this, [this] { Refresh(); });
    connect(FTransCnt, &TUpDownEdit::textChanged, this, [this] { Refresh(); });
    FTransportPath->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTransportPath, &QLineEdit::customContextMenuRequested, this,
            [this](const QPoint& Pos) { Guard([&] { ShowVariableMenu(FTransportPath, Pos); }); });
    auto* heading = new TMultiFontText(page);
    heading->SetCaption("Offsite storage where \\u1Full backups\\u0 are (should be) accessible");
    heading->setMinimumHeight(20);
    v->addSpacing(6);
    v->addWidget(heading);
  } else {
    FDiffHeading = new TMultiFontText(page);
    FDiffHeading->setObjectName("mftOffsiteDiffStorage");
    FDiffHeading->setMinimumHeight(20);
    v->addWidget(FDiffHeading);
  }
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(PlainLabel("Type", page));
  C.Kind = Named(new QComboBox(page), Diff ? "cbOffsiteDiffStorageKind" : "cbOffsiteFullStorageKind");
  for (const char* k : StorageKindItems) C.Kind->addItem(k);
  kindRow->addWidget(C.Kind);
  kindRow->addStretch(1);
  v->addLayout(kindRow);
  if (Diff) {
    FSameAsFull = Named(new QCheckBox("Same SFTP server, login as for full backups", page), "chbSFTPDiffSameAsFull");
    v->addWidget(FSameAsFull);
    connect(FSameAsFull, &QCheckBox::toggled, this, [this] { Refresh(); });
  }
  C.SFTPPanel = Named(new QWidget(page), Diff ? "PanelSFTPDiff" : "PanelSFTPFull");
  auto* g = new QGridLayout(C.SFTPPanel);
  g->setContentsMargins(0, 0, 0, 0);
  const char* p = Diff ? "Diff" : "Full";
  auto name = [p](const char* Prefix, const char* Suffix) {
    static thread_local std::string buf;
    buf = std::string(Prefix) + p + Suffix;
    return buf.c_str();
  };
  C.Host = NamedEdit(name("edSFTP", "Host"), C.SFTPPanel);
  C.Port = NamedEdit(name("edSFTP", "Port"), C.SFTPPanel);
  C.Port->setMaximumWidth(70);
  C.User = NamedEdit(name("edSFTP", "User"), C.SFTPPanel);
  C.AuthType = Named(new QComboBox(C.SFTPPanel), name("cbSFTP", "AuthType"));
  for (const char* a : AuthTypeItems) C.AuthType->addItem(a);
  C.KeyFile = NamedEdit(name("edSFTP", "PrivKeyFile"), C.SFTPPanel);
  C.KeyFileOpen = Named(new QPushButton("Open", C.SFTPPanel), name("btSFTP", "PrivKeyFile"));
  C.Pass = NamedEdit(name("edSFTP", "Pass"), C.SFTPPanel, true);
  C.Fingerprint = NamedEdit(name("edSFTP", "Fingerprint"), C.SFTPPanel);
  C.Fingerprint->setReadOnly(true);
  C.Test = Named(new QPushButton("Test", C.SFTPPanel), name("btSFTP", "Test"));
  C.KeyFileLabel = PlainLabel("User Private key File", C.SFTPPanel);
  C.PassLabel = PlainLabel("Password", C.SFTPPanel);
  for (QPushButton* b : {C.KeyFileOpen, C.Test}) b->setAutoDefault(false);
  g->addWidget(PlainLabel("SFTP Server", C.SFTPPanel), 0, 0);
  g->addWidget(C.Host, 0, 1);
  g->addWidget(PlainLabel("Port", C.SFTPPanel), 0, 2);
  g->addWidget(C.Port, 0, 3);
  g->addWidget(PlainLabel("User", C.SFTPPanel), 1, 0);
  g->addWidget(C.User, 1, 1);
  g->addWidget(PlainLabel("Authentication", C.SFTPPanel), 1, 2);
  g->addWidget(C.AuthType, 1, 3);
  g->addWidget(C.KeyFileLabel, 2, 0);
  g->addWidget(C.KeyFile, 2, 1);
  g->addWidget(C.KeyFileOpen, 2, 2);
  g->addWidget(C.PassLabel, 3, 0);
  g->addWidget(C.Pass, 3, 1);
  g->addWidget(PlainLabel("SSH Server Fingerprint", C.SFTPPanel), 4, 0);
  g->addWidget(C.Fingerprint, 4, 1);
  g->addWidget(C.Test, 4, 2);
  v->addWidget(C.SFTPPanel);
  C.FolderRow = new QGridLayout;
  C.FolderRow->setHorizontalSpacing(g->horizontalSpacing());
  C.FolderLabel = PlainLabel("Folder", page);
  C.Folder = NamedEdit(Diff ? "edOffsiteDiffFolder" : "edOffsiteFullFolder", page);
  C.Browse = Named(new QPushButton("Browse", page), Diff ? "btOffsiteDiffFolder" : "btOffsiteFullFolder");
  C.Browse->setAutoDefault(false);
  C.FolderRow->addWidget(C.FolderLabel, 0, 0);
  C.FolderRow->addWidget(C.Folder, 0, 1);
  C.FolderRow->addWidget(C.Browse, 0, 2);
  C.FolderRow->setColumnStretch(1, 1);
  v->addLayout(C.FolderRow);
  if (Diff) {
    auto* lp = Named(new QWidget(page), "PanelOffsiteDiffLimitSpeed");
    auto* lh = new QHBoxLayout(lp);
    lh->setContentsMargins(0, 0, 0, 0);
    FDiffLimit = Named(new QCheckBox("Limit transfer speed", lp), "chbOffsiteDiffLimitSpeed");
    FDiffLimitSpeed = new TUpDownEdit(0, 100000, 5, lp);
    FDiffLimitSpeed->Edit()->setObjectName("edOffsiteDiffLimitSpeed");
    FDiffLimitSpeed->setMaximumWidth(90);
    FDiffLimitUnit = Named(new QComboBox(lp), "cbOffsiteDiffLimitSpeed");
    for (const char* u : OffsiteDiffLimitUnitItems) FDiffLimitUnit->addItem(u);
    lh->addWidget(FDiffLimit);
    lh->addWidget(FDiffLimitSpeed);
    lh->addWidget(FDiffLimitUnit);
    lh->addStretch(1);
    v->addWidget(lp);
    connect(FDiffLimit, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(FDiffLimitSpeed, &TUpDownEdit::textChanged, this, [this] { Refresh(); });
    connect(FDiffLimitUnit, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  }
  v->addStretch(1);
  for (QLineEdit* e : {C.Host, C.Port, C.User, C.KeyFile, C.Pass, C.Fingerprint, C.Folder})
    connect(e, &QLineEdit::textChanged, this, [this] { Refresh(); });
  for (QComboBox* c : {C.Kind, C.AuthType}) connect(c, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  connect(C.Test, &QPushButton::clicked, this, [this, Diff] { Guard([&] { SFTPTestClick(Diff); }); });
  connect(C.Browse, &QPushButton::clicked, this, [this, Diff] { Guard([&] { StorageFolderClick(Diff); }); });
  connect(C.KeyFileOpen, &QPushButton::clicked, this, [this, Diff] { Guard([&] { KeyFileClick(Diff); }); });
  return page;
}

QWidget* TSettingsDlgForm::BuildFormatPage() {
  auto* page = Named(new QWidget, "FormatSpecs");
  auto* v = new QVBoxLayout(page);
  struct TDef {
    TFormatChoice F;
    const char* Name;
    const char* Text;
  };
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
    connect(r, &QRadioButton::toggled, this, [this] { Refresh(); });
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
  return page;
}

QWidget* TSettingsDlgForm::BuildCompressionPage() {
  auto* page = Named(new QWidget, "Compression");
  auto* v = new QVBoxLayout(page);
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
    fast->setAutoDefault(false);
    best->setAutoDefault(false);
    h->addWidget(fast);
    h->addWidget(Slider, 1);
    h->addWidget(best);
    v->addWidget(Row);
    QSlider* s = Slider;
    connect(fast, &QPushButton::clicked, this, [s] { s->setValue(std::max(s->minimum(), s->value() - 1)); });
    connect(best, &QPushButton::clicked, this, [s] { s->setValue(std::min(s->maximum(), s->value() + 1)); });
    connect(Box, &QCheckBox::toggled, this, [this] { Refresh(); });
  };
  level(FCompressFull, FLevelFull, FLevelFullRow, "chbCompressFull", "trbCompressionFull", "Compress Full backup");
  level(FCompressDiff, FLevelDiff, FLevelDiffRow, "chbCompressDiff", "trbCompressionDiff",
        "Compress Differential backup");
  v->addStretch(1);
  return page;
}

QWidget* TSettingsDlgForm::BuildEncryptionPage() {
  auto* page = Named(new QWidget, "Encryption");
  auto* v = new QVBoxLayout(page);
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
      if (FWriting) return;
      TSettingsState s = State();
      NormaliseEncryption(s);
      FSameDiffPass->setChecked(s.SameDiffPassAsFull);
      Refresh();
    });
  for (QLineEdit* e : {FFullPassA, FFullPassB, FDiffPassA, FDiffPassB})
    connect(e, &QLineEdit::textChanged, this, [this] { Refresh(); });
  for (QComboBox* c : {FFullCipher, FDiffCipher}) connect(c, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  return page;
}

QWidget* TSettingsDlgForm::BuildOptionsPage() {
  auto* page = Named(new QWidget, "Options");
  auto* v = new QVBoxLayout(page);
  FPowerOff = Named(new QCheckBox("Power OFF before backup", page), "chbPowerOffBefore");
  FQuiesced = Named(new QCheckBox("Create Quiesced Snapshot", page), "chbQuiscedSnapshot");
  FMountable = Named(new QCheckBox("For each backup disk file create read-write, empty, mountable differential disk file",
                                   page),
                     "chbCreateMountableDiff");
  FOVFError = Named(new QCheckBox("If retrieving OVF descriptor of backuped VM fail, log this as ERROR in the backup log",
                                  page),
                    "chbIfOVFDescRetrieveFailLogError");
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
  FLimitScope->addItems({{}, {}});
  lh->addWidget(FLimit);
  lh->addWidget(FLimitSpeed);
  lh->addWidget(FLimitUnit);
  lh->addWidget(FLimitScope);
  lh->addStretch(1);
  v->addLayout(lh);
  v->addStretch(1);
  connect(FLimit, &QCheckBox::toggled, this, [this](bool On) {
    if (FWriting) return;
    // A click shows the scope with a choice made.
    if (On && FLimitScope->currentIndex() < 0) FLimitScope->setCurrentIndex(0);
    Refresh();
  });
  connect(FLimitSpeed, &TUpDownEdit::textChanged, this, [this] { Refresh(); });
  for (QComboBox* c : {FLimitUnit, FLimitScope}) connect(c, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  return page;
}

// ---- the bridge ----

void TSettingsDlgForm::ReadControls(TSettingsState& S) const {
  S.Page = FNotebook->currentIndex();
  S.Addr = S8(FAddr->currentText());
  S.User = S8(FUser->text());
  S.Password = S8(FPassword->text());
  S.Management = FNoRotation->isChecked() ? TBackupManagement::FullNoRotation
                 : FDiffSame->isChecked() ? TBackupManagement::FullDiffSame
                 : FDiffOther->isChecked() ? TBackupManagement::FullDiffOther
                 : FIncSame->isChecked()  ? TBackupManagement::FullIncSame
                 : FIncOther->isChecked() ? TBackupManagement::FullIncOther
                                          : TBackupManagement::None;
  S.OffsiteBkp = FOffsiteBkp->isChecked();
  S.BackupsFolder = S8(FBackupsFolder->text());
  S.HistoryFull = FHistFull->currentIndex();
  S.HistoryDiff = FHistDiff->currentIndex();
  S.HistoryMonths = FHistMonths->currentIndex();
  S.HistoryMonthDay = FHistMonthDay->currentIndex();
  S.MaxDiffSize = S8(FMaxDiffSize->text());
  S.MaxDiffSizeUnit = FMaxDiffUnit->currentIndex();
  S.FullBackupsFolder = S8(FFullBackupsFolder->text());
  S.AutoPurgeFBFolder = FAutoPurge->isChecked();
  S.IfNoFullFolder = FIfNoFullCreateDiff->isChecked() ? TFullFolderAction::CreateDiff
                     : FIfNoFullTerminate->isChecked() ? TFullFolderAction::Terminate
                                                       : TFullFolderAction::None;
  S.TransportPath = S8(FTransportPath->text());
  S.TransPathFullCnt = S8(FTransCnt->text());
  auto readStorage = [](const TStorageControls& C, TStoragePanelState& P) {
    P.Kind = C.Kind->currentIndex();
    P.Folder = S8(C.Folder->text());
    P.Host = S8(C.Host->text());
    P.Port = S8(C.Port->text());
    P.User = S8(C.User->text());
    P.AuthType = C.AuthType->currentIndex();
    P.KeyFile = S8(C.KeyFile->text());
    P.Pass = S8(C.Pass->text());
    P.Fingerprint = S8(C.Fingerprint->text());
  };
  readStorage(*FFullSt, S.FullStorage);
  readStorage(*FDiffSt, S.DiffStorage);
  S.SFTPDiffSameAsFull = FSameAsFull->isChecked();
  S.DiffLimitSpeed = FDiffLimit->isChecked();
  S.DiffLimitSpeedText = S8(FDiffLimitSpeed->text());
  S.DiffLimitUnit = FDiffLimitUnit->currentIndex();
  S.Format = TFormatChoice::None;
  for (int i = 1; i < 9; ++i)
    if (FFormats[i]->isChecked()) S.Format = static_cast<TFormatChoice>(i);
  S.CompressFull = FCompressFull->isChecked();
  S.CompressDiff = FCompressDiff->isChecked();
  S.LevelFull = FLevelFull->value();
  S.LevelDiff = FLevelDiff->value();
  S.EncryptFull = FEncryptFull->isChecked();
  S.EncryptDiff = FEncryptDiff->isChecked();
  S.SameDiffPassAsFull = FSameDiffPass->isChecked();
  S.FullPassA = S8(FFullPassA->text());
  S.FullPassB = S8(FFullPassB->text());
  S.DiffPassA = S8(FDiffPassA->text());
  S.DiffPassB = S8(FDiffPassB->text());
  S.FullCipher = FFullCipher->currentIndex();
  S.DiffCipher = FDiffCipher->currentIndex();
  S.PowerOffBefore = FPowerOff->isChecked();
  S.QuiescedSnapshot = FQuiesced->isChecked();
  S.CreateMountableDiff = FMountable->isChecked();
  S.OVFFailLogError = FOVFError->isChecked();
  S.LimitSpeed = FLimit->isChecked();
  S.LimitSpeedText = S8(FLimitSpeed->text());
  S.LimitUnit = FLimitUnit->currentIndex();
  S.LimitScope = FLimitScope->currentIndex();
}

TSettingsState TSettingsDlgForm::State() {
  TSettingsState s = FModel;
  ReadControls(s);
  return s;
}

void TSettingsDlgForm::WriteControls(const TSettingsState& S) {
  const bool was = FWriting;
  FWriting = true;
  FAddr->setEditText(Q(S.Addr));
  FUser->setText(Q(S.User));
  FPassword->setText(Q(S.Password));
  auto* group = FNoRotation->group();
  (void)group;
  // Radio buttons of one parent are exclusive: unchecking all needs the exclusivity off.
  for (QRadioButton* r : {FNoRotation, FDiffSame, FDiffOther, FIncSame, FIncOther}) r->setAutoExclusive(false);
  FNoRotation->setChecked(S.Management == TBackupManagement::FullNoRotation);
  FDiffSame->setChecked(S.Management == TBackupManagement::FullDiffSame);
  FDiffOther->setChecked(S.Management == TBackupManagement::FullDiffOther);
  FIncSame->setChecked(S.Management == TBackupManagement::FullIncSame);
  FIncOther->setChecked(S.Management == TBackupManagement::FullIncOther);
  for (QRadioButton* r : {FNoRotation, FDiffSame, FDiffOther, FIncSame, FIncOther}) r->setAutoExclusive(true);
  FOffsiteBkp->setChecked(S.OffsiteBkp);
  FBackupsFolder->setText(Q(S.BackupsFolder));
  FHistFull->setCurrentIndex(S.HistoryFull);
  FHistDiff->setCurrentIndex(S.HistoryDiff);
  FHistMonths->setCurrentIndex(S.HistoryMonths);
  FHistMonthDay->setCurrentIndex(S.HistoryMonthDay);
  FMaxDiffSize->setText(Q(S.MaxDiffSize));
  FMaxDiffUnit->setCurrentIndex(S.MaxDiffSizeUnit);
  FFullBackupsFolder->setText(Q(S.FullBackupsFolder));
  FAutoPurge->setChecked(S.AutoPurgeFBFolder);
  for (QRadioButton* r : {FIfNoFullCreateDiff, FIfNoFullTerminate}) {
    r->group()->setExclusive(false);
  }
  FIfNoFullCreateDiff->setChecked(S.IfNoFullFolder == TFullFolderAction::CreateDiff);
  FIfNoFullTerminate->setChecked(S.IfNoFullFolder == TFullFolderAction::Terminate);
  FIfNoFullCreateDiff->group()->setExclusive(true);
  FTransportPath->setText(Q(S.TransportPath));
  FTransCnt->setText(Q(S.TransPathFullCnt));
  auto writeStorage = [](TStorageControls& C, const TStoragePanelState& P) {
    C.Kind->setCurrentIndex(P.Kind);
    C.Folder->setText(Q(P.Folder));
    C.Host->setText(Q(P.Host));
    C.Port->setText(Q(P.Port));
    C.User->setText(Q(P.User));
    C.AuthType->setCurrentIndex(P.AuthType);
    C.KeyFile->setText(Q(P.KeyFile));
    C.Pass->setText(Q(P.Pass));
    C.Fingerprint->setText(Q(P.Fingerprint));
  };
  writeStorage(*FFullSt, S.FullStorage);
  writeStorage(*FDiffSt, S.DiffStorage);
  FSameAsFull->setChecked(S.SFTPDiffSameAsFull);
  FDiffLimit->setChecked(S.DiffLimitSpeed);
  FDiffLimitSpeed->setText(Q(S.DiffLimitSpeedText));
  FDiffLimitUnit->setCurrentIndex(S.DiffLimitUnit);
  auto* fg = FFormats[1]->group();
  fg->setExclusive(false);
  for (int i = 1; i < 9; ++i) FFormats[i]->setChecked(static_cast<int>(S.Format) == i);
  fg->setExclusive(true);
  FCompressFull->setChecked(S.CompressFull);
  FCompressDiff->setChecked(S.CompressDiff);
  FLevelFull->setValue(S.LevelFull);
  FLevelDiff->setValue(S.LevelDiff);
  FEncryptFull->setChecked(S.EncryptFull);
  FEncryptDiff->setChecked(S.EncryptDiff);
  FSameDiffPass->setChecked(S.SameDiffPassAsFull);
  FFullPassA->setText(Q(S.FullPassA));
  FFullPassB->setText(Q(S.FullPassB));
  FDiffPassA->setText(Q(S.DiffPassA));
  FDiffPassB->setText(Q(S.DiffPassB));
  FFullCipher->setCurrentIndex(S.FullCipher);
  FDiffCipher->setCurrentIndex(S.DiffCipher);
  FPowerOff->setChecked(S.PowerOffBefore);
  FQuiesced->setChecked(S.QuiescedSnapshot);
  FMountable->setChecked(S.CreateMountableDiff);
  FOVFError->setChecked(S.OVFFailLogError);
  FLimit->setChecked(S.LimitSpeed);
  FLimitSpeed->setText(Q(S.LimitSpeedText));
  FLimitUnit->setCurrentIndex(S.LimitUnit);
  FLimitScope->setCurrentIndex(S.LimitScope);
  FWriting = was;
}

void TSettingsDlgForm::Refresh() {
  if (FWriting || !FNotebook) return;
  const bool was = FWriting;
  FWriting = true;
  const TSettingsState s = State();
  const int page = s.Page;
  // Page 2: the choices the selection allows.
  for (QRadioButton* r : {FDiffOther, FIncSame, FIncOther}) r->setEnabled(s.DiffIncrSupported);
  FHistDiff->setEnabled(s.DiffIncrSupported);
  // Page 3.
  FBackupsFolderLabel->setText(Q(BackupsFolderCaption(s)));
  FPanelBR->setVisible(PanelBRVisible(s));
  for (int i = 0; i < FHistDiff->count(); ++i) FHistDiff->setItemText(i, Q(HistoryDiffItem(s, i)));
  FMaxDiffLabel->setText(Q(MaxDiffSizeCaption(s)));
  for (QWidget* w : std::initializer_list<QWidget*>{FMaxDiffLabel, FMaxDiffSize, FMaxDiffUnit})
    w->setVisible(MaxDiffSizeVisible(s));
  FFullFolderGroup->setVisible(FullFolderGroupVisible(s));
  FIfNoFullCreateDiff->setText(Q(CreateDiffCaption(s)));
  FTotals->setText(Q(RotationTotalsText(RotationCounts(s))));
  FPreview->update();
  // Pages 4 and 5.
  auto storage = [](TStorageControls& C, const TStoragePanelState& P, bool PanelShown) {
    C.SFTPPanel->setVisible(PanelShown);
    for (QWidget* w : std::initializer_list<QWidget*>{C.KeyFileLabel, C.KeyFile, C.KeyFileOpen})
      w->setVisible(KeyFileVisible(P));
    C.PassLabel->setText(P.AuthType == atiPrivateKey ? "Private key Password" : "Password");
    C.FolderLabel->setText(P.Kind == skiSFTPFolder ? "SFTP Folder" : "Folder");
    C.FolderRow->setColumnMinimumWidth(0, PanelShown ? SFTPLabelColumnWidth(*C.SFTPPanel) : 0);
  };
  storage(*FFullSt, s.FullStorage, SFTPPanelVisible(s.FullStorage));
  storage(*FDiffSt, s.DiffStorage, SFTPDiffPanelVisible(s));
  FSameAsFull->setVisible(SameAsFullVisible(s));
  FDiffLimitSpeed->setVisible(s.DiffLimitSpeed);
  FDiffLimitUnit->setVisible(s.DiffLimitSpeed);
  FDiffHeading->SetCaption(Q(OffsiteDiffHeading(s)));
  // Page 7.
  FCompressFull->setText(Q(CompressFullCaption(s)));
  FCompressFull->setEnabled(FullBoxesEnabled(s));
  FCompressDiff->setText(Q(CompressDiffCaption(s)));
  FCompressDiff->setVisible(DiffCompressionVisible(s));
  FCompressDiff->setEnabled(s.DiffBoxesEnabled);
  FLevelFullRow->setEnabled(s.CompressFull);
  FLevelDiffRow->setVisible(DiffCompressionVisible(s));
  FLevelDiffRow->setEnabled(s.CompressDiff);
  // Page 8.
  FEncryptFull->setText(Q(EncryptFullCaption(s)));
  FEncryptFull->setEnabled(FullBoxesEnabled(s));
  FFullEncPanel->setVisible(QCOW2FullEncVisible(s));
  for (QWidget* w : std::initializer_list<QWidget*>{FFullPassA, FFullPassB, FFullCipher}) w->setEnabled(s.EncryptFull);
  FDiffEncPanel->setVisible(DiffCompressionVisible(s));
  FEncryptDiff->setText(Q(EncryptDiffCaption(s)));
  FEncryptDiff->setEnabled(s.DiffBoxesEnabled);
  FSameDiffPass->setEnabled(SameDiffPassEnabled(s));
  FDiffPassPanel->setVisible(DiffPasswordsVisible(s));
  FDiffPassPanel->setEnabled(s.EncryptDiff);
  FDiffCipherPanel->setVisible(QCOW2DiffEncVisible(s));
  FDiffCipherPanel->setEnabled(s.EncryptDiff);
  // Page 9.
  FLimitSpeed->setVisible(s.LimitSpeed);
  FLimitUnit->setVisible(s.LimitSpeed);
  FLimitScope->setVisible(LimitScopeVisible(s));
  for (int i = 0; i < 2; ++i) FLimitScope->setItemText(i, Q(LimitScopeItem(s, i)));
  // The frame.
  FTitle->setText(Q(PageTitle(s, page)));
  FNext->setEnabled(NextEnabled(s, page, page == spVMachines ? FSelection.Check().Count : 0));
  FWriting = was;
}

void TSettingsDlgForm::SetPage(int Page) {
  ShowPageFrame(Page, Page != spLogin, Page >= spVMachines && Page <= spEncryption, Page != spLogin,
                Page == spOptions);
  FModel.Page = Page;
  Refresh();
  // Typing goes to the page, not to the button that led here (page 1: its tree).
  FocusPage(Page == spVMachines ? FTree : nullptr);
}

// ---- job in and out ----

void TSettingsDlgForm::InitFromConfig(const TBackupConfig& Config) {
  TSettingsState s = State();
  ::InitFromConfig(s, FSelection, Config);
  FModel = s;
  WriteControls(s);
  Refresh();
}

bool TSettingsDlgForm::GetConfig(TBackupConfig& Config, std::string& ErrorDesc) {
  return ::GetConfig(State(), FSelection, Config, ErrorDesc);
}

// ---- navigation ----

void TSettingsDlgForm::NextClick() {
  TSettingsState s = State();
  const int before = s.Page;
  const TWizardStep r = GoNext(s, before == spVMachines ? FSelection.Check() : TVMSelectionCheck{});
  if (!r.Error.empty()) {
    FPrompts.ShowError(Q(r.Error));
    return;
  }
  if (!r.Moved) return;
  FModel = s;
  WriteControls(s);  // what Next decided (history forced to none, boxes kept on)
  SetPage(s.Page);
}

void TSettingsDlgForm::PrevClick() {
  const int p = PrevPage(State(), PageIndex());
  if (p >= 0) SetPage(p);
}

void TSettingsDlgForm::FinishClick() {
  TBackupConfig config;
  std::string error;
  if (!GetConfig(config, error)) {
    FPrompts.ShowError(Q(error));
    return;
  }
  ResultConfig = std::move(config);
  accept();
}

// ---- login and inventory ----

void TSettingsDlgForm::LoginClick() {
  if (FWaiting) return;
  FLogin->setEnabled(false);
  FCancelLogin->setEnabled(false);
  FNotebook->setEnabled(false);
  FTimeout->show();
  FConnecting->show();
  std::string error;
  const bool ok = LoginAndLoadInventory(error);
  FTimeout->hide();
  FConnecting->hide();
  FLogin->setEnabled(true);
  FCancelLogin->setEnabled(true);
  FNotebook->setEnabled(true);
  if (!ok) {
    if (!error.empty()) FPrompts.ShowError(Q(error));
    return;
  }
  BuildVMTree();
  if (FRecentAddrs.AddRecentServerAddr(S8(FAddr->currentText()))) FillRecentAddrs();
  SetPage(spVMachines);
}

bool TSettingsDlgForm::LoginAndLoadInventory(std::string& ErrorDesc) {
  ErrorDesc.clear();
  FGrid->Clear();
  FTree->clear();
  FSelection.Clear();
  TSettingsState s = State();
  std::string addressError;
  if (!CheckServerAddress(s.Addr, addressError)) {
    ErrorDesc = "Login to vCenter / ESX(i) server fail.\r\n\r\n" + addressError;
    return false;
  }
  THostLoginResult login = RunHostLogin(
      FPrompts, s.Addr, PinnedThumbprintFor(s),
      [&s](const std::string& Pin) { return std::make_unique<TInitTreeThread>(s.Addr, s.User, LoginPassword(s), Pin); },
      FWaiting);
  switch (login.End) {
    case THostLoginEnd::LoggedIn:
      FSelection.TakeInventory(std::move(login.Worker->List));
      FModel.PinAddr = s.Addr;
      FModel.Pin = login.Pin;
      return true;
    case THostLoginEnd::WaitFailed:
      ErrorDesc = "Login to vCenter / ESX(i) server fail.\r\n\r\nWaiting for thread retrieving information's fail";
      return false;
    case THostLoginEnd::NotTrusted: return false;  // the user said No: nothing more to show
    case THostLoginEnd::Failed: break;
  }
  ErrorDesc = login.Worker->ErrorDesc.empty() ? "Login to vCenter / ESX(i) server fail.\r\n\r\nUnknown Error"
                                              : login.Worker->ErrorDesc;
  return false;
}

void TSettingsDlgForm::BuildVMTree() {
  std::string error;
  FGrid->Clear();
  const std::string root = S8(FAddr->currentText());
  const bool ok = FTreeType->currentIndex() == 1 ? FSelection.BuildTreeByHosts(root, FVMTree, error)
                                                 : FSelection.BuildTreeByFolders(root, FVMTree, error);
  if (!ok) {
    FTree->clear();
    FPrompts.ShowError(Q(error));
    return;
  }
  FTree->Show(FVMTree, FSelection.BackupAllVM);
  FGrid->Fill(TVMTreeWidget::VMOf(FTree->currentItem()));
  FTree->setFocus();
  Refresh();
}

void TSettingsDlgForm::TreeTypeChange() {
  if (!FSelection.TreeObjects.empty()) BuildVMTree();
}

bool ShowSettingsWizard(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, const TBackupConfig& Current,
                        bool FromChangeSettings, TBackupConfig& Result, QWidget* Parent) {
  TSettingsDlgForm form(Prompts, RecentAddrs, Parent);
  if (FromChangeSettings && !Current.vCenterAddr.empty() && !Current.BackupsFolder.Original.empty() &&
      Current.DiskFileFormat != bffUnknown)
    form.InitFromConfig(Current);
  if (Prompts.ShowModal(form) != QDialog::Accepted) return false;
  Result = form.ResultConfig;
  return true;
}
