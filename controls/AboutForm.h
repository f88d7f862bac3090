#pragma once
// TAboutForm: the About box. Product logo (the picture "aboutpng"), product and file version,
// rights notice, the maker's name and web address, and, when the partner-branding file named
// one, "Your IT partner: " with the partner's name and logo, plus optional rows of extra
// information.
//
// The caller creates it, calls AdjustFormSize and shows it through TUiPrompts::ShowModal.
// Clicks on the logo and the web address go to the URL opener (the desktop's browser unless a
// test sets its own). Texts from outside are drawn as plain text. GUI thread only; never throws.
#include <QDialog>
#include <QImage>
#include <QStringList>
#include <QUrl>
#include <functional>

class QLabel;
class QPainter;
class QPushButton;
class TKPXImage;
class TKPXResourcesReader;
class TKPXStaticText;

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  using TUrlOpener = std::function<void(const QUrl&)>;

  // Reads the logo through Reader and the partner from PartnerCompanyName and PartnerCompanyLogo.
  explicit TAboutForm(QWidget* Parent = nullptr);
  TAboutForm(QWidget* Parent, const TKPXResourcesReader& Reader);

  void SetProductAndFileVersion(const QString& AProductVersion, const QString& AFileVersion);
  // Loads the picture of that name as the logo; a failure keeps the logo as it was.
  void SetLogoResourceName(const QString& AResName);
  // The partner's name and logo bytes; a logo that is not exactly 180 x 60 pixels is ignored,
  // its size read before the picture is decoded.
  void SetCompany(const QString& Name, const QByteArray& Logo);
  // Extra rows as pairs: title, value, title, value, ...
  void SetExtraInfo(const QString& ATitle, const QStringList& AValues);
  // Fits width and height to the content and centres the box on its screen.
  void AdjustFormSize();
  // Centres the box on the screen that shows it (that screen's origin included).
  void MoveToScreenCenter();
  void SetUrlOpener(TUrlOpener Opener) { FOpener = std::move(Opener); }

  // The maker's web address the logo and the address label open.
  static QUrl MakerUrl();

  QString CompanyTitle() const { return FCompanyTitle; }
  const QImage& CompanyLogo() const { return FCompanyLogo; }
  bool PaintBoxVisible() const;
  int OrigHeight() const { return FOrigHeight; }
  int RowHeight() const { return FRowHeight; }
  TKPXImage* ImageLogo() const { return FImageLogo; }
  QLabel* LabelProductVersion() const { return FLabelProductVersion; }
  QLabel* LabelFileVersion() const { return FLabelFileVersion; }
  TKPXStaticText* LabelWeb() const { return FLabelWeb; }
  QWidget* PaintBox() const { return FPaintBox; }
  QPushButton* ButtonOK() const { return FButtonOK; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  friend class TAboutPaintBox;
  void Create(const TKPXResourcesReader& Reader);
  void LoadLogo(const TKPXResourcesReader& Reader, const QString& Name);
  void UpdatePaintBoxVisible();
  void ArrangeAnchored();
  void PaintPaintBox(QPainter& P) const;
  void Open();

  TKPXImage* FImageLogo = nullptr;
  QLabel* FLabelProductVersion = nullptr;
  QLabel* FLabelFileVersion = nullptr;
  QLabel* FLabelRights = nullptr;
  QLabel* FLabelCompany = nullptr;
  TKPXStaticText* FLabelWeb = nullptr;
  QWidget* FPaintBox = nullptr;
  QPushButton* FButtonOK = nullptr;

  QSize FArrangedSize;
  int FOrigHeight = 0;
  int FRowHeight = 0;
  int FColTitleWidth = 0;
  int FColValueWidth = 0;
  QString FTitle;
  QStringList FExtraInfo;
  QString FCompanyTitlePrefix;
  QString FCompanyTitle;
  QImage FCompanyLogo;
  TUrlOpener FOpener;
};
