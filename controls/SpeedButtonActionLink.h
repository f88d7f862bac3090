#pragma once
// The tie between a TKPXSpeedButtonEx and a QAction. A TKPXAction adds what the button links
// beyond a plain QAction: a group index and an image of an image list.
//
// When the action changes, the button takes its caption, enabled and visible state and hint;
// the group index when the button has no group; the image list and index. Checked reaches Down
// only while linked: the button is in a group, allows all up and its Down equals the action's
// previous Checked. GUI thread only.
#include <QAction>
#include <QPointer>

class TCustomImageList;
class TKPXSpeedButtonEx;

class TKPXAction : public QAction {
  Q_OBJECT
 public:
  using QAction::QAction;
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int Value);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* List);

 private:
  int FGroupIndex = 0;
  int FImageIndex = -1;
  QPointer<TCustomImageList> FImages;
};

class TKPXSpeedButtonExActionLink : public QObject {
  Q_OBJECT
 public:
  TKPXSpeedButtonExActionLink(TKPXSpeedButtonEx* Client, QAction* Action);
  QAction* Action() const { return FAction; }

  bool IsCheckedLinked() const;
  bool IsGroupIndexLinked() const;
  bool IsImageIndexLinked() const;

 private:
  struct TSeen {
    bool Checked = false;
    int GroupIndex = 0;
    int ImageIndex = -1;
  };
  static TSeen Read(const QAction* Action);
  void ActionChanged();
  void ActionChange();

  TKPXSpeedButtonEx* FClient;
  QPointer<QAction> FAction;
  TSeen FSeen;  // the action's values before its latest change
};
