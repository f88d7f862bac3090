#pragma once
// The "Server Details" lines every host job logs once it is logged on. Called on the thread
// that owns the session; raises nothing beyond running out of memory.
#include "app/jobs/DiskChainPrep.h"

class TVMWServer;

// A blank line, "Server Details" and one line a field of the host's "about" object ("Name : ",
// "FullName : ", ...); nothing when the session has no service content.
void LogServerDetails(const TVMWServer& AServer, const TJobLogFnc& ALog);
