// Image lists: resource loading with hot and disabled entries, companions, renderers, and the
// start-up pass over a window's lists and tool bars.
#include <QMainWindow>
#include <QPainter>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>

#include "controls/FormImageLists.h"
#include "controls/ImageListResource.h"
#include "controls/InvalidOperation.h"
#include "controls/ResourcesReader.h"
#include "controls/core/PixelLooks.h"
#include "foundation/Exception.h"
#include "tests/support/qt/QtTestMain.h"

namespace {

QImage Look(const QImage& In, std::uint32_t (*Pixel)(std::uint32_t)) {
  QImage Out = In.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < Out.height(); ++y)
    for (int x = 0; x < Out.width(); ++x) Out.setPixel(x, y, Pixel(Out.pixel(x, y)));
  return Out;
}

// Equal as shown: pixmaps keep premultiplied pixels, which round semi-transparent ones.
bool SamePicture(const QImage& A, const QImage& B) {
  return A.convertToFormat(QImage::Format_ARGB32_Premultiplied) == B.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool AllWhite(const QImage& Image) {
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (Image.pixel(x, y) != qRgb(255, 255, 255)) return false;
  return true;
}

bool FullyTransparent(const QImage& Image) {
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (qAlpha(Image.pixel(x, y)) != 0) return false;
  return true;
}

std::unique_ptr<TKPXImageListResource> Loaded(const QStringList& Names, int Size = 16) {
  auto List = std::make_unique<TKPXImageListResource>(nullptr, Size, Size);
  List->setObjectName(QStringLiteral("ImageListRes"));
  List->SetResourceList(Names);
  List->Loaded();
  return List;
}

}  // namespace

class TImageListsTest : public QObject {
  Q_OBJECT
 private slots:
  void ResourceEntriesKeepTheirIndexes() {
    auto List = Loaded({"X_OPEN", "NO_SUCH_PICTURE", "!X_OPEN!", "^X_OPEN^", "X_SAVE", "!X^", "ab"});
    QVERIFY(List->ListReloadedFromResources());
    QCOMPARE(List->Count(), 7);
    const QImage Open = List->Image(0);
    QVERIFY(!FullyTransparent(Open));
    QVERIFY(FullyTransparent(List->Image(1)));  // missing: fill colour made transparent
    QCOMPARE(List->Image(2), Look(Open, HotPixel));
    QCOMPARE(List->Image(3), Look(Open, DisabledPixel));
    QCOMPARE(List->Image(4), RenderPicture(GetResourcesReader().GetData(TResourceType::Icon, "X_SAVE"), 16, 16));
    QVERIFY(List->Image(4) != Open);
    QVERIFY(FullyTransparent(List->Image(5)));  // "!X^" and "ab" are names, and missing
    QVERIFY(FullyTransparent(List->Image(6)));
    // Loaded() loads once; ReloadFromResource loads again on demand.
    List->SetResourceList({"X_SAVE"});
    List->Loaded();
    QCOMPARE(List->Count(), 7);
    List->SetReloadFromResource(true);
    QCOMPARE(List->Count(), 1);
    QVERIFY(!List->ReloadFromResource());
  }

  void PicturesRenderAtTheSizeAsked() {
    for (int Size : {16, 24, 48}) {
      auto List = Loaded({"X_RUN"}, Size);
      QCOMPARE(List->Image(0).size(), QSize(Size, Size));
      // The circle's centre is opaque, the corner transparent: drawn, not just scaled.
      QCOMPARE(qAlpha(List->Image(0).pixel(Size / 2, Size / 4)), 255);
      QCOMPARE(qAlpha(List->Image(0).pixel(0, 0)), 0);
    }
  }

  void BitmapsAreScaledWithTheirTransparentColour() {
    auto List = Loaded({"TESTBMP", "!TESTBMP!"});
    QCOMPARE(List->Count(), 2);
    const QImage Bmp = List->Image(0);
    QCOMPARE(qAlpha(Bmp.pixel(0, 0)), 0);  // fuchsia
    QCOMPARE(Bmp.pixel(8, 8), qRgba(0, 160, 0, 255));
    QCOMPARE(List->Image(1).pixel(8, 8), qRgba(0, 145, 0, 255));
    // At its own size the bitmap is copied and masked.
    auto Big = Loaded({"TESTBMP"}, 32);
    QCOMPARE(qAlpha(Big->Image(0).pixel(2, 30)), 0);
    QCOMPARE(Big->Image(0).pixel(10, 10), qRgba(0, 160, 0, 255));
  }

