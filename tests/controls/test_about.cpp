// The About box: partner name and logo, sizes, logo resource, clicks, centring, and showing
// through the prompts.
#include <QBuffer>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "controls/AboutForm.h"
#include "controls/KPXImage.h"
#include "controls/StyledLabels.h"
#include "controls/ResourcesReader.h"
#include "foundation/PartnerBranding.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/ScriptedUiPrompts.h"

namespace {

// One flat colour is enough, since the tests look at the picture's size and whether it decodes.
// The buffer writes straight into Data, so Data is complete once the writer is done.
QByteArray Png(int W, int H) {
  QImage Image(W, H, QImage::Format_ARGB32);
  Image.fill(QColor(40, 120, 200));
  QByteArray Data;
  QBuffer Buffer(&Data);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter(&Buffer, "png").write(Image);
  return Data;
}

// A program whose resources lack "aboutpng".
class TNoLogoReader : public TKPXResourcesReader {
 public:
  bool Exists(TResourceType, const QString&) const override { return false; }
  QByteArray GetData(TResourceType, const QString&) const override { return {}; }
};

// Has to use the form's own font, Arial at 8 points, because LongNameWidens compares widths to the
// pixel. Measuring at run time keeps the comparison valid where another font stands in for Arial.
int TextWidth(const QString& Text) {
  QFont F(QStringLiteral("Arial"));
  F.setPointSize(8);
  return QFontMetrics(F).horizontalAdvance(Text);
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test, with init()
// called before each one.
class TAboutTest : public QObject {
  Q_OBJECT
 private slots:
  // The partner name and logo are globals that a new form reads. PartnerNameFromTheBrandingFile
  // leaves its name set, so without this reset the later tests would start with a partner.
  void init() {
    PartnerCompanyName.clear();
    PartnerCompanyLogo.clear();
  }

  void WithoutPartner() {
    TAboutForm Form;
    Form.AdjustFormSize();
    QVERIFY(!Form.PaintBoxVisible());
    // With no paint box nothing is added, not even the 4 and 8 pixel gaps.
    QCOMPARE(Form.height(), Form.OrigHeight());
    QCOMPARE(Form.OrigHeight(), 164);
    QVERIFY(Form.width() >= 250);
    QCOMPARE(Form.LabelProductVersion()->text(), QStringLiteral("Product Version 2.0.0"));
    QCOMPARE(Form.LabelFileVersion()->text(), QStringLiteral("File Version 2.0.0.0"));
    QCOMPARE(Form.ImageLogo()->PictureKind(), TPictureKind::Svg);
    // The square SVG gets a 36 x 36 box; without a picture the control has 130 x 40, as
    // NoLogoResource checks.
    QCOMPARE(Form.ImageLogo()->geometry(), QRect(8, 8, 36, 36));
    QCOMPARE(Form.windowTitle(), QStringLiteral("About"));
  }

  void PartnerNameFromTheBrandingFile() {
    PartnerCompanyName = "Acme IT";
    TAboutForm Form;
    // Checked before AdjustFormSize: the constructor alone has to pick up the global, which is why
    // it is set first.
    QCOMPARE(Form.CompanyTitle(), QStringLiteral("Your IT partner: Acme IT"));
    QVERIFY(Form.PaintBoxVisible());
    Form.AdjustFormSize();
    // The row height comes from the form because it depends on the font; at 15 the sum is 199.
    QCOMPARE(Form.height(), 4 + 164 + 8 + Form.RowHeight() + 8);
    SaveScreenshot(Form, QStringLiteral("about"), QStringLiteral("partner_name"));
  }

  // Read as rich text, the tags would vanish and the measured width would shrink.
  void MarkupInTheNameShowsLiterally() {
    TAboutForm Form;
    Form.SetCompany(QStringLiteral("<b>Bold</b> & Sons"), {});
    Form.AdjustFormSize();
    QCOMPARE(Form.CompanyTitle(), QStringLiteral("Your IT partner: <b>Bold</b> & Sons"));
    // Measured and drawn with the tags: as wide as the literal text.
    QVERIFY(Form.PaintBox()->width() >= TextWidth(Form.CompanyTitle()));
    SaveScreenshot(Form, QStringLiteral("about"), QStringLiteral("partner_markup"));
  }

  void LogoOfExactlyTheRightSize() {
    TAboutForm Form;
    Form.SetCompany(QStringLiteral("Acme IT"), Png(180, 60));
    QCOMPARE(Form.CompanyLogo().size(), QSize(180, 60));
    Form.AdjustFormSize();
    QCOMPARE(Form.height(), 4 + 164 + 8 + Form.RowHeight() + 4 + 60 + 8);
    QVERIFY(Form.width() >= 32 + 51 + 180);
    SaveScreenshot(Form, QStringLiteral("about"), QStringLiteral("partner_logo"));

    // One pixel too wide, one too low, and bytes that do not decode. The name is empty too, so a
    // refused logo leaves the paint box nothing to show.
    for (const QByteArray& Wrong : {Png(181, 60), Png(180, 59), QByteArray("PNG garbage")}) {
      TAboutForm Other;
      Other.SetCompany({}, Wrong);
      QVERIFY(Other.CompanyLogo().isNull());
      QVERIFY(!Other.PaintBoxVisible());
    }
    // A logo alone shows the paint box.
    TAboutForm LogoOnly;
    LogoOnly.SetCompany({}, Png(180, 60));
    QVERIFY(LogoOnly.PaintBoxVisible());
  }

  void LongNameWidens() {
    TAboutForm Short, Long;
    Short.SetCompany(QStringLiteral("A"), {});
    Short.AdjustFormSize();
    const QString Name = QStringLiteral("Northern Lights Infrastructure Services and Consulting GmbH");
    Long.SetCompany(Name, {});
    Long.AdjustFormSize();
    // The width follows the whole title, prefix included, so the name has to be long enough to
    // pass the form's minimum width.
    QCOMPARE(Long.width(), 32 + 51 + TextWidth(QStringLiteral("Your IT partner: ") + Name));
    QVERIFY(Long.width() > Short.width());
    SaveScreenshot(Long, QStringLiteral("about"), QStringLiteral("partner_long_name"));
  }

  void ExtraRows() {
    TAboutForm Form;
    Form.SetExtraInfo(QStringLiteral("Licence"), {QStringLiteral("Holder"), QStringLiteral("Example Corp"),
                                                  QStringLiteral("Seats"), QStringLiteral("25")});
    QVERIFY(Form.PaintBoxVisible());
    Form.AdjustFormSize();
    // Four strings make two pairs: a title row, a gap of 4 and two rows. At a row height of 15 the
    // form is 233 high.
    QCOMPARE(Form.height(), 4 + 164 + 8 + Form.RowHeight() + 4 + 2 * Form.RowHeight() + 8);
    SaveScreenshot(Form, QStringLiteral("about"), QStringLiteral("extra_rows"));
    // A single string makes no pair and the title is empty, so the call also has to undo the rows
    // set before.
    Form.SetExtraInfo({}, {QStringLiteral("alone")});
    QVERIFY(!Form.PaintBoxVisible());
  }

  void NoLogoResource() {
    TNoLogoReader Reader;
    // Reader is declared first and therefore outlives the form it is handed to.
    TAboutForm Form(nullptr, Reader);
    QCOMPARE(Form.ImageLogo()->PictureKind(), TPictureKind::None);
    QCOMPARE(Form.ImageLogo()->geometry(), QRect(8, 8, 130, 40));
    Form.SetLogoResourceName(QStringLiteral("no_such_picture"));
    QCOMPARE(Form.ImageLogo()->PictureKind(), TPictureKind::None);
    // This name is expected to load although Reader answers false for everything, so the lookup
    // cannot rest on Reader's answer alone.
    Form.SetLogoResourceName(QStringLiteral("MAINICON"));
    QCOMPARE(Form.ImageLogo()->PictureKind(), TPictureKind::Svg);
  }

  void ClicksReachTheOpener() {
    TAboutForm Form;
    QList<QUrl> Opened;
    // Records the addresses instead of opening a browser. Opened is captured by reference and has
    // to live as long as clicks can arrive.
    Form.SetUrlOpener([&](const QUrl& Url) { Opened << Url; });
    Form.AdjustFormSize();
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form, 30000));
    QTest::mouseClick(Form.ImageLogo(), Qt::LeftButton);
    QTest::mouseClick(Form.LabelWeb(), Qt::LeftButton);
    QCOMPARE(Opened, (QList<QUrl>{TAboutForm::MakerUrl(), TAboutForm::MakerUrl()}));
    QCOMPARE(TAboutForm::MakerUrl().host(), QStringLiteral("www.example.com"));
    // Clicking elsewhere opens nothing.
    QTest::mouseClick(&Form, Qt::LeftButton, {}, QPoint(5, Form.height() - 5));
    QCOMPARE(Opened.size(), 2);
  }

