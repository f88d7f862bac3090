// Every control in its states, kept as screenshots under build/screenshots/gallery/ for a person
// to look at. Nothing here compares pixels.
#include <QBuffer>
#include <QFrame>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>

#include "controls/AboutForm.h"
#include "controls/ImageListResource.h"
#include "controls/KPXImage.h"
#include "controls/ResourcesReader.h"
#include "controls/SpeedButton.h"
#include "controls/StyledLabels.h"
#include "foundation/PartnerBranding.h"
#include "tests/support/qt/QtTestMain.h"

namespace {

// Shared by the tests below so that their pictures land in one folder.
const QString Suite = QStringLiteral("gallery");

// The names of the program's pictures.
const QStringList PictureNames = {
    "X_OPEN",   "X_SAVE",    "X_SCHEDULE", "X_SETTINGS", "X_RUN",     "X_HELP",    "X_TXTFILE",
    "X_DELETE", "X_STOP",    "X_COPY",     "X_INFO2",    "X_ERROR1",  "X_WARNING", "X_SORT_AZ",
    "X_SORT_ZA", "X_BACKUP", "X_RESTORE",  "X_CONVERT",  "MAINICON",  "aboutpng"};

// Plain text keeps Qt from reading markup into a caption. The label belongs to Parent, so callers
// may ignore the result.
QLabel* Caption(QWidget* Parent, const QString& Text, int X, int Y, int W = 220) {
  auto* L = new QLabel(Text, Parent);
  L->setTextFormat(Qt::PlainText);
  L->setGeometry(X, Y, W, 16);
  QFont F = L->font();
  F.setItalic(true);
  L->setFont(F);
  return L;
}

// One sheet of pictures: a row per name, normal, hot and disabled at 16, 24 and 48 pixels.
class TPictureSheet : public QWidget {
 public:
  // Each list holds three entries per name, in the order normal, hot, disabled, so picture l of
  // row r has index r * 3 + l. paintEvent relies on this order. The lists are children of the
  // sheet and go with it.
  TPictureSheet(const QStringList& Names) : FNames(Names) {
    for (int Size : {16, 24, 48}) {
      auto* List = new TKPXImageListResource(this, Size, Size);
      QStringList Entries;
      // The marks around the name select the look: "!" for hot and "^" for disabled.
      for (const QString& N : Names) Entries << N << "!" + N + "!" << "^" + N + "^";
      List->SetResourceList(Entries);
      // Called after the entries are set, as with the wizard's list further down.
      List->Loaded();
      FLists.push_back(List);
    }
    // Room for the names, nine columns of 58, a header of 36 and rows of 56. Ten names give 632 x
    // 596. paintEvent repeats these numbers, so change them together.
    resize(110 + 9 * 58, 36 + 56 * static_cast<int>(Names.size()));
  }

 protected:
  // Columns run by size first and look second, so column s * 3 + l shows look l at size s. The
  // header prints the width the list reports, not the one asked for.
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    P.fillRect(rect(), palette().window());
    const QStringList Looks = {"normal", "hot", "disabled"};
    for (int s = 0; s < 3; ++s)
      for (int l = 0; l < 3; ++l)
        P.drawText(QRect(110 + (s * 3 + l) * 58, 0, 58, 34), Qt::AlignCenter,
                   QString::number(FLists[s]->Width()) + "\n" + Looks[l]);
    for (int r = 0; r < FNames.size(); ++r) {
      const int Y = 36 + r * 56;
      P.drawText(QRect(4, Y, 104, 48), Qt::AlignVCenter | Qt::AlignLeft, FNames[r]);
      for (int s = 0; s < 3; ++s) {
        const TKPXImageList* List = FLists[static_cast<std::size_t>(s)];
        for (int l = 0; l < 3; ++l) {
          // For example the hot picture at 24 pixels is column 1 * 3 + 1 = 4 and starts at 110 + 4
          // * 58 = 342.
          const int X = 110 + (s * 3 + l) * 58;
          P.setPen(QColor(220, 220, 220));
          P.drawRect(X + 1, Y, 54, 50);
          // Back to the text colour, or the next row's name would be drawn in the pale grey of the
          // frames.
          P.setPen(palette().color(QPalette::WindowText));
          // Centred in the 54 x 50 frame: a 48 pixel picture gets 3 pixels at the left and 1 at
          // the top.
          List->Draw(P, X + 1 + (54 - List->Width()) / 2, Y + (50 - List->Height()) / 2, r * 3 + l);
        }
      }
    }
  }