  void NumberedIconsStopAtTheFirstGap() {
    TKPXImageList List(nullptr, 16, 16);
    List.InitializeImageList();
    List.Add(QImage(16, 16, QImage::Format_ARGB32));
    List.AddNumberedIconResources(GetResourcesReader(), QStringLiteral("I"));
    QCOMPARE(List.Count(), 2);  // I0, I1; I2 is missing, so I3 is never reached
    QCOMPARE(List.AddIconResource(GetResourcesReader(), QStringLiteral("I2")), -1);
    QCOMPARE(List.AddIconResource(GetResourcesReader(), QStringLiteral("I3")), 2);
  }

  void UninitialisedAndFailedOperations() {
    TKPXImageList List(nullptr, 16, 16);
    List.setObjectName(QStringLiteral("ImageListMsg"));
    try {
      List.AddImages(nullptr);
      QFAIL("no exception");
    } catch (const EException& E) {
      QCOMPARE(QString::fromUtf8(E.what()), QStringLiteral("ImageListMsg: TKPXImageList has not been Initialized."));
    }
    List.InitializeImageList();
    QVERIFY_THROWS_EXCEPTION(EInvalidOperation, List.Replace(0, QImage(16, 16, QImage::Format_ARGB32)));
    QVERIFY_THROWS_EXCEPTION(EInvalidOperation, List.RenderImageHot(3));
    int NumGlyphs = 0;
    QImage Glyph;
    QVERIFY(!List.SetGlyph(0, &Glyph, Qt::white, NumGlyphs));
    QCOMPARE(NumGlyphs, 2);
    QVERIFY(!List.GetBitmapEx(0, &Glyph, Qt::white));
  }

  void GlyphsAndCustomRenderers() {
    auto List = Loaded({"X_STOP"});
    List->CreateAndSetDisabledImages();
    int NumGlyphs = 0;
    QImage Glyph;
    QVERIFY(List->SetGlyph(0, &Glyph, Qt::white, NumGlyphs));
    QCOMPARE(Glyph.size(), QSize(32, 16));
    QImage Left = Glyph.copy(0, 0, 16, 16), Right = Glyph.copy(16, 0, 16, 16);
    QImage Expected(16, 16, QImage::Format_ARGB32);
    QVERIFY(List->GetBitmapEx(0, &Expected, Qt::white));
    QCOMPARE(Left, Expected);
    QVERIFY(Right != Left);
    // Right half: the disabled companion's picture, grey.
    QCOMPARE(qRed(Right.pixel(8, 8)), qBlue(Right.pixel(8, 8)));

    List->SetCustomRenderType(TCustomRenderType::crtPixel);
    List->OnRenderPixelCustom = [](std::uint8_t& R, std::uint8_t& G, std::uint8_t& B, std::uint8_t&) {
      R = 1;
      G = 2;
      B = 3;
    };
    List->RenderImagesCustom();
    QCOMPARE(List->Image(0).pixel(8, 8) & 0xFFFFFF, 0x010203u);
    List->SetCustomRenderType(TCustomRenderType::crtImage);
    List->OnRenderImageCustom = [](QImage& Image) { Image.fill(Qt::transparent); };
    List->RenderImageCustom(0);
    QVERIFY(FullyTransparent(List->Image(0)));
  }

  void CompanionsAreMadeWatchedAndForgotten() {
    QObject Owner;
    auto* List = new TKPXImageListResource(&Owner);
    List->setObjectName(QStringLiteral("ImageListWizard"));
    List->SetResourceList({"X_BACKUP", "X_RESTORE"});
    List->Loaded();
    List->CreateAndSetDisabledImages();
    List->CreateAndSetHotImages();
    auto* Dis = qobject_cast<TKPXImageList*>(List->DisabledImages());
    auto* Hot = qobject_cast<TKPXImageList*>(List->HotImages());
    QVERIFY(Dis && Hot);
    QCOMPARE(Dis->objectName(), QStringLiteral("ImageListWizardDis"));
    QCOMPARE(Hot->objectName(), QStringLiteral("ImageListWizardHot"));
    QCOMPARE(Dis->parent(), &Owner);
    QCOMPARE(Dis->Count(), 2);
    QCOMPARE(Hot->Image(1), Look(List->Image(1), HotPixel));
    // A change of a companion is a change of the list.
    QSignalSpy Changed(List, &TCustomImageList::Changed);
    Hot->RenderImageHot(0);
    QCOMPARE(Changed.count(), 1);
    // Reloading refreshes the companions from the new pictures.
    List->SetResourceList({"X_CONVERT"});
    List->DoReload();
    QCOMPARE(Dis->Count(), 1);
    QCOMPARE(Dis->Image(0), Look(List->Image(0), DisabledPixel));
    // A destroyed companion leaves null behind; disabled drawing falls back to the list.
    delete Dis;
    QVERIFY(!List->DisabledImages());
    QImage Canvas(16, 16, QImage::Format_ARGB32);
    Canvas.fill(Qt::white);
    QPainter P(&Canvas);
    List->Draw(P, 0, 0, 0, false);
    P.end();
    QVERIFY(!AllWhite(Canvas));
    const QIcon Icon = List->Icon(0);
    QVERIFY(SamePicture(Icon.pixmap(16, QIcon::Active).toImage(), Hot->Image(0)));
  }

