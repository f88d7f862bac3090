// BrontavexG2: the main window with the parts that plug into its hooks.
#include "window/ProgramHooks.h"
#include "window/ProgramMain.h"

int main(int argc, char** argv) { return RunProgram(argc, argv, ProgramHooks()); }
