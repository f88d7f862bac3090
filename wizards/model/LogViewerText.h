#pragma once
// The text the log viewer copies and saves: lines each followed by CR LF, as UTF-8 without a
// byte-order mark. Pure functions; any thread.
#include <string>

#include "foundation/TextLines.h"

// Lines[First..Last] (clamped to the list), each followed by CR LF.
std::string LogLinesText(const TTextLines& Lines, int First, int Last);
// What Copy puts on the clipboard for a selection of rows Top..Bottom (either order; -1 for no
// selection): no selection or a single row gives the whole log, a range its rows from top to
// bottom. The view's empty row after the last line adds nothing.
std::string LogCopyText(const TTextLines& Lines, int Top, int Bottom);
