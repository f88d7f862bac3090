#pragma once
// Starting another program without waiting for it: an argument vector handed to posix_spawn,
// never a shell command line, so no argument is split, quoted or expanded. Any thread.
#include <sys/types.h>

#include <string>
#include <vector>

// Runs AArgv[0] (a path, not looked up on PATH) with AArgv in AWorkingFolder, with this
// process's environment and no descriptor but 0 to 2 inherited. True with the child's id in
// APid (the caller reaps it or exits); false with the errno value in AErrno, also when the
// program could not be executed.
bool StartProcess(const std::vector<std::string>& AArgv, const std::string& AWorkingFolder, int& AErrno,
                  pid_t* APid = nullptr);
