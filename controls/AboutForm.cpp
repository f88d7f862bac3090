/*
 * Builds a fixed-size dialog by hand, without a layout manager, and later refits it to its
 * content. Both constructors run Create, which places the controls for the design size, loads the
 * logo and takes in the partner data. SetCompany and SetExtraInfo only store their data and show
 * or hide the paint box. AdjustFormSize has to follow them, because it measures the texts and
 * keeps the row height and column widths that PaintPaintBox draws with. A change of size reaches
 * the paint box and the button through ArrangeAnchored.
 */
#include "controls/AboutForm.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "controls/KPXImage.h"
#include "controls/ResourcesReader.h"
#include "controls/StyledLabels.h"
#include "controls/core/AboutLayout.h"
#include "foundation/AppVersion.h"
#include "foundation/PartnerBranding.h"

namespace {

const QSize DesignSize(227, 164);
const QSize PartnerLogoSize(180, 60);

// Sized in pixels, so the labels keep to their hand-set positions whatever the screen's DPI.
QFont ArialPixels(int Pixels, bool Bold) {
  QFont F(QStringLiteral("Arial"));
  F.setPixelSize(Pixels);
  F.setBold(Bold);
  return F;
}

// Sized in points, so its pixel size follows the DPI. AdjustFormSize measures with this same font
// that PaintPaintBox draws with; if the two differed, columns would overlap or be cut off.
QFont PaintBoxFont(bool Bold) {
  QFont F(QStringLiteral("Arial"));
  F.setPointSize(8);
  F.setBold(Bold);
  return F;
}

QLabel* MakeLabel(QWidget* Parent, const QFont& Font, int X, int Y, const QString& Text = {}) {
  auto* L = new QLabel(Parent);
  L->setTextFormat(Qt::PlainText);
  L->setFont(Font);
  L->setText(Text);
  L->move(X, Y);
  L->adjustSize();
  return L;
}

}  // namespace

// Hands its painting to the form, which holds the data to draw. Exceptions stop here because they
// must not pass through Qt's event dispatch.
class TAboutPaintBox : public QWidget {
 public:
  explicit TAboutPaintBox(TAboutForm* Form) : QWidget(Form), FForm(Form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    try {
      QPainter P(this);
      FForm->PaintPaintBox(P);
    } catch (...) {
    }
  }

 private:
  // Not owned: the form is this widget's parent and deletes it.
  TAboutForm* FForm;
};

TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) { Create(GetResourcesReader()); }

// Reader serves only the logo loaded during construction; a later SetLogoResourceName goes to
// GetResourcesReader() instead.
TAboutForm::TAboutForm(QWidget* Parent, const TKPXResourcesReader& Reader) : QDialog(Parent) { Create(Reader); }

QUrl TAboutForm::MakerUrl() { return QUrl(QStringLiteral("https://www.example.com/brontavex/")); }

