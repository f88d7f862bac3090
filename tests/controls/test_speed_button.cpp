// The speed button: groups, releases, flat looks, focus control, image companions, actions.
#include <QLineEdit>
#include <QWidget>

#include "controls/ImageListResource.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButtonActionLink.h"
#include "controls/StyledLabels.h"
#include "tests/support/qt/QtTestMain.h"

namespace {

// A shown window with a row of buttons and one click counter for each. The window owns the buttons
// as their parent; Buttons and Clicks share the same index.
struct TPanel {
  QWidget Window;
  std::vector<TKPXSpeedButtonEx*> Buttons;
  std::vector<int> Clicks;

  explicit TPanel(int Count, int Group = 0) {
    Window.setGeometry(30, 30, 400, 120);
    for (int i = 0; i < Count; ++i) {
      auto* B = new TKPXSpeedButtonEx(&Window);
      // Buttons are 64 wide with a step of 70, which leaves 6 pixels between them: the first
      // covers x 10 to 73, the second starts at 80.
      B->setGeometry(10 + 70 * i, 10, 64, 64);
      B->setText(QStringLiteral("B%1").arg(i));
      B->SetGroupIndex(Group);
      Clicks.push_back(0);
      // The slot captures the index by value and looks the counter up on each click. A reference
      // to the element could dangle, since later push_back calls may move the vector's storage.
      QObject::connect(B, &TKPXSpeedButtonEx::Clicked, [this, i] { ++Clicks[static_cast<std::size_t>(i)]; });
      Buttons.push_back(B);
    }
    Window.show();
    // In a constructor a failing QVERIFY records the failure and leaves just the constructor; the
    // test that made the panel still runs on. The 30 seconds are an upper limit, not a fixed
    // delay.
    QVERIFY(QTest::qWaitForWindowExposed(&Window, 30000));
  }
  // Without a position QTest presses and releases at the centre of the widget.
  void Click(int i) { QTest::mouseClick(Buttons[static_cast<std::size_t>(i)], Qt::LeftButton); }
  bool Down(int i) const { return Buttons[static_cast<std::size_t>(i)]->Down(); }
};

}  // namespace

class TSpeedButtonTest : public QObject {
  Q_OBJECT
 private slots:
  void GroupLatchesAndReleases() {
    TPanel P(3, 1);
    P.Click(0);
    QVERIFY(P.Down(0));
    P.Click(1);
    QVERIFY(P.Down(1) && !P.Down(0));
    P.Click(1);  // without AllowAllUp a down button stays down
    QVERIFY(P.Down(1));
    QCOMPARE(P.Buttons[1]->State(), TButtonState::bsExclusive);
    // AllowAllUp set on one travels to the group; the second click then releases.
    P.Buttons[2]->SetAllowAllUp(true);
    QVERIFY(P.Buttons[0]->AllowAllUp() && P.Buttons[1]->AllowAllUp());
    P.Click(1);
    QVERIFY(!P.Down(0) && !P.Down(1) && !P.Down(2));
    // Button 1 was clicked three times: to latch, while it stayed down, and to release. Clicked
    // therefore fires even when the click changes no state.
    QCOMPARE(P.Clicks, (std::vector<int>{1, 3, 0}));
    // Setting Down releases the other down button of the group.
    P.Buttons[0]->SetDown(true);
    P.Buttons[2]->SetDown(true);
    QVERIFY(!P.Down(0) && P.Down(2));
  }

  void DownNeedsAGroup() {
    TPanel P(1);
    // The panel's default group index is 0, which means no group: SetDown has no effect and a
    // click springs back up, though it is still counted.
    P.Buttons[0]->SetDown(true);
    QVERIFY(!P.Down(0));
    P.Click(0);
    QVERIFY(!P.Down(0));
    QCOMPARE(P.Buttons[0]->State(), TButtonState::bsUp);
    QCOMPARE(P.Clicks[0], 1);
  }

