// BrontavexG2: the main window. The wizards, the log viewer and the runs plug in through the
// window's hooks as they join the program.
#include "window/ProgramMain.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