void TAboutForm::Create(const TKPXResourcesReader& Reader) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About"));
  QFont FormFont(QStringLiteral("MS Sans Serif"));
  FormFont.setPixelSize(11);
  setFont(FormFont);
  QPalette White = palette();
  White.setColor(QPalette::Window, Qt::white);
  setPalette(White);
  setAutoFillBackground(true);
  setFixedSize(DesignSize);
  // The positions below are meant for this size. Starting from it, ArrangeAnchored sees no change
  // until the form really grows or shrinks.
  FArrangedSize = DesignSize;

  FImageLogo = new TKPXImage(this);
  FImageLogo->setGeometry(8, 8, 130, 40);
  FImageLogo->setCursor(Qt::PointingHandCursor);
  FImageLogo->SetProportional(true);
  FImageLogo->SetStretch(true);
  connect(FImageLogo, &TKPXImage::Clicked, this, &TAboutForm::Open);

  FLabelProductVersion = MakeLabel(this, ArialPixels(11, true), 51, 40);
  FLabelFileVersion = MakeLabel(this, ArialPixels(11, true), 51, 54);
  for (QLabel* L : {FLabelProductVersion, FLabelFileVersion}) {
    QPalette Black = L->palette();
    Black.setColor(QPalette::WindowText, Qt::black);
    L->setPalette(Black);
  }
  FLabelRights = MakeLabel(this, ArialPixels(13, false), 51, 74, QStringLiteral("Copyright \u00A9 2025-2026"));
  FLabelCompany = MakeLabel(this, ArialPixels(13, true), 51, 90, QStringLiteral("Brontavex Software"));
  FLabelWeb = new TKPXStaticText(this);
  QFont Link = ArialPixels(13, false);
  Link.setUnderline(true);
  FLabelWeb->setFont(Link);
  FLabelWeb->setFocusPolicy(Qt::NoFocus);
  FLabelWeb->setText(QStringLiteral("www.example.com"));
  QPalette Blue = FLabelWeb->palette();
  Blue.setColor(QPalette::WindowText, Qt::blue);
  FLabelWeb->setPalette(Blue);
  FLabelWeb->setCursor(Qt::PointingHandCursor);
  FLabelWeb->move(51, 106);
  FLabelWeb->adjustSize();
  connect(FLabelWeb, &TKPXStaticText::Clicked, this, &TAboutForm::Open);

  FPaintBox = new TAboutPaintBox(this);
  FPaintBox->setGeometry(51, 127, 168, 4);
  FPaintBox->setAutoFillBackground(false);

  FButtonOK = new QPushButton(QStringLiteral("OK"), this);
  FButtonOK->setGeometry(147, 133, 75, 25);
  FButtonOK->setDefault(true);
  connect(FButtonOK, &QPushButton::clicked, this, &QDialog::accept);

  // The design height, 164. AdjustFormSize passes this and not the current height, so a repeated
  // call starts from the same base.
  FOrigHeight = height();
  SetProductAndFileVersion(QString::fromStdString(GetAppProductVersion()),
                           QString::fromStdString(GetAppFileVersion()));
  FPaintBox->hide();
  LoadLogo(Reader, QStringLiteral("aboutpng"));
  FOpener = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };
  // Has to be set before SetCompany, which puts it in front of the partner's name.
  FCompanyTitlePrefix = QStringLiteral("Your IT partner: ");
  SetCompany(QString::fromStdString(PartnerCompanyName),
             QByteArray(reinterpret_cast<const char*>(PartnerCompanyLogo.data()),
                        static_cast<qsizetype>(PartnerCompanyLogo.size())));
}

void TAboutForm::SetProductAndFileVersion(const QString& AProductVersion, const QString& AFileVersion) {
  FLabelProductVersion->setText(QStringLiteral("Product Version %1").arg(AProductVersion));
  FLabelProductVersion->adjustSize();
  FLabelFileVersion->setText(QStringLiteral("File Version %1").arg(AFileVersion));
  FLabelFileVersion->adjustSize();
}

// Tries the bytes in a temporary image first, so missing, unreadable or empty pictures leave the
// present logo untouched. A good one keeps the logo's top left corner and gives the control the
// picture's own size.
void TAboutForm::LoadLogo(const TKPXResourcesReader& Reader, const QString& Name) {
  const QByteArray Data = Reader.GetData(TResourceType::RawData, Name);
  if (Data.isEmpty()) return;
  TKPXImage Probe;
  if (!Probe.LoadFromData(Data) || Probe.PictureSize().isEmpty()) return;
  FImageLogo->LoadFromData(Data);
  FImageLogo->setGeometry(FImageLogo->x(), FImageLogo->y(), Probe.PictureSize().width(),
                          Probe.PictureSize().height());
}

void TAboutForm::SetLogoResourceName(const QString& AResName) { LoadLogo(GetResourcesReader(), AResName); }