 private:
  QStringList FNames;
  // In the order 16, 24, 48, which the size index in paintEvent counts on. The pointers do not own
  // the lists; the sheet does, as their parent.
  std::vector<TKPXImageList*> FLists;
};

// Format is the name Qt's image writer knows; the tests below use png, bmp and ico.
QByteArray Encoded(const QImage& Image, const char* Format) {
  QByteArray Data;
  QBuffer Buffer(&Data);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter(&Buffer, Format).write(Image);
  return Data;
}

// A partner logo of our own making: 180 x 60.
QByteArray PartnerLogo() {
  // The size matters: test_about.cpp shows that a logo one pixel off is dropped.
  QImage Image(180, 60, QImage::Format_ARGB32);
  // A new QImage has undefined contents, so the area around the shapes has to be cleared before
  // painting.
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setBrush(QColor(0, 110, 90));
  P.setPen(Qt::NoPen);
  P.drawRoundedRect(QRectF(2, 2, 56, 56), 10, 10);
  P.setBrush(QColor(240, 180, 40));
  P.drawEllipse(QRectF(16, 16, 28, 28));
  P.setPen(QColor(0, 80, 65));
  QFont F(QStringLiteral("Liberation Sans"));
  // A size in pixels keeps the lettering inside the fixed picture whatever the screen's
  // resolution.
  F.setPixelSize(26);
  F.setBold(true);
  P.setFont(F);
  P.drawText(QRect(66, 0, 114, 60), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Acme IT"));
  // Painting has to be finished before the image is read for encoding.
  P.end();
  return Encoded(Image, "png");
}

}  // namespace