  void ReleaseOutsideAndOnTheBottomRow() {
    TPanel P(1);
    TKPXSpeedButtonEx* B = P.Buttons[0];
    QTest::mousePress(B, Qt::LeftButton, {}, QPoint(30, 30));
    QCOMPARE(B->State(), TButtonState::bsDown);
    // The event is built by hand so that it carries the left button as held. A move has no button
    // that caused it, hence NoButton first. The button is 64 wide, so x = 100 lies outside.
    QMouseEvent Move(QEvent::MouseMove, QPointF(100, 30), B->mapToGlobal(QPointF(100, 30)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(B, &Move);
    QCOMPARE(B->State(), TButtonState::bsUp);  // dragged out: shown up
    QTest::mouseRelease(B, Qt::LeftButton, {}, QPoint(100, 30));
    QCOMPARE(P.Clicks[0], 0);
    // The row at y == height still counts as inside; one below does not.
    QTest::mousePress(B, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseRelease(B, Qt::LeftButton, {}, QPoint(30, B->height()));
    QCOMPARE(P.Clicks[0], 1);
    QTest::mousePress(B, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseRelease(B, Qt::LeftButton, {}, QPoint(30, B->height() + 1));
    QCOMPARE(P.Clicks[0], 1);
    QTest::mousePress(B, Qt::LeftButton, {}, QPoint(30, 30));
    // The extra row has no counterpart in the other direction: with a 64 x 64 button y = 64 counts
    // as inside, but x = 64 does not.
    QTest::mouseRelease(B, Qt::LeftButton, {}, QPoint(B->width(), 30));
    QCOMPARE(P.Clicks[0], 1);
    // A disabled button takes no press.
    B->setEnabled(false);
    QTest::mouseClick(B, Qt::LeftButton);
    QCOMPARE(P.Clicks[0], 1);
  }

  void FlatUpLooks() {
    TPanel P(1);
    TKPXSpeedButtonEx* B = P.Buttons[0];
    B->SetFlatUp(true);
    QVERIFY(B->IsFlatNow());
    SendEnter(*B);
    QVERIFY(B->MouseInControl());
    QVERIFY(!B->IsFlatNow());  // raised while hot
    QTest::mousePress(B, Qt::LeftButton, {}, QPoint(30, 30));
    QVERIFY(!B->IsFlatNow());  // sunken while pressed
    QTest::mouseRelease(B, Qt::LeftButton, {}, QPoint(30, 30));
    // The release leaves the pointer over the button, which stays raised until the leave event
    // arrives.
    SendLeave(*B);
    QVERIFY(B->IsFlatNow());
    // The Qt property sets all three flat flags together, while SetFlatUp above was called for the
    // first alone.
    B->setFlat(true);
    QVERIFY(B->FlatUp() && B->FlatDown() && B->FlatHot());
  }

  void FocusControlMirrorsAndTakesFocus() {
    TPanel P(1);
    TKPXSpeedButtonEx* B = P.Buttons[0];
    auto* Title = new TKPXStaticText(&P.Window);
    Title->setText(QStringLiteral("Backup"));
    Title->setGeometry(100, 10, 100, 20);
    Title->show();
    auto* Other = new QLineEdit(&P.Window);
    Other->setGeometry(100, 50, 100, 20);
    Other->show();
    P.Window.activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&P.Window, 30000));
    Other->setFocus();
    QVERIFY(Other->hasFocus());

    B->SetFocusControl(Title);
    B->SetFocusRectDraw(true);
    B->SetFocusControlOnClick(true);
    QVERIFY(!B->FocusControlFocused());
    B->setEnabled(false);
    QVERIFY(!Title->isEnabled());
    B->setEnabled(true);
    QVERIFY(Title->isEnabled());

    P.Click(0);
    QVERIFY(Title->hasFocus());
    QVERIFY(B->FocusControlFocused());
    Other->setFocus();
    QVERIFY(!B->FocusControlFocused());

    // A disabled focus control is never focused.
    B->SetAutoDisableFocusControl(false);
    Title->setEnabled(false);
    P.Click(0);
    QVERIFY(Other->hasFocus());
    // The click counts although the focus could not move.
    QCOMPARE(P.Clicks[0], 2);
    // Switched back on, the control follows the button again.
    B->SetAutoDisableFocusControl(true);
    QVERIFY(Title->isEnabled());
    delete Title;
    // The button must notice the deletion and return null rather than keep a dangling pointer.
    QVERIFY(!B->FocusControl());
  }

  void CompanionsWithFewerImagesAreIgnored() {
    TPanel P(1);
    TKPXSpeedButtonEx* B = P.Buttons[0];
    TKPXImageListResource List(nullptr, 48, 48);
    List.SetResourceList({"X_BACKUP", "X_RESTORE", "X_CONVERT"});
    List.Loaded();
    TKPXImageList Dis(nullptr, 48, 48), Hot(nullptr, 48, 48);
    // AddImages throws on a list that has not been initialised, so both companions are prepared
    // before they are filled.
    Dis.InitializeImageList();
    Hot.InitializeImageList();
    List.SetDisabledImages(&Dis);
    List.SetHotImages(&Hot);
    Dis.AddImages(&List);
    // Rendering recolours the pictures already in the list, so it has to come after AddImages.
    Dis.RenderImagesDisabled();
    Hot.AddImages(&List);
    Hot.RenderImagesHot();
    B->SetImages(&List);
    B->SetImageIndex(1);
    QCOMPARE(B->GlyphList(), &List);
    SendEnter(*B);
    QCOMPARE(B->GlyphList(), &Hot);
    B->setEnabled(false);
    // No leave event was sent since SendEnter, yet the disabled companion is chosen over the hot
    // one.
    QCOMPARE(B->GlyphList(), &Dis);
  }

  void CompanionCountMustMatch() {
    TPanel P(1);
    TKPXSpeedButtonEx* B = P.Buttons[0];
    TKPXImageListResource List(nullptr, 48, 48);
    List.SetResourceList({"X_BACKUP", "X_RESTORE", "X_CONVERT"});
    List.Loaded();
    TKPXImageListResource Dis(nullptr, 48, 48);
    Dis.SetResourceList({"^X_BACKUP^", "^X_RESTORE^"});
    Dis.Loaded();
    List.SetDisabledImages(&Dis);
    B->SetImages(&List);
    B->SetImageIndex(0);
    B->setEnabled(false);
    // Two disabled pictures against three in the list: the companion is passed over even for index
    // 0, which it does contain.
    QCOMPARE(B->GlyphList(), &List);
    Dis.SetResourceList({"^X_BACKUP^", "^X_RESTORE^", "^X_CONVERT^"});
    // SetResourceList alone loads nothing; the reload brings the count to three. The button picks
    // this up without another SetImages call.
    Dis.DoReload();
    QCOMPARE(B->GlyphList(), &Dis);
    // Images of another size do not fit either.
    Dis.SetSize(16, 16);
    Dis.DoReload();
    // The counts still agree at three, but 16 x 16 pictures do not match the list's 48 x 48.
    QCOMPARE(B->GlyphList(), &List);
  }

  void FollowsItsAction() {
    TPanel P(1);
    TKPXSpeedButtonEx* B = P.Buttons[0];
    TKPXImageListResource List(nullptr, 16, 16);
    List.SetResourceList({"X_OPEN", "X_SAVE"});
    List.Loaded();
    TKPXAction Action(QStringLiteral("&Open"));
    Action.SetImages(&List);
    Action.SetImageIndex(1);
    Action.SetGroupIndex(3);
    Action.setCheckable(true);
    int Triggered = 0;
    // setChecked() does not emit triggered, so this counter sees the click further down and none
    // of the programmatic changes.
    connect(&Action, &QAction::triggered, [&] { ++Triggered; });
    B->SetAction(&Action);
    QCOMPARE(B->text(), QStringLiteral("&Open"));
    QCOMPARE(B->Images(), &List);
    QCOMPARE(B->ImageIndex(), 1);
    QCOMPARE(B->GroupIndex(), 3);
    Action.setEnabled(false);
    QVERIFY(!B->isEnabled());
    Action.setEnabled(true);
    Action.setText(QStringLiteral("Save"));
    QCOMPARE(B->text(), QStringLiteral("Save"));
    // Checked reaches Down only with AllowAllUp and a Down that matched the old Checked.
    Action.setChecked(true);
    QVERIFY(!B->Down());
    // Unchecking first brings the action back in step with the button, which is still up;
    // otherwise the next change would not be passed on.
    Action.setChecked(false);
    B->SetAllowAllUp(true);
    Action.setChecked(true);
    QVERIFY(B->Down());
    P.Click(0);
    QCOMPARE(Triggered, 1);
    QCOMPARE(P.Clicks[0], 1);
    // The group follows while it equals the action's; a group of the button's own is kept.
    Action.SetGroupIndex(5);
    QCOMPARE(B->GroupIndex(), 5);
    B->SetGroupIndex(7);
    Action.SetGroupIndex(9);
    // The button's 7 no longer equals the action's 5, so the change to 9 is not taken over. The
    // image index is still followed afterwards.
    QCOMPARE(B->GroupIndex(), 7);
    Action.SetImageIndex(0);
    QCOMPARE(B->ImageIndex(), 0);
  }
};

BG_QTEST_MAIN(TSpeedButtonTest)
#include "test_speed_button.moc"
