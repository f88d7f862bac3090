/*
 * Prepares the environment and the main window for Qt's platform layer. A non-empty FPath records
 * that the constructor both made the folder and set the variable, and the destructor undoes the
 * two only then.
 */
#include "window/OffscreenPlatform.h"

#include <QGuiApplication>
#include <QLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

TPrivateRuntimeFolder::TPrivateRuntimeFolder() {
  const char* Set = std::getenv("XDG_RUNTIME_DIR");
  if (Set && *Set) return;
  const char* Tmp = std::getenv("TMPDIR");
  std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/BrontavexG2-runtime-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
  // own terminator.
  std::vector<char> Name(Pattern.begin(), Pattern.end());
  Name.push_back('\0');
  // mkdtemp makes the folder 0700, as the toolkit demands of a runtime folder.
  if (!::mkdtemp(Name.data())) return;
  FPath = Name.data();
  if (::setenv("XDG_RUNTIME_DIR", FPath.c_str(), 1) != 0) {
    std::error_code Ec;
    std::filesystem::remove(FPath, Ec);
    FPath.clear();
  }
}

TPrivateRuntimeFolder::~TPrivateRuntimeFolder() {
  if (FPath.empty()) return;
  ::unsetenv("XDG_RUNTIME_DIR");
  std::error_code Ec;
  std::filesystem::remove_all(FPath, Ec);
}

void AskNoSizeHintsOffscreen(QWidget& AWindow) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
  if (QLayout* Layout = AWindow.layout()) Layout->setSizeConstraint(QLayout::SetNoConstraint);
}