// Each test builds a window and passes when its screenshot could be saved; a few also check a
// state the picture depends on, such as the focus or a successful load.
class TGalleryTest : public QObject {
  Q_OBJECT
 private slots:
  void StyledLabels() {
    QWidget Window;
    Window.setGeometry(10, 10, 760, 470);
    int Y = 8;
    // Puts the caption at the left and the label beside it, then moves Y, captured by reference,
    // down by the label's height plus 10. An auto-sized label has to have its text before the
    // call, because its height is read as the argument.
    const auto Add = [&](const QString& What, TMultiStyleText* L, int Height) {
      Caption(&Window, What, 8, Y);
      L->move(240, Y);
      Y += Height + 10;
    };
    auto* Codes = new TMultiStyleText(&Window);
    // Code c1 picks the first entry, and c0 returns to the base colour. Red sits in the low byte,
    // so 255 is red and $FF0000 is blue, as the words in the caption say.
    Codes->SetFontColors({QStringLiteral("255"), QStringLiteral("$008000"), QStringLiteral(" $FF0000 ")});
    Codes->SetAutoSize(true);
    Codes->SetCaption(
        QStringLiteral("\\b1offsite backup\\b0, \\i1italic\\i0, \\u1underline\\u0, \\s1strike\\s0, a\\\\b, "
                       "\\c1red \\c2green \\c3blue\\c0 base"));
    Add(QStringLiteral("codes and colours"), Codes, Codes->height());
    auto* Lines = new TMultiStyleText(&Window);
    Lines->SetAutoSize(true);
    // The n code and CR LF each break the line once, which makes three lines.
    Lines->SetCaption(QStringLiteral("first line\\nsecond line\r\nthird \\b1bold\\b0 line"));
    Add(QStringLiteral("three lines"), Lines, Lines->height());
    const QString Note = QStringLiteral(
        "A \\b1differential\\b0 backup keeps what changed since the last \\b1full\\b0 backup; restoring "
        "it needs both.");
    for (auto [What, Align, Layout] :
         {std::tuple{QStringLiteral("wrap, left, top"), Qt::AlignLeft, TTextLayout::tlTop},
          std::tuple{QStringLiteral("wrap, right, centre"), Qt::AlignRight, TTextLayout::tlCenter},
          std::tuple{QStringLiteral("wrap, centre, bottom"), Qt::AlignHCenter, TTextLayout::tlBottom}}) {
      auto* Wrap = new TMultiStyleText(&Window);
      // Kept at a fixed size without auto-sizing, so that the note wraps at this width and the
      // vertical layouts have a box to align in.
      Wrap->resize(300, 66);
      Wrap->SetWordWrap(true);
      Wrap->SetAlignment(Align);
      Wrap->SetLayout(Layout);
      Wrap->SetHorizontalSpace(4);
      Wrap->SetColor(QColor(255, 255, 225));
      Wrap->SetCaption(Note);
      Add(What, Wrap, 66);
    }
    auto* Boxes = new TMultiStyleText(&Window);
    Boxes->SetAutoSize(true);
    Boxes->SetTransparent(true);
    // The label's own background stays see-through while the text runs keep theirs, so the boxes
    // should show behind the words alone.
    Boxes->SetTransparentCharBk(false);
    Boxes->SetColor(QColor(200, 225, 255));
    Boxes->SetCaption(QStringLiteral("transparent, runs on boxes: \\b1bold\\b0 and plain"));
    Add(QStringLiteral("transparent, run boxes"), Boxes, Boxes->height());

    auto* Heading = new TMultiFontText(&Window);
    // Placed by hand, since Add takes a TMultiStyleText.
    Heading->setGeometry(240, Y, 500, 30);
    // f1 picks the first name and f2 the second; f0 goes back to the label's own font.
    Heading->SetFontNames({QStringLiteral("Liberation Mono"), QStringLiteral("Liberation Serif")});
    Heading->SetFontColors({QStringLiteral("$800000")});
    // The character after a number or style code is eaten: a blank follows each.
    Heading->SetCaption(QStringLiteral("\\s14 \\b1Backup\\b0\\s0  of \\u1selected\\u0 VMs in \\f1 mono\\f0 , "
                                       "\\f2 serif\\f0  and \\c1 navy\\c0 "));
    Caption(&Window, QStringLiteral("one-line heading"), 8, Y + 8);
    Y += 40;
    auto* Right = new TMultiFontText(&Window);
    Right->setGeometry(240, Y, 500, 24);
    Right->SetAlignment(Qt::AlignRight);
    Right->SetColor(QColor(235, 235, 235));
    Right->SetCaption(QStringLiteral("right-aligned \\i1heading\\i0"));
    Caption(&Window, QStringLiteral("heading, right"), 8, Y + 4);
    QVERIFY(!SaveScreenshot(Window, Suite, QStringLiteral("styled_labels")).isEmpty());
  }