// Replaces both parts at once: the old logo is dropped first, so a rejected or empty one leaves no
// logo, and an empty name leaves no title, not a bare prefix.
void TAboutForm::SetCompany(const QString& Name, const QByteArray& Logo) {
  FCompanyTitle = Name.isEmpty() ? QString() : FCompanyTitlePrefix + Name;
  FCompanyLogo = QImage();
  if (!Logo.isEmpty()) {
    // The header tells the size: a picture of any other size is never decoded.
    QBuffer Buffer;
    Buffer.setData(Logo);
    QImageReader Reader(&Buffer);
    if (Reader.size() == PartnerLogoSize) {
      const QImage Image = Reader.read();
      // Checked again because a failed read returns a null image, whose size is 0 x 0.
      if (Image.size() == PartnerLogoSize) FCompanyLogo = Image.convertToFormat(QImage::Format_ARGB32);
    }
  }
  UpdatePaintBoxVisible();
}

void TAboutForm::SetExtraInfo(const QString& ATitle, const QStringList& AValues) {
  FExtraInfo = AValues;
  FTitle = ATitle;
  UpdatePaintBoxVisible();
}

void TAboutForm::UpdatePaintBoxVisible() {
  // One string alone is no pair, so extra rows count only from two strings on.
  FPaintBox->setVisible(!FCompanyLogo.isNull() || !FCompanyTitle.isEmpty() || FExtraInfo.size() > 1);
}

// Asks isHidden because isVisible would be false for as long as the form itself is not shown.
bool TAboutForm::PaintBoxVisible() const { return !FPaintBox->isHidden(); }

// Call it after the content is set and before showing. Until it has run FRowHeight is 0, and the
// extra rows would be drawn on top of each other.
void TAboutForm::AdjustFormSize() {
  FRowHeight = 2 + QFontMetrics(font()).height();
  const QFontMetrics Bold(PaintBoxFont(true)), Regular(PaintBoxFont(false));
  FColTitleWidth = 0;
  FColValueWidth = 0;
  // Titles stand at even indexes and values at odd ones. A last title without a value is left out:
  // of "A", "1", "B" only "A" is measured, and PaintPaintBox skips "B" too.
  for (int i = 0; i + 1 < FExtraInfo.size(); i += 2)
    FColTitleWidth = std::max(FColTitleWidth, Bold.horizontalAdvance(FExtraInfo[i]));
  for (int i = 1; i < FExtraInfo.size(); i += 2)
    FColValueWidth = std::max(FColValueWidth, Regular.horizontalAdvance(FExtraInfo[i]));

  TAboutLayoutInput In;
  In.OrigHeight = FOrigHeight;
  In.RowHeight = FRowHeight;
  In.ColTitleWidth = FColTitleWidth;
  In.ColValueWidth = FColValueWidth;
  In.ExtraCount = static_cast<int>(FExtraInfo.size());
  In.HasCompanyTitle = !FCompanyTitle.isEmpty();
  In.CompanyTitleWidth = Regular.horizontalAdvance(FCompanyTitle);
  if (!FCompanyLogo.isNull()) {
    In.LogoWidth = FCompanyLogo.width();
    In.LogoHeight = FCompanyLogo.height();
  }
  In.PaintBoxLeft = FPaintBox->x();
  for (QWidget* W : std::initializer_list<QWidget*>{FImageLogo, FLabelProductVersion, FLabelFileVersion, FLabelRights,
                                                    FLabelCompany, FLabelWeb})
    In.RightmostControl = std::max(In.RightmostControl, W->x() + W->width());
  const TAboutLayout L = LayoutAboutForm(In);
  // The layout may change the value column's width, and the rules in PaintPaintBox must use the
  // width it settled on.
  FColValueWidth = L.ColValueWidth;
  setFixedSize(L.Width, L.Height);
  ArrangeAnchored();  // a hidden form gets its resize event only when shown
  // Comes after ArrangeAnchored, which shifts the button by the change in size and would otherwise
  // move it off centre.
  FButtonOK->move((width() - FButtonOK->width()) / 2, FButtonOK->y());
  MoveToScreenCenter();
}

