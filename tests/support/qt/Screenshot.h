#pragma once
// Screenshots of what a test shows, and the pointer handling that makes them repeatable.
//
// Screenshots are taken from the X screen (what a user would see of the window) into
// build/screenshots/<Suite>/<Name>.png; nothing compares their pixels. GUI thread only.
#include <QString>

class QWidget;

// Fusion style and the pointer parked in the screen's bottom-right corner, away from windows;
// hot looks come from sent enter and leave events instead.
void PrepareTestDisplay();
// Shows Widget's window if needed, waits (with a deadline) until it is on the screen and
// painted, and saves it; the PNG's path, or empty when it could not be taken.
QString SaveScreenshot(QWidget& Widget, const QString& Suite, const QString& Name);
// The same with Over, a window shown over Widget's (a hint, a popup), kept above it and taken
// in too where it reaches past the window's edge.
QString SaveScreenshot(QWidget& Widget, const QString& Suite, const QString& Name, QWidget& Over);
// The folder that holds the suites' screenshots.
QString ScreenshotFolder();
// The mouse entering or leaving Widget, as the window system would report it.
void SendEnter(QWidget& Widget);
void SendLeave(QWidget& Widget);
