#pragma once
// The prompts of an unattended run: nobody is there to answer, so every text goes to the
// error output and every question gets the answer that changes nothing (No, Cancel, no file,
// a rejected form). Main thread only.
#include <cstdio>

#include "controls/UiPrompts.h"

class TUnattendedUiPrompts : public TUiPrompts {
 public:
  explicit TUnattendedUiPrompts(std::FILE* AOut = stderr) : FOut(AOut) {}

  TPromptAnswer ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) override;
  QString OpenFileName(const TFileDialogRequest& Request) override;
  QString ChooseFolder(const QString& Title, const QString& InitialDir) override;
  int ShowModal(QDialog& Form) override;
  bool InputText(const QString& Caption, const QString& Prompt, QString& Value) override;

 protected:
  QString ChooseSaveFileName(const TFileDialogRequest& Request) override;

 private:
  void Write(const QString& ATitle, const QString& AText);
  std::FILE* FOut;
};