  void CentredOnItsScreen() {
    TAboutForm Form;
    Form.AdjustFormSize();
    const QRect Screen = Form.screen()->geometry();
    // The screen's own origin is added so that the check also holds on a screen that does not
    // start at 0. The OK button below is centred on the form's inner width instead, without the
    // frame.
    QCOMPARE(Form.x(), Screen.x() + (Screen.width() - Form.frameGeometry().width()) / 2);
    QCOMPARE(Form.y(), Screen.y() + (Screen.height() - Form.frameGeometry().height()) / 2);
    QCOMPARE(Form.ButtonOK()->x(), (Form.width() - Form.ButtonOK()->width()) / 2);
  }

  void ShownThroughThePrompts() {
    TScriptedUiPrompts Prompts;
    TAboutForm Form;
    Form.AdjustFormSize();
    // Registered before ShowModal, which blocks until the form closes; the click on OK is what
    // ends it and yields Accepted. The cast holds because the form shown is the TAboutForm above.
    Prompts.ExpectForm(QStringLiteral("TAboutForm"), [](QDialog& F) {
      SaveScreenshot(F, QStringLiteral("about"), QStringLiteral("no_partner"));
      QTest::mouseClick(static_cast<TAboutForm&>(F).ButtonOK(), Qt::LeftButton);
    });
    QCOMPARE(Prompts.ShowModal(Form), int(QDialog::Accepted));
    QCOMPARE(Prompts.Shown().front().Title, QStringLiteral("About"));
  }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its meta-object code in the same file.
BG_QTEST_MAIN(TAboutTest)
#include "test_about.moc"
