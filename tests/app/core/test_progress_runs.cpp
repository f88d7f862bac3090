// The Action page through whole runs: every progress event a backup, conversion or restore
// reports, in the order the job reports it, and what the labels, bars and window title show
// after it. Each run is played twice: painted after every event, and painted only now and then
// as a busy window paints, when several events wait for one paint. Both must show the same at
// every paint: the figures of the VM or run the page names, never those of an earlier one.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "app/core/ProgressDisplay.h"
#include "app/core/ProgressState.h"
#include "tests/support/FakeClock.h"

namespace {

constexpr std::int64_t kKiB = 1024, kMiB = 1024 * kKiB;

// The Action page and the window title, as the window applies a display to them.
class TActionPage : private TTitleWindow {
 public:
  TActionPage() { Title.SetApplicationTitle("BrontavexG2 - job.dbw"); }

  void Show(const TProgressDisplay& D) {
    ApplyTitleChange(D, Title);
    const auto set = [](auto& AField, const auto& AValue) {
      if (AValue) AField = *AValue;
    };
    set(Operation, D.LabelProgressOperation);
    set(Perc, D.LabelProgressPerc);
    set(Total, D.LabelProgressTotal);
    set(TotalPerc, D.LabelProgressTotalPerc);
    set(OperationBar, D.OperationBarPosition);
    set(OperationState, D.OperationBarState);
    set(Busy, D.OperationBarBusy);
    set(TotalBar, D.TotalBarPosition);
  }

  // "operation | percent | total | total percent | operation bar | total bar | title"; a busy
  // operation bar reads "busy", a red one its position and "error".
  std::string Screen() const {
    const std::string bar =
        Busy ? "busy" : std::to_string(OperationBar) + (OperationState == pbsError ? " error" : "");
    return Operation + " | " + Perc + " | " + Total + " | " + TotalPerc + " | " + bar + " | " +
           std::to_string(TotalBar) + " | " + Title.ApplicationTitle();
  }

  TTitleProgress Title{this};

 private:
  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& ACaption) override { FCaption = ACaption; }
  bool IsMinimized() const override { return false; }
  bool IsShown() const override { return true; }

  std::string FCaption = "BrontavexG2 - job.dbw";
  std::string Operation, Perc, Total, TotalPerc;
  int OperationBar = 0, TotalBar = 0;
  TProgressBarState OperationState = pbsNormal;
  bool Busy = false;
};

// One thing that happens during a run: the run's own start and end, or what a worker reports.
struct TEvent {
  std::function<void(TProgressState&, TActionPage&)> Happen;
  bool OwnDisplay = false;  // the run shows it itself, at once
};

TEvent RunStart() {
  return {[](TProgressState& S, TActionPage& P) {
            S.ResetProgress();
            P.Show(ResetProgressDisplay());
            P.Title.StartTitleProgress("BrontavexG2: %d%%");
            P.Title.ShowTitleProgressText("BrontavexG2: Initialization");
            P.Show(RunStartDisplay());
          },
          true};
}

// As the run's end does it: the title stops, what the job reported last is shown, then "Done".
TEvent RunEnd() {
  return {[](TProgressState& S, TActionPage& P) {
            P.Title.StopTitleProgress();
            P.Show(S.TakeDisplay());
            P.Show(RunEndDisplay());
          },
          true};
}

TEvent Report(TProgressOperation AOp, TProgressPhase APhase, int APerc, std::int64_t ADone = 0,
              std::int64_t ATotal = 0, std::int64_t AGrandDone = 0, std::int64_t AGrandTotal = 0,
              const std::string& ADesc = "") {
  return {[=](TProgressState& S, TActionPage&) {
    S.ProgressCallbackFnc({.Operation = AOp,
                           .Phase = APhase,
                           .DonePerc = APerc,
                           .DoneBytes = ADone,
                           .TotalBytes = ATotal,
                           .GrandDoneBytes = AGrandDone,
                           .GrandTotalBytes = AGrandTotal,
                           .ProgressDesc = ADesc});
  }};
}

TEvent Reset() { return Report(poResetProgress, ppInit, 0); }

