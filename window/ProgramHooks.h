#pragma once
// The hooks of the program as built: the parts that have joined the main window.
#include "window/MainFormHooks.h"

TMainFormHooks ProgramHooks();
