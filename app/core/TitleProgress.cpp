/*
 * Shows a job's progress in the application title and, while the window is minimised, in its
 * caption. Starting saves both texts, updates overwrite them, and stopping restores them. Stop
 * before starting again, because a start saves whatever title is then shown.
 */
#include "app/core/TitleProgress.h"

#include <algorithm>

// Each matched pair is skipped whole, so "%%d" gives "%d" and not a number. With 40, "%d%% of 50%"
// gives "40% of 50%"; the last % has no partner and is copied.
std::string FillTitleFormat(std::string_view AFormat, int APercent) {
  std::string out;
  for (std::size_t i = 0; i < AFormat.size(); ++i) {
    if (AFormat[i] == '%' && i + 1 < AFormat.size() && (AFormat[i + 1] == '%' || AFormat[i + 1] == 'd')) {
      out += AFormat[i + 1] == '%' ? std::string("%") : std::to_string(APercent);
      ++i;
    } else {
      out += AFormat[i];
    }
  }
  return out;
}

std::string AppCaptionText(const std::string& ACaption) {
  return ACaption.empty() ? std::string("BrontavexG2") : "BrontavexG2 - " + ACaption;
}

void TTitleProgress::StartTitleProgress(const std::string& AFormat) {
  FFormat = AFormat;
  FActive = true;
  FSavedTitle = FApplicationTitle;
  FSavedCaption = FWindow ? FWindow->Caption() : std::string();
}

void TTitleProgress::SetTitleProgress(int APercent) {
  if (FFormat.empty()) return;
  ShowTitleProgressText(FillTitleFormat(FFormat, std::clamp(APercent, 0, 100)));
}

void TTitleProgress::ShowTitleProgressText(const std::string& AText) {
  if (!FActive) return;
  FApplicationTitle = AText;
  if (IsMainFormShown()) FWindow->SetCaption(FWindow->IsMinimized() ? AText : FSavedCaption);
}

void TTitleProgress::SyncTitleProgressCaption() {
  if (!FActive || !IsMainFormShown()) return;
  FWindow->SetCaption(FWindow->IsMinimized() ? FApplicationTitle : FSavedCaption);
}

// Does not ask whether the window is shown, so a hidden one gets its caption back too.
void TTitleProgress::PutBack() {
  FApplicationTitle = FSavedTitle;
  if (FWindow) FWindow->SetCaption(FSavedCaption);
}

void TTitleProgress::StopTitleProgress() {
  if (!FActive) return;
  FActive = false;
  FFormat.clear();
  PutBack();
}

void TTitleProgress::ReapplyTitleProgressTitle() {
  if (FActive) PutBack();
}
