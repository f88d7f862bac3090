#pragma once
// The summary page's rich edit filled from BuildSummary's runs (wizards/model/RestoreSummary.h):
// each run in its attribute's font and colour, tab stops and the first-line indent in points.
// Texts go in as plain text. GUI thread only; never throws but std::bad_alloc.
#include <string>

#include "wizards/model/RestoreSummary.h"

class QTextCursor;
class QTextEdit;

// Empties Edit, writes Text with the edit's updates suspended, and scrolls it to its top.
void ShowSummary(QTextEdit& Edit, const TSummaryText& Text);
// The tab stops of ATabs (ParseSummaryTabs) for the paragraph at the cursor and those typed
// after it; points become pixels at Edit's resolution.
void SetSummaryTabs(QTextEdit& Edit, QTextCursor& Cursor, const std::string& ATabs);
