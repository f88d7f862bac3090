#pragma once
// A running job's progress in the application title and, while the main window is minimised,
// in the window's caption; both are put back when the job ends. UI thread only; owned by the
// window; nothing raises except std::bad_alloc.
//
// The application title is kept here as a string (the desktop shows the window's caption; the
// window may mirror the title where the platform has a place for it).
#include <string>
#include <string_view>

// The main window as the title progress sees it.
class TTitleWindow {
 public:
  virtual ~TTitleWindow() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& ACaption) = 0;
  virtual bool IsMinimized() const = 0;
  // The window exists and is to be shown.
  virtual bool IsShown() const = 0;
};

// AFormat with "%%" as "%" and "%d" as APercent, in one pass from the left; any other "%"
// stays as it is. No printf: a VM name in the format may hold "%" (write it with "%%").
std::string FillTitleFormat(std::string_view AFormat, int APercent);

// "BrontavexG2", or "BrontavexG2 - " + ACaption: the window caption for a settings caption.
std::string AppCaptionText(const std::string& ACaption);

class TTitleProgress {
 public:
  // AWindow may be null (no window); it must outlive this object otherwise.
  explicit TTitleProgress(TTitleWindow* AWindow) : FWindow(AWindow) {}

  const std::string& ApplicationTitle() const { return FApplicationTitle; }
  void SetApplicationTitle(const std::string& ATitle) { FApplicationTitle = ATitle; }
  bool Active() const { return FActive; }
  const std::string& Format() const { return FFormat; }

  // Keeps AFormat, saves title and caption, and becomes active.
  void StartTitleProgress(const std::string& AFormat);
  void SetTitleProgressFormat(const std::string& AFormat) { FFormat = AFormat; }
  // APercent clamped to 0..100 and filled into the format; nothing without a format.
  void SetTitleProgress(int APercent);
  // Active only: the title becomes AText; a shown window's caption too while it is minimised,
  // else its saved caption.
  void ShowTitleProgressText(const std::string& AText);
  // Active and shown only: the caption follows the title while minimised (call on a change of
  // the window state).
  void SyncTitleProgressCaption();
  // Active only: puts title and caption back and ends.
  void StopTitleProgress();
  // Active only: puts title and caption back; the progress goes on.
  void ReapplyTitleProgressTitle();

 private:
  bool IsMainFormShown() const { return FWindow && FWindow->IsShown(); }
  void PutBack();

  TTitleWindow* FWindow;
  std::string FApplicationTitle;
  bool FActive = false;
  std::string FSavedTitle;
  std::string FSavedCaption;
  std::string FFormat;
};