TEvent Caption(const std::string& ALong, const std::string& AShort) {
  return {[=](TProgressState& S, TActionPage&) {
    bool aborted = false;
    S.SetProgressCaptionCallback(ALong, AShort, aborted);
  }};
}

struct TRow {
  TEvent Event;
  bool Painted;        // a busy window paints after this event
  std::string Screen;  // what the page shows once it is painted after this event
};

void Play(const std::vector<TRow>& ARows, bool APaintEach) {
  TFakeClock clock;
  TProgressState state({}, &clock);
  TActionPage page;
  for (std::size_t i = 0; i < ARows.size(); ++i) {
    const TRow& row = ARows[i];
    row.Event.Happen(state, page);
    if (!row.Event.OwnDisplay && !APaintEach && !row.Painted) continue;
    if (!row.Event.OwnDisplay) page.Show(state.TakeDisplay());
    EXPECT_EQ(page.Screen(), row.Screen) << "after event " << i;
  }
}

void PlayBothWays(const std::vector<TRow>& ARows) {
  {
    SCOPED_TRACE("painted after every event");
    Play(ARows, true);
  }
  {
    SCOPED_TRACE("painted now and then");
    Play(ARows, false);
  }
}

const std::string kJobTitle = "BrontavexG2 - job.dbw";

}  // namespace

