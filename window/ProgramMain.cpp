#include "window/ProgramMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controls/AppLocale.h"
#include "foundation/ProgramPaths.h"
#include "records/CommandLine.h"
#include "vsphere/vix/VixDiskLibBinding.h"
#include "window/MainForm.h"
#include "window/OffscreenPlatform.h"
#include "window/UnattendedUiPrompts.h"

namespace {

bool EnvSet(const char* AName) {
  const char* V = std::getenv(AName);
  return V && *V;
}

int RunWindow(int argc, char** argv, TMainFormHooks AHooks) {
  QApplication App(argc, argv);
  RestoreNumericLocale();
  QApplication::setApplicationName(QStringLiteral("BrontavexG2"));
  const bool Unattended = CommandLine().CmdLineCommand == cmlcBackup;
  std::unique_ptr<TUiPrompts> Prompts;
  if (Unattended)
    Prompts = std::make_unique<TUnattendedUiPrompts>();
  else
    Prompts = std::make_unique<TQtUiPrompts>();
  // The window goes before the application object: its destruction saves the last settings.
  auto Form = std::make_unique<TMainForm>(ProgramPaths(), CommandLine(), *Prompts, std::move(AHooks));
  if (auto* Qt = dynamic_cast<TQtUiPrompts*>(Prompts.get())) Qt->SetParent(Form.get());
  if (!Form->FormCreate()) return Form->ExitCode();
  AskNoSizeHintsOffscreen(*Form);
  Form->ShowAndStart();
  App.exec();
  const int Code = Form->ExitCode();
  Form.reset();
  return Code;
}

}  // namespace

TDisplayChoice ChooseDisplay(bool AUnattended, bool AHasDisplay, bool AHasWayland, bool AHasPlatform) {
  if (AHasDisplay || AHasWayland || AHasPlatform) return dcDisplay;
  return AUnattended ? dcOffscreen : dcNoDisplay;
}

int RunProgram(int argc, char** argv, TMainFormHooks AHooks) {
  InitProgramPaths();
  InitCommandLine(argc, argv);
  const bool Unattended = CommandLine().CmdLineCommand == cmlcBackup;
  switch (ChooseDisplay(Unattended, EnvSet("DISPLAY"), EnvSet("WAYLAND_DISPLAY"), EnvSet("QT_QPA_PLATFORM"))) {
    case dcOffscreen: ::setenv("QT_QPA_PLATFORM", "offscreen", 1); break;
    case dcNoDisplay:
      std::fprintf(stderr,
                   "BrontavexG2: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); an unattended backup "
                   "runs with \"-c\" and a settings file\n");
      return 2;
    case dcDisplay: break;
  }
  // The window as well as an unattended run: a start from a root shell on a virtual screen has
  // no runtime folder either, and the toolkit's notice about it is nothing the user can act on.
  TPrivateRuntimeFolder Runtime;
  int Code = 0;
  try {
    Code = RunWindow(argc, argv, std::move(AHooks));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "BrontavexG2: unexpected error: %s\n", E.what());
    Code = 2;
  }
  UnloadVixDiskLib();
  return Code;
}
