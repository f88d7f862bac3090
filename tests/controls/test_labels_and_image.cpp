// Styled labels and the image control.
#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include "controls/InvalidOperation.h"
#include "controls/KPXImage.h"
#include "controls/QtTextCanvas.h"
#include "controls/ResourcesReader.h"
#include "controls/StyledLabels.h"
#include "tests/support/qt/QtTestMain.h"

namespace {

// The buffer writes straight into Data, which is returned whatever happens. A failed write, for
// example when no plugin handles the format, only warns here; the caller then sees LoadFromData
// fail.
QByteArray Encoded(const QImage& Image, const char* Format) {
  QByteArray Data;
  QBuffer Buffer(&Data);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, Format);
  if (!Writer.write(Image)) qWarning("cannot write %s", Format);
  return Data;
}

QImage Filled(int W, int H, QColor C) {
  QImage Image(W, H, QImage::Format_ARGB32);
  Image.fill(C);
  return Image;
}

}  // namespace

// QtTest runs the private slots in order of declaration. Each one builds its own widgets and
// images, so no state passes from one test to the next.
class TLabelsAndImageTest : public QObject {
  Q_OBJECT
 private slots:
  void RightAlignedAutoSizeGrowsLeftwards() {
    QWidget Window;
    Window.setGeometry(30, 30, 500, 200);
    auto* Label = new TMultiStyleText(&Window);
    Label->setGeometry(300, 20, 65, 17);
    Label->SetAlignment(Qt::AlignRight);
    Label->SetCaption(QStringLiteral("short"));
    QCOMPARE(Label->geometry(), QRect(300, 20, 65, 17));  // no auto size yet
    Label->SetAutoSize(true);
    // The edge is x + width, 300 + 65 = 365, because QRect::right() would give one less. Any later
    // gain in width must move x left by the same amount.
    const int Right = Label->x() + Label->width();
    QCOMPARE(Right, 365);
    const int ShortWidth = Label->width();
    Label->SetCaption(QStringLiteral("a much \\b1longer\\b0 caption"));  // resizes at once
    QVERIFY(Label->width() > ShortWidth);
    QCOMPARE(Label->x() + Label->width(), Right);
    // Two lines: twice as high; a left-aligned label keeps its left edge.
    const int OneLine = Label->height();
    Label->SetAlignment(Qt::AlignLeft);
    const int Left = Label->x();
    // The doubled backslash puts a backslash and the letter n into the caption; the label itself
    // turns that pair into a line break.
    Label->SetCaption(QStringLiteral("one\\ntwo"));
    QCOMPARE(Label->x(), Left);
    QVERIFY(Label->height() > OneLine);
    // A font change resizes too.
    const int Width = Label->width();
    QFont Big = Label->font();
    // This relies on a font sized in points: pointSize() is -1 for one sized in pixels.
    Big.setPointSize(Big.pointSize() * 2);
    Label->setFont(Big);
    QVERIFY(Label->width() > Width);
    SaveScreenshot(Window, QStringLiteral("controls"), QStringLiteral("label_autosize"));
  }

  void MultiFontFocusRectFramesTheLink() {
    QWidget Window;
    Window.setGeometry(30, 30, 400, 60);
    auto* Heading = new TMultiFontText(&Window);
    Heading->setGeometry(10, 10, 380, 30);
    Heading->SetCaption(QStringLiteral("Choose \\l1\\u1Differential\\u0\\l0 or full"));
    QVERIFY(!SaveScreenshot(Window, QStringLiteral("controls"), QStringLiteral("multifont_link")).isEmpty());
    const QRect Link = Heading->FocusRect();
    QPoint Whole;
    Heading->GetTextSize(Whole);
    QVERIFY(Link.left() > 0);
    // Just the middle word stands between the link marks, so the rectangle starts to the right of
    // zero and stays narrower than the whole caption.
    QVERIFY(Link.width() < Whole.x());
    QVERIFY(Link.bottom() <= Heading->height());
    // The default base line sits 4 pixels above the bottom edge.
    QVERIFY(Link.top() < Heading->height() - 4 && Link.bottom() > Heading->height() - 4);
  }

