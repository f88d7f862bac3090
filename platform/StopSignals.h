#pragma once
// SIGTERM, SIGINT and SIGHUP while a backup, restore or conversion run is under way (a scheduler
// stopping its job, Ctrl-C, a closed terminal). The first of them asks the run to stop as the
// Stop button does, so the run still removes its snapshot and writes its result; a second one
// ends the process at once, by that signal, as it would have ended without a run.
//
// Outside a run the signals keep the dispositions the process started with (by default each
// ends it); a signal the process was started ignoring (nohup) stays ignored during a run too.
//
// The handler only records the signal in a lock-free atomic; whoever runs the job reads it
// (StopSignal) where it reads its Stop flag. A TStopSignals is made and destroyed on one thread
// (the window's); runs never overlap, but a nested one is harmless: only the outermost installs
// and restores. StopSignal may be read on any thread and in a signal handler. Nothing here
// throws.

// For the time of a run: catches the three signals that have their default disposition, and
// forgets a stop request left from before.
class TStopSignals {
 public:
  TStopSignals() noexcept;
  // Puts back the dispositions it replaced and forgets the request.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;
};

// The signal that asked the running job to stop; 0 for none.
int StopSignal() noexcept;
