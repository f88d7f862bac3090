#pragma once
// What a start sets up so the toolkit's platform has nothing to report on the error output,
// which then carries the program's own messages only: a runtime folder of its own when the
// environment names none (window and unattended run alike), and a main window that asks no size
// hints of the off-screen platform, which cannot take them. Main thread only; nothing here
// throws.
#include <string>

class QWidget;

// While it lives, XDG_RUNTIME_DIR names a fresh folder (mode 0700, under TMPDIR or /tmp) when
// it named none before; the folder goes with its contents, and the variable with it, when the
// object goes. Made before the application object, destroyed after it.
class TPrivateRuntimeFolder {
 public:
  TPrivateRuntimeFolder();
  ~TPrivateRuntimeFolder();
  TPrivateRuntimeFolder(const TPrivateRuntimeFolder&) = delete;
  TPrivateRuntimeFolder& operator=(const TPrivateRuntimeFolder&) = delete;

  // The folder made; empty when the environment named one already or none could be made.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// On the off-screen platform the window's own layout no longer sets its minimum size, the one
// size hint a shown window would hand the platform; elsewhere nothing changes. Call before the
// window is first shown.
void AskNoSizeHintsOffscreen(QWidget& AWindow);