  void RenderersOnAPainter() {
    QImage Canvas(300, 100, QImage::Format_ARGB32);
    Canvas.fill(Qt::white);
    QPainter P(&Canvas);
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setPixelSize(12);
    P.setFont(Font);
    // The colour is a decimal number with red in the low byte, so 255 is pure red. The mark \c1
    // picks the first entry, as counting starts at one.
    const QStringList Colors = {QStringLiteral("255")};
    QPoint One, Two;
    DrawMultiStyleText(P, 0, 0, Font, Qt::black, &Colors, QStringLiteral("\\c1red"), 0, One, false);
    DrawMultiStyleText(P, 0, 0, Font, Qt::black, &Colors, QStringLiteral("\\c1red\\nred"), 0, Two, false);
    // The size comes back through the reference argument. Its width equals that of the bare word,
    // so the colour mark takes up no room.
    QCOMPARE(One.x(), QFontMetrics(Font).horizontalAdvance(QStringLiteral("red")));
    QVERIFY(Two.y() > One.y());
    DrawMultiStyleText(P, 10, 10, Font, Qt::black, &Colors, QStringLiteral("\\c1red"), 0, One, true);
    QRect Link;
    DrawMultiFontText(P, 10, 60, Font, Qt::black, nullptr, nullptr, QStringLiteral("\\l1link\\l0 rest"), Two, Link, true);
    P.end();
    // Somewhere in the first word lies a red pixel.
    bool Red = false;
    // The green limit rules out the white background and the red limit rules out black text.
    // Anti-aliased edges may be paler, so one strongly red pixel is enough.
    for (int y = 10; y < 10 + One.y() && !Red; ++y)
      for (int x = 10; x < 40 && !Red; ++x) Red = Canvas.pixelColor(x, y).red() > 200 && Canvas.pixelColor(x, y).green() < 80;
    QVERIFY(Red);
    // The frame reaches 2 pixels past the link on both sides: text drawn at x = 10 gives a left
    // edge of 8. QRect::right() is left + width - 1, hence the added one.
    QCOMPARE(Link.left(), 8);
    QCOMPARE(Link.right() + 1, 10 + QFontMetrics(Font).horizontalAdvance(QStringLiteral("link")) + 2);
  }

  void StaticTextIsPlainAndFocusable() {
    TKPXStaticText Text;
    Text.setText(QStringLiteral("<b>VM</b> & co"));
    // With Qt's automatic format the tags would be taken as markup and the word shown in bold.
    QCOMPARE(Text.textFormat(), Qt::PlainText);
    QCOMPARE(Text.focusPolicy(), Qt::StrongFocus);
  }

  void ImageControlPictures() {
    TKPXImage Image;
    Image.resize(130, 40);
    Image.SetStretch(true);
    Image.SetProportional(true);
    QVERIFY(Image.LoadFromData(Encoded(Filled(260, 80, Qt::red), "png")));
    QCOMPARE(Image.PictureKind(), TPictureKind::Png);
    QCOMPARE(Image.DestRect(), QRect(0, 0, 130, 40));
    QVERIFY(Image.LoadFromData(Encoded(Filled(100, 100, Qt::blue), "bmp")));
    QCOMPARE(Image.PictureKind(), TPictureKind::Bitmap);
    // The height is the limit here: 40 / 100 scales the square to 40 x 40, placed at the left
    // until centring moves it to (130 - 40) / 2 = 45.
    QCOMPARE(Image.DestRect(), QRect(0, 0, 40, 40));
    Image.SetCenter(true);
    QCOMPARE(Image.DestRect(), QRect(45, 0, 40, 40));
    QVERIFY(Image.LoadFromData(Encoded(Filled(32, 32, Qt::green), "ico")));
    QCOMPARE(Image.PictureKind(), TPictureKind::Icon);
    QVERIFY(Image.LoadFromData(GetResourcesReader().GetData(TResourceType::Icon, QStringLiteral("X_HELP"))));
    QCOMPARE(Image.PictureKind(), TPictureKind::Svg);
    QCOMPARE(Image.PictureSize(), QSize(48, 48));
    QVERIFY(!Image.LoadFromData("not a picture"));
    // A failed load drops the previous picture instead of keeping it.
    QCOMPARE(Image.PictureKind(), TPictureKind::None);

    // Auto size takes the picture's size, keeping the position.
    Image.move(7, 9);
    Image.SetAutoSize(true);
    QVERIFY(Image.LoadFromData(Encoded(Filled(20, 10, Qt::red), "png")));
    QCOMPARE(Image.geometry(), QRect(7, 9, 20, 10));
  }

  void CanvasOnlyForBitmaps() {
    TKPXImage Image;
    Image.resize(30, 20);
    QImage& Canvas = Image.Canvas();  // an empty control gets a bitmap of its size
    QCOMPARE(Canvas.size(), QSize(30, 20));
    QCOMPARE(Image.PictureKind(), TPictureKind::Bitmap);
    QVERIFY(Image.LoadFromData(Encoded(Filled(5, 5, Qt::red), "png")));
    try {
      Image.Canvas();
      // QFAIL is reached only if Canvas() returns normally; a PNG picture has to make it throw.
      QFAIL("no exception");
    } catch (const EInvalidOperation& E) {
      QCOMPARE(QString::fromUtf8(E.what()), QStringLiteral("Can only modify an image if it contains a bitmap"));
    }
  }
};

BG_QTEST_MAIN(TLabelsAndImageTest)
#include "test_labels_and_image.moc"
