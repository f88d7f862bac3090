#pragma once
// The hooks of the program as built: the parts that have joined the main window.
#include "foundation/ProgramPaths.h"
#include "window/MainFormHooks.h"

// APaths: the program's files the parts use; null for the program's own (ProgramPaths() at the
// time of the command).
TMainFormHooks ProgramHooks(const TProgramPaths* APaths = nullptr);