// Three VMs: two 1 MB disks backed up, a disk that fails half-way, a run stopped while the
// third VM's snapshot is being made; then the copy to the transport medium.
TEST(ProgressRuns, BackupOfThreeVMs) {
  const std::string snap = "Creating virtual machine snapshot", made = "Virtual machine snapshot created";
  const std::string removing = "Removing virtual machine snapshot", removed = "Virtual machine snapshot removed";
  const std::string vm1 = "VM 1 of 3 : web", vm2 = "VM 2 of 3 : db", vm3 = "VM 3 of 3 : mail";
  PlayBothWays({
      {RunStart(), true, "Initialization |  | Total |  | 0 | 0 | BrontavexG2: Initialization"},
      {Reset(), false, " |  |  |  | 0 | 0 | " + kJobTitle},
      {Caption(vm1, "[1/3]"), false, " |  | " + vm1 + " |  | 0 | 0 | " + kJobTitle},
      // A host task shows it is working before it measures anything.
      {Report(poCreateSnapshot, ppStarted, 0), true,
       snap + " |  | " + vm1 + " |  | busy | 0 | BrontavexG2: [1/3] Snapshoting..."},
      {Report(poCreateSnapshot, ppRunning, 0), false,
       snap + " | 0% | " + vm1 + " |  | busy | 0 | BrontavexG2: [1/3] Snapshoting..."},
      {Report(poCreateSnapshot, ppRunning, 40), true,
       snap + " | 40% | " + vm1 + " |  | 40 | 0 | BrontavexG2: [1/3] Snapshoting..."},
      {Report(poCreateSnapshot, ppDone, 100), false, made + " |  | " + vm1 + " |  | 100 | 0 | " + kJobTitle},
      {Report(poBackup, ppStarted, 0, 0, 0, 0, 2 * kMiB, "web.vmdk"), false,
       "Saving \"web.vmdk\" |  | " + vm1 + " | 0 B of 2.00 MB (0%) | 0 | 0 | BrontavexG2: [1/3] 0%"},
      {Report(poBackup, ppRunning, 50, 512 * kKiB, kMiB, 512 * kKiB, 2 * kMiB), true,
       "Saving \"web.vmdk\" | 512.00 kB of 1.00 MB (50%) | " + vm1 +
           " | 512.00 kB of 2.00 MB (25%) | 50 | 25 | BrontavexG2: [1/3] 25%"},
      {Report(poBackup, ppRunning, 100, kMiB, kMiB, kMiB, 2 * kMiB), false,
       "Saving \"web.vmdk\" | 1.00 MB of 1.00 MB (100%) | " + vm1 +
           " | 1.00 MB of 2.00 MB (50%) | 100 | 50 | BrontavexG2: [1/3] 50%"},
      {Report(poBackup, ppDone, 100, kMiB, kMiB, kMiB, 2 * kMiB, "web.vmdk"), true,
       "\"web.vmdk\" saved |  | " + vm1 + " | 1.00 MB of 2.00 MB (50%) | 100 | 50 | BrontavexG2: [1/3] 50%"},
      {Report(poBackup, ppStarted, 0, 0, 0, kMiB, 2 * kMiB, "web_1.vmdk"), false,
       "Saving \"web_1.vmdk\" |  | " + vm1 + " | 1.00 MB of 2.00 MB (50%) | 0 | 50 | BrontavexG2: [1/3] 50%"},
      {Report(poBackup, ppRunning, 100, kMiB, kMiB, 2 * kMiB, 2 * kMiB), false,
       "Saving \"web_1.vmdk\" | 1.00 MB of 1.00 MB (100%) | " + vm1 +
           " | 2.00 MB of 2.00 MB (100%) | 100 | 100 | BrontavexG2: [1/3] 100%"},
      {Report(poBackup, ppDone, 100, kMiB, kMiB, 2 * kMiB, 2 * kMiB, "web_1.vmdk"), false,
       "\"web_1.vmdk\" saved |  | " + vm1 + " | 2.00 MB of 2.00 MB (100%) | 100 | 100 | BrontavexG2: [1/3] 100%"},
      // The VM's last disk has ended: its figures stay at 100% while the snapshot goes.
      {Report(poRemoveSnapshot, ppStarted, 0), true,
       removing + " |  | " + vm1 + " | 2.00 MB of 2.00 MB (100%) | busy | 100 | BrontavexG2: [1/3] Cleaning..."},
      {Report(poRemoveSnapshot, ppDone, 100), false,
       removed + " |  | " + vm1 + " | 2.00 MB of 2.00 MB (100%) | 100 | 100 | " + kJobTitle},
      // The next VM starts from nothing.
      {Reset(), false, " |  |  |  | 0 | 0 | " + kJobTitle},
      {Caption(vm2, "[2/3]"), false, " |  | " + vm2 + " |  | 0 | 0 | " + kJobTitle},
      {Report(poCreateSnapshot, ppStarted, 0), true,
       snap + " |  | " + vm2 + " |  | busy | 0 | BrontavexG2: [2/3] Snapshoting..."},
      {Report(poCreateSnapshot, ppDone, 100), false, made + " |  | " + vm2 + " |  | 100 | 0 | " + kJobTitle},
      {Report(poBackup, ppStarted, 0, 0, 0, 0, kMiB, "db.vmdk"), false,
       "Saving \"db.vmdk\" |  | " + vm2 + " | 0 B of 1.00 MB (0%) | 0 | 0 | BrontavexG2: [2/3] 0%"},
      {Report(poBackup, ppRunning, 50, 512 * kKiB, kMiB, 512 * kKiB, kMiB), false,
       "Saving \"db.vmdk\" | 512.00 kB of 1.00 MB (50%) | " + vm2 +
           " | 512.00 kB of 1.00 MB (50%) | 50 | 50 | BrontavexG2: [2/3] 50%"},
      {Report(poBackup, ppError, 50, 512 * kKiB, kMiB, 512 * kKiB, kMiB, "db.vmdk"), true,
       "Saving \"db.vmdk\" failed | 512.00 kB of 1.00 MB (50%) | " + vm2 +
           " | 512.00 kB of 1.00 MB (50%) | 50 error | 50 | BrontavexG2: [2/3] 50%"},
      {Report(poRemoveSnapshot, ppStarted, 0), false,
       removing + " | 512.00 kB of 1.00 MB (50%) | " + vm2 +
           " | 512.00 kB of 1.00 MB (50%) | busy | 50 | BrontavexG2: [2/3] Cleaning..."},
      {Report(poRemoveSnapshot, ppDone, 100), true,
       removed + " |  | " + vm2 + " | 512.00 kB of 1.00 MB (50%) | 100 | 50 | " + kJobTitle},
      {Reset(), false, " |  |  |  | 0 | 0 | " + kJobTitle},
      {Caption(vm3, "[3/3]"), false, " |  | " + vm3 + " |  | 0 | 0 | " + kJobTitle},
      {Report(poCreateSnapshot, ppStarted, 0), false,
       snap + " |  | " + vm3 + " |  | busy | 0 | BrontavexG2: [3/3] Snapshoting..."},
      {Report(poCreateSnapshot, ppRunning, 0), true,
       snap + " | 0% | " + vm3 + " |  | busy | 0 | BrontavexG2: [3/3] Snapshoting..."},
      // Stopped there: the run ends without a busy bar.
      {RunEnd(), true, "Done |  | " + vm3 + " |  | 0 | 0 | " + kJobTitle},
  });
}

