#pragma once
// Work of a Qt test that could crash or hang the test program (a view fed a tree a peer shaped)
// runs in a fresh copy of the program on the same display, with an application of its own:
// RunQtChild starts it with "-bgchild NAME", and BG_QTEST_MAIN then runs the child registered
// under NAME instead of the test object. What the child writes to its standard output, line by
// line, is its report. Register at namespace scope; run from the GUI thread.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// AFn runs in the child after the application and the display are prepared; answers true.
bool RegisterQtChild(const std::string& AName, std::function<void()> AFn);

struct TQtChildResult {
  std::vector<std::string> Lines;
  int Status = -1;  // the wait status (<sys/wait.h>); -1 when it could not start
  // Ended by itself with status 0.
  bool Succeeded() const;
};
// Runs the child registered under AName to its end; one still running at ATimeout is killed.
TQtChildResult RunQtChild(const std::string& AName, std::chrono::seconds ATimeout);

// In BG_QTEST_MAIN: when the arguments ask for a registered child, runs it and answers true
// with its exit code (0; 2 for an unknown name).
bool RunRequestedQtChild(int argc, char** argv, int& AExitCode);