  void InitFormImageListsOnAWindow() {
    QMainWindow Window;
    // A resource list serving nobody, a list that serves it as disabled companion, a plain list
    // shared by two tool bars, and a tool bar on a KPX list.
    auto* Res = new TKPXImageListResource(&Window);
    Res->setObjectName(QStringLiteral("ImageListRes"));
    Res->SetResourceList({"X_OPEN", "X_SAVE", "X_SCHEDULE"});
    Res->Loaded();
    auto* Msg = new TKPXImageListResource(&Window);
    Msg->setObjectName(QStringLiteral("ImageListMsg"));
    Msg->SetResourceList({"X_INFO2", "X_ERROR1", "X_WARNING"});
    Msg->Loaded();
    auto* MsgDis = new TKPXImageList(&Window);
    MsgDis->setObjectName(QStringLiteral("ImageListMsgDisabled"));
    Msg->SetDisabledImages(MsgDis);
    auto* Plain = new TCustomImageList(&Window);
    Plain->setObjectName(QStringLiteral("ImgListCols"));
    Plain->Add(RenderPicture(GetResourcesReader().GetData(TResourceType::Icon, "X_SORT_AZ"), 16, 16));
    Plain->Add(RenderPicture(GetResourcesReader().GetData(TResourceType::Icon, "X_SORT_ZA"), 16, 16));

    auto* BarA = new TKPXToolBar(&Window);
    auto* BarB = new TKPXToolBar(&Window);
    auto* BarRes = new TKPXToolBar(&Window);
    BarA->SetImages(Plain);
    BarB->SetImages(Plain);
    BarRes->SetImages(Res);
    auto* Sort = new QAction(QStringLiteral("Sort"), &Window);
    BarA->AddImageAction(Sort, 1);
    auto* Save = new QAction(QStringLiteral("Save"), &Window);
    BarRes->AddImageAction(Save, 1);
    Window.addToolBar(BarA);
    Window.addToolBar(BarB);
    Window.addToolBar(BarRes);

    InitFormImageLists(Window);

    QVERIFY(Res->DisabledImages() && Res->HotImages());
    QCOMPARE(Res->DisabledImages()->objectName(), QStringLiteral("ImageListResDis"));
    // Msg serves nobody but has a disabled companion: it gains only the hot one.
    QCOMPARE(Msg->DisabledImages(), MsgDis);
    QVERIFY(Msg->HotImages());
    // The companion itself is in use as a companion and gets none of its own.
    QVERIFY(!MsgDis->DisabledImages() && !MsgDis->HotImages());
    // The plain list gets companions once, shared by both tool bars.
    QVERIFY(BarA->DisabledImages() && BarA->HotImages());
    QCOMPARE(BarA->DisabledImages()->objectName(), QStringLiteral("ImgListColsDis"));
    QCOMPARE(BarB->DisabledImages(), BarA->DisabledImages());
    QCOMPARE(BarB->HotImages(), BarA->HotImages());
    QCOMPARE(Window.findChildren<TKPXImageList*>(QStringLiteral("ImgListColsHot")).size(), 1);
    QCOMPARE(BarRes->DisabledImages(), Res->DisabledImages());
    QCOMPARE(BarRes->HotImages(), Res->HotImages());

    // Tool-bar icons: Disabled and Active modes from the companions.
    const auto ModeImage = [](QAction* A, QIcon::Mode Mode) {
      return A->icon().pixmap(16, Mode).toImage();
    };
    QVERIFY(SamePicture(ModeImage(Save, QIcon::Normal), Res->Image(1)));
    QVERIFY(SamePicture(ModeImage(Save, QIcon::Disabled), Res->DisabledImages()->Image(1)));
    QVERIFY(SamePicture(ModeImage(Save, QIcon::Active), Res->HotImages()->Image(1)));
    QVERIFY(SamePicture(ModeImage(Sort, QIcon::Disabled), Look(Plain->Image(1), DisabledPixel)));
    QVERIFY(SamePicture(ModeImage(Sort, QIcon::Active), Look(Plain->Image(1), HotPixel)));
    QVERIFY(!SamePicture(ModeImage(Save, QIcon::Active), Res->Image(1)));

    // The tool bars as the user sees them: Save disabled.
    Save->setEnabled(false);
    Window.move(20, 20);
    Window.resize(300, 60);
    QVERIFY(!SaveScreenshot(Window, QStringLiteral("controls"), QStringLiteral("toolbars")).isEmpty());
  }
};

BG_QTEST_MAIN(TImageListsTest)
#include "test_image_lists.moc"