void TAboutForm::MoveToScreenCenter() {
  const QScreen* S = screen();
  if (!S) return;
  const QRect G = S->geometry();
  // Right and bottom are computed as left plus width and top plus height, since QRect::right() is
  // one less: a screen 1920 wide at 1920 ends at 3840, not 3839.
  const TTextPoint P = CenterOnScreen({G.left(), G.top(), G.left() + G.width(), G.top() + G.height()},
                                      frameGeometry().width(), frameGeometry().height());
  move(P.X, P.Y);
}

void TAboutForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  ArrangeAnchored();
}

void TAboutForm::ArrangeAnchored() {
  // The paint box keeps its distance to every edge, the button to the right and bottom ones;
  // both follow the change since the last arrangement, so a position set since stays.
  const QSize Delta = size() - FArrangedSize;
  if (Delta.isNull()) return;
  FArrangedSize = size();
  FPaintBox->resize(FPaintBox->size() + Delta);
  FButtonOK->move(FButtonOK->pos() + QPoint(Delta.width(), Delta.height()));
}

// Draws up to three sections from top to bottom: extra rows, company title, logo. A negative top
// in the plan means that the section is absent.
void TAboutForm::PaintPaintBox(QPainter& P) const {
  P.fillRect(FPaintBox->rect(), palette().color(QPalette::Window));
  const QFont Bold = PaintBoxFont(true), Regular = PaintBoxFont(false);
  P.setPen(FLabelProductVersion->palette().color(QPalette::WindowText));
  const QPen Line(QColor(0, 0, 128), 1);
  // Y is the top of the text, while drawText wants the baseline, hence the ascent: top 20 with
  // ascent 11 draws at 31.
  const auto Text = [&](int X, int Y, const QFont& F, const QString& S) {
    P.setFont(F);
    P.setPen(FLabelProductVersion->palette().color(QPalette::WindowText));
    P.drawText(QPoint(X, Y + QFontMetrics(F).ascent()), S);
  };
  const auto Rule = [&](int Y, int Right) {
    P.setPen(Line);
    P.drawLine(0, Y, Right, Y);
  };
  const TAboutPaintPlan Plan = PlanAboutPaintBox(static_cast<int>(FExtraInfo.size()), FRowHeight,
                                                 !FCompanyTitle.isEmpty(), FCompanyLogo.height());
  if (Plan.TitleTop >= 0) {
    Text(0, Plan.TitleTop, Bold, FTitle);
    // Spans both columns, the gap of 8 between them and 8 more: columns of 60 and 100 give a rule
    // to 176.
    Rule(Plan.TitleRule, FColTitleWidth + 8 + FColValueWidth + 8);
    int Row = Plan.FirstRowTop;
    for (int i = 0; i + 1 < FExtraInfo.size(); i += 2, Row += FRowHeight) Text(0, Row, Bold, FExtraInfo[i]);
    // Back to the first row, so each value lands beside its title.
    Row = Plan.FirstRowTop;
    for (int i = 1; i < FExtraInfo.size(); i += 2, Row += FRowHeight)
      Text(FColTitleWidth + 8, Row, Regular, FExtraInfo[i]);
  }
  if (Plan.CompanyTop >= 0) {
    Rule(Plan.CompanyRule, FColTitleWidth + FColValueWidth + 2 * 8);
    Text(0, Plan.CompanyTop, Regular, FCompanyTitle);
  }
  if (Plan.LogoTop >= 0) {
    P.setRenderHint(QPainter::SmoothPixmapTransform);
    P.drawImage(QRect(QPoint(0, Plan.LogoTop), FCompanyLogo.size()), FCompanyLogo);
  }
}

// Shared by the logo and the address label. An empty opener makes a click do nothing, and an
// exception from it ends here.
void TAboutForm::Open() {
  try {
    if (FOpener) FOpener(MakerUrl());
  } catch (...) {
  }
}