// After the last VM the copy phase names itself and shows the copy's own figures.
TEST(ProgressRuns, BackupWithCopyToTheTransportMedium) {
  const std::string vm = "VM 1 of 1 : web", copy = "Copy full backups to transport medium folder";
  PlayBothWays({
      {RunStart(), true, "Initialization |  | Total |  | 0 | 0 | BrontavexG2: Initialization"},
      {Reset(), false, " |  |  |  | 0 | 0 | " + kJobTitle},
      {Caption(vm, "[1/1]"), false, " |  | " + vm + " |  | 0 | 0 | " + kJobTitle},
      {Report(poBackup, ppStarted, 0, 0, 0, 0, kMiB, "web.vmdk"), false,
       "Saving \"web.vmdk\" |  | " + vm + " | 0 B of 1.00 MB (0%) | 0 | 0 | BrontavexG2: [1/1] 0%"},
      {Report(poBackup, ppDone, 100, kMiB, kMiB, kMiB, kMiB, "web.vmdk"), false,
       "\"web.vmdk\" saved |  | " + vm + " | 1.00 MB of 1.00 MB (100%) | 100 | 100 | BrontavexG2: [1/1] 100%"},
      {Report(poRemoveSnapshot, ppDone, 100), true,
       "Virtual machine snapshot removed |  | " + vm + " | 1.00 MB of 1.00 MB (100%) | 100 | 100 | " + kJobTitle},
      {Caption(copy, "Copy"), false,
       "Virtual machine snapshot removed |  | " + copy + " | 1.00 MB of 1.00 MB (100%) | 100 | 100 | " + kJobTitle},
      {Report(poSynchronizeFolders, ppStarted, 0, 0, kMiB, 0, 3 * kMiB / 2, "VMW2026_12_01_22_05F%1/1#web.qcow2"),
       true,
       "Copying \"VMW2026_12_01_22_05F%1/1#web.qcow2\" |  | " + copy +
           " | 0 B of 1.50 MB (0%) | 0 | 0 | BrontavexG2: Copy 0%"},
      {Report(poSynchronizeFolders, ppRunning, 50, 512 * kKiB, kMiB, 512 * kKiB, 3 * kMiB / 2), false,
       "Copying \"VMW2026_12_01_22_05F%1/1#web.qcow2\" | 512.00 kB of 1.00 MB (50%) | " + copy +
           " | 512.00 kB of 1.50 MB (33%) | 50 | 33 | BrontavexG2: Copy 33%"},
      {Report(poSynchronizeFolders, ppDone, 100, kMiB / 2, kMiB / 2, 3 * kMiB / 2, 3 * kMiB / 2, "VMW2026_12_01_22_05F%1"),
       false,
       "\"VMW2026_12_01_22_05F%1\" copied |  | " + copy +
           " | 1.50 MB of 1.50 MB (100%) | 100 | 100 | BrontavexG2: Copy 100%"},
      {RunEnd(), true, "Done |  | " + copy + " | 1.50 MB of 1.50 MB (100%) | 0 | 100 | " + kJobTitle},
  });
}

