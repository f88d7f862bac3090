#pragma once
// QApplication adopts the user's locale for every category; numbers written to files must keep
// '.', so the program and the test harness call this right after creating the application.
void RestoreNumericLocale();
