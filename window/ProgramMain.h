#pragma once
// The program's start: paths and command line read before the toolkit sees argv, the display
// chosen (an unattended backup runs without one), the main window run, the disk library
// unloaded. Returns the process's exit status. Called once, from main().
#include "window/MainFormHooks.h"

int RunProgram(int argc, char** argv, TMainFormHooks AHooks = {});

// The display of a start: the one there is (or the platform QT_QPA_PLATFORM names), off-screen
// for an unattended backup without any, or none: an interactive start then says so and exits 2.
enum TDisplayChoice { dcDisplay, dcOffscreen, dcNoDisplay };
TDisplayChoice ChooseDisplay(bool AUnattended, bool AHasDisplay, bool AHasWayland, bool AHasPlatform);