// A conversion resets the page for every disk; its figures are those of the whole job.
TEST(ProgressRuns, ConversionOfTwoDisks) {
  const std::string d1 = "Disk 1 of 2 : web.vmdk", d2 = "Disk 2 of 2 : web_1.vmdk";
  PlayBothWays({
      {RunStart(), true, "Initialization |  | Total |  | 0 | 0 | BrontavexG2: Initialization"},
      {Reset(), false, " |  |  |  | 0 | 0 | " + kJobTitle},
      {Caption(d1, "[1/2]"), false, " |  | " + d1 + " |  | 0 | 0 | " + kJobTitle},
      {Report(poConvert, ppStarted, 0, 0, 0, 0, 2 * kMiB, "web.img"), false,
       "Saving \"web.img\" |  | " + d1 + " | 0 B of 2.00 MB (0%) | 0 | 0 | BrontavexG2: [1/2] 0%"},
      {Report(poConvert, ppRunning, 100, kMiB, kMiB, kMiB, 2 * kMiB), true,
       "Saving \"web.img\" | 1.00 MB of 1.00 MB (100%) | " + d1 +
           " | 1.00 MB of 2.00 MB (50%) | 100 | 50 | BrontavexG2: [1/2] 50%"},
      {Report(poConvert, ppDone, 100, kMiB, kMiB, kMiB, 2 * kMiB, "web.img"), false,
       "\"web.img\" saved |  | " + d1 + " | 1.00 MB of 2.00 MB (50%) | 100 | 50 | BrontavexG2: [1/2] 50%"},
      {Reset(), false, " |  |  |  | 0 | 0 | " + kJobTitle},
      {Caption(d2, "[2/2]"), true, " |  | " + d2 + " |  | 0 | 0 | " + kJobTitle},
      {Report(poConvert, ppStarted, 0, 0, 0, kMiB, 2 * kMiB, "web_1.img"), false,
       "Saving \"web_1.img\" |  | " + d2 + " | 1.00 MB of 2.00 MB (50%) | 0 | 50 | BrontavexG2: [2/2] 50%"},
      {Report(poConvert, ppDone, 100, kMiB, kMiB, 2 * kMiB, 2 * kMiB, "web_1.img"), false,
       "\"web_1.img\" saved |  | " + d2 + " | 2.00 MB of 2.00 MB (100%) | 100 | 100 | BrontavexG2: [2/2] 100%"},
      {RunEnd(), true, "Done |  | " + d2 + " | 2.00 MB of 2.00 MB (100%) | 0 | 100 | " + kJobTitle},
  });
}

// A restore creates the disk (a host task) before it writes it, and names "Done" at its end.
TEST(ProgressRuns, RestoreOfOneDisk) {
  const std::string d1 = "Disk 1 of 1 : web.vmdk";
  PlayBothWays({
      {RunStart(), true, "Initialization |  | Total |  | 0 | 0 | BrontavexG2: Initialization"},
      {Caption(d1, "[1/1]"), false, "Initialization |  | " + d1 + " |  | 0 | 0 | BrontavexG2: Initialization"},
      {Report(poCreateVirtualDisk, ppStarted, 0), true,
       "Creating virtual disk |  | " + d1 + " |  | busy | 0 | BrontavexG2: [1/1] Creating disk..."},
      {Report(poCreateVirtualDisk, ppDone, 100), false,
       "Virtual disk created |  | " + d1 + " |  | 100 | 0 | " + kJobTitle},
      {Report(poRestore, ppStarted, 0, 0, 0, 0, kMiB, "web.vmdk"), false,
       "Saving \"web.vmdk\" |  | " + d1 + " | 0 B of 1.00 MB (0%) | 0 | 0 | BrontavexG2: [1/1] 0%"},
      {Report(poRestore, ppRunning, 50, 512 * kKiB, kMiB, 512 * kKiB, kMiB), true,
       "Saving \"web.vmdk\" | 512.00 kB of 1.00 MB (50%) | " + d1 +
           " | 512.00 kB of 1.00 MB (50%) | 50 | 50 | BrontavexG2: [1/1] 50%"},
      {Report(poRestore, ppDone, 100, kMiB, kMiB, kMiB, kMiB, "web.vmdk"), false,
       "\"web.vmdk\" saved |  | " + d1 + " | 1.00 MB of 1.00 MB (100%) | 100 | 100 | BrontavexG2: [1/1] 100%"},
      {Caption("Done", "Done"), false,
       "\"web.vmdk\" saved |  | Done | 1.00 MB of 1.00 MB (100%) | 100 | 100 | BrontavexG2: Done 100%"},
      {RunEnd(), true, "Done |  | Done | 1.00 MB of 1.00 MB (100%) | 0 | 100 | " + kJobTitle},
  });
}
