#pragma once
// Shows the job's overview in a read-only rich text view: every run inserted as plain text
// with its attribute set's font and colour, every paragraph with its tab stops (points from the
// left margin) and the first-line indent. GUI thread only.
class QTextEdit;
struct TSettingsOverview;

void FillOverview(QTextEdit& AView, const TSettingsOverview& AOverview);
