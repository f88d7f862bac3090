#pragma once
// A numeric field that stays a text edit: up and down buttons step the number within its range,
// while any text (also one that is no number) can be typed, so the wizard's "not a number"
// checks can be met. GUI thread only.
#include <QLineEdit>
#include <QWidget>

class TUpDownEdit : public QWidget {
  Q_OBJECT
 public:
  TUpDownEdit(int Min, int Max, int MaxLength, QWidget* Parent = nullptr);
  QLineEdit* Edit() const { return FEdit; }
  QString text() const { return FEdit->text(); }
  void setText(const QString& Text) { FEdit->setText(Text); }
  // One step; a text that is no number starts from the range's low end.
  void Step(int Delta);

 signals:
  void textChanged(const QString& Text);

 private:
  QLineEdit* FEdit;
  int FMin, FMax;
};