  void WelcomeButtons() {
    QWidget Window;
    Window.setGeometry(10, 10, 560, 400);
    // Lives on the stack although it has a parent. Being declared after Window, it is destroyed
    // first and leaves Window's children, so Window does not delete it as well.
    TKPXImageListResource Wizard(&Window, 48, 48);
    Wizard.setObjectName(QStringLiteral("ImageListWizard"));
    Wizard.SetResourceList({"X_BACKUP", "X_RESTORE", "X_CONVERT"});
    Wizard.Loaded();
    // The disabled and hot sets are made once the list has been loaded.
    Wizard.CreateAndSetDisabledImages();
    Wizard.CreateAndSetHotImages();
    // The row number stands for the state: the calls after show() put button 1 into hot, 2 into
    // down, 3 into disabled and 4 into focus. Reordering this list means changing those indexes.
    const QStringList States = {"up", "hot", "down", "disabled", "focus rectangle"};
    const QStringList Titles = {"Backup", "Restore", "Convert", "Backup", "Restore"};
    std::vector<TKPXSpeedButtonEx*> Buttons;
    std::vector<TKPXStaticText*> TitleLabels;
    for (int i = 0; i < States.size(); ++i) {
      const int Y = 8 + i * 76;
      auto* B = new TKPXSpeedButtonEx(&Window);
      B->setGeometry(110, Y, 64, 64);
      B->SetFlatUp(true);
      B->SetFocusRectDraw(true);
      B->SetFocusControlOnClick(true);
      B->SetImages(&Wizard);
      // Three pictures serve five rows, so rows 3 and 4 show Backup and Restore again, in step
      // with Titles.
      B->SetImageIndex(i % 3);
      auto* Title = new TKPXStaticText(&Window);
      Title->setGeometry(186, Y + 12, 200, 20);
      QFont Bold = Title->font();
      Bold.setBold(true);
      Bold.setPointSize(Bold.pointSize() + 2);
      Title->setFont(Bold);
      Title->setText(Titles[i] + QStringLiteral(" wizard"));
      auto* Description = new QLabel(QStringLiteral("Runs the ") + Titles[i].toLower() + QStringLiteral(" wizard."),
                                     &Window);
      Description->setGeometry(186, Y + 34, 300, 18);
      // Links the button to its title: the focus rectangle belongs to the button, but it is the
      // title that receives the focus.
      B->SetFocusControl(Title);
      Caption(&Window, States[i], 8, Y + 24, 100);
      Buttons.push_back(B);
      TitleLabels.push_back(Title);
    }
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window, 30000));
    // Keyboard focus needs an active window, so the test waits for activation before it sets the
    // focus.
    Window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Window, 30000));
    SendEnter(*Buttons[1]);
    // Pressed without a release, so that the button is still down when the screenshot is taken;
    // the release follows after it.
    QTest::mousePress(Buttons[2], Qt::LeftButton);
    Buttons[3]->setEnabled(false);
    // Set after the press, because clicking a button moves the focus to that button's own title.
    TitleLabels[4]->setFocus();
    QVERIFY(Buttons[4]->FocusControlFocused());
    QVERIFY(!SaveScreenshot(Window, Suite, QStringLiteral("welcome_buttons")).isEmpty());
    QTest::mouseRelease(Buttons[2], Qt::LeftButton);

    // The same without the flat look, and with a caption beside the picture.
    for (QLabel* L : Window.findChildren<QLabel*>())
      if (L->x() > 180) L->move(L->x() + 100, L->y());
    for (auto* B : Buttons) {
      B->SetFlatUp(false);
      // The button now spans 110 to 260, which would cover labels at 186; the loop above has moved
      // them to 286. The state captions at 8 stay where they are.
      B->setGeometry(B->x(), B->y(), 150, 64);
      B->setText(QStringLiteral("&Caption"));
    }
    TitleLabels[4]->setFocus();  // the click on the third button took the focus to its title
    // The earlier release let the button up, so it is pressed again for the second picture.
    QTest::mousePress(Buttons[2], Qt::LeftButton);
    QVERIFY(!SaveScreenshot(Window, Suite, QStringLiteral("welcome_buttons_raised")).isEmpty());
    QTest::mouseRelease(Buttons[2], Qt::LeftButton);
  }

  void Pictures() {
    // Two sheets of ten cover the twenty names. Further names would not be drawn unless this bound
    // grows with the list.
    for (int Half = 0; Half < 2; ++Half) {
      TPictureSheet Sheet(PictureNames.mid(Half * 10, 10));
      Sheet.move(10, 10);
      QVERIFY(!SaveScreenshot(Sheet, Suite, QStringLiteral("pictures_%1").arg(Half + 1)).isEmpty());
    }
  }

  void ImageControlModes() {
    QWidget Window;
    Window.setGeometry(10, 10, 1080, 420);
    // Twice the size of the 130 x 40 box, so scaling fills it exactly and the row without options
    // shows a clipped corner.
    QImage Wide(260, 80, QImage::Format_ARGB32);
    Wide.fill(Qt::transparent);
    {
      // The block ends the painter before the image is encoded.
      QPainter P(&Wide);
      P.setRenderHint(QPainter::Antialiasing);
      P.setBrush(QColor(31, 78, 121));
      P.setPen(Qt::NoPen);
      P.drawRoundedRect(QRectF(0, 0, 260, 80), 30, 30);
      P.setBrush(QColor(242, 194, 48));
      P.drawEllipse(QRectF(20, 10, 60, 60));
    }
    // This format carries no alpha, so in the transparent row the see-through parts have to come
    // from the control's own setting.
    QImage Square(100, 100, QImage::Format_RGB32);
    Square.fill(QColor(255, 0, 255));
    {
      QPainter P(&Square);
      P.fillRect(20, 20, 60, 60, QColor(46, 158, 72));
    }
    // The same bytes are shown at 32 and 96 pixels, to compare how the vector picture scales.
    const QByteArray Svg = GetResourcesReader().GetData(TResourceType::Icon, QStringLiteral("X_BACKUP"));
    struct Mode {
      QString What;
      QByteArray Data;
      // Filled by position in the table below; swapping two of these would still compile.
      bool Stretch, Proportional, Center, Transparent;
      QSize Box;
    };
    const Mode Modes[] = {
        {"PNG 260x80, stretch + proportional", Encoded(Wide, "png"), true, true, false, false, {130, 40}},
        {"BMP 100x100, stretch + proportional", Encoded(Square, "bmp"), true, true, false, false, {130, 40}},
        {"BMP, proportional + centre", Encoded(Square, "bmp"), true, true, true, false, {130, 40}},
        {"BMP, stretch only", Encoded(Square, "bmp"), true, false, false, false, {130, 40}},
        {"BMP, transparent, centre", Encoded(Square, "bmp"), false, false, true, true, {130, 110}},
        {"PNG, no options (clipped)", Encoded(Wide, "png"), false, false, false, false, {130, 40}},
        {"SVG at 32", Svg, true, true, true, false, {130, 32}},
        {"SVG at 96", Svg, true, true, true, false, {130, 96}},
        {"ICO 32x32, centre", Encoded(Square.scaled(32, 32), "ico"), false, false, true, false, {130, 40}},
    };
    int X = 8, Y = 8;
    for (const Mode& M : Modes) {
      // Starts a new column when the box and its caption would pass 410 of the window's 420
      // pixels. After four boxes of 40, Y is 8 + 4 * 70 = 288, and the next box needs 288 + 110 +
      // 24 = 422, so it moves to X = 368.
      if (Y + M.Box.height() + 24 > 410) {
        X += 360;
        Y = 8;
      }
      Caption(&Window, M.What, X, Y, 340);
      auto* Frame = new QFrame(&Window);
      Frame->setFrameShape(QFrame::Box);
      // Two pixels larger than the picture, which sits 1 pixel in, so the frame's line does not
      // cover its edge.
      Frame->setGeometry(X, Y + 18, M.Box.width() + 2, M.Box.height() + 2);
      auto* Image = new TKPXImage(Frame);
      Image->setGeometry(1, 1, M.Box.width(), M.Box.height());
      Image->SetStretch(M.Stretch);
      Image->SetProportional(M.Proportional);
      Image->SetCenter(M.Center);
      Image->SetTransparent(M.Transparent);
      // Fails the test when the bytes do not decode, which a screenshot with an empty box would
      // not reveal.
      QVERIFY(Image->LoadFromData(M.Data));
      // 18 for the caption, 2 for the frame and 10 of space.
      Y += M.Box.height() + 30;
    }
    QVERIFY(!SaveScreenshot(Window, Suite, QStringLiteral("image_control")).isEmpty());
  }

  void AboutBoxes() {
    // The partner data is global and this class has no init(), so the test clears it at the start
    // and again at the end.
    PartnerCompanyName.clear();
    PartnerCompanyLogo.clear();
    {
      TAboutForm Form;
      Form.AdjustFormSize();
      QVERIFY(!SaveScreenshot(Form, Suite, QStringLiteral("about_no_partner")).isEmpty());
    }
    PartnerCompanyName = "Acme IT Services";
    const QByteArray Logo = PartnerLogo();
    // Set before the next forms are built, because a form reads the partner data when it is
    // constructed.
    PartnerCompanyLogo.assign(Logo.begin(), Logo.end());
    {
      TAboutForm Form;
      Form.AdjustFormSize();
      QVERIFY(!SaveScreenshot(Form, Suite, QStringLiteral("about_partner")).isEmpty());
    }
    {
      TAboutForm Form;
      // The partner is still set here, so this box shows the two pairs of rows together with the
      // name and logo.
      Form.SetExtraInfo(QStringLiteral("Licence"), {QStringLiteral("Holder"), QStringLiteral("Example Corp"),
                                                    QStringLiteral("Seats"), QStringLiteral("25")});
      Form.AdjustFormSize();
      QVERIFY(!SaveScreenshot(Form, Suite, QStringLiteral("about_partner_and_rows")).isEmpty());
    }
    PartnerCompanyName.clear();
    PartnerCompanyLogo.clear();
  }
};

BG_QTEST_MAIN(TGalleryTest)
#include "test_gallery.moc"
