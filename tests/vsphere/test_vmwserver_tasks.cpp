/*
 * Runs the server class's snapshot, power, change-tracking, folder and disk operations against a
 * simulated host and checks their results, error texts and progress reports. The fixture gives the
 * server a fake clock, connects it and picks a running VM. Reports then collect in FReports and
 * the server's waits in FSleeps, so a test can compare whole sequences with exact numbers. Tests
 * that need a special host change its behaviour by a control request before they start the
 * operation. Steps inside a test build on each other, and FReports is cleared where the next step
 * must be judged alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FakeClock.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"

namespace {

// One callback call cut down to the values the tests compare. The defaulted equality is what lets
// a vector of these be checked in a single EXPECT_EQ.
struct TReport {
  TProgressOperation Operation;
  TProgressPhase Phase;
  std::int32_t Percent;
  bool operator==(const TReport&) const = default;
};

class VMWServerTasks : public ::testing::Test {
 protected:
  VMWServerTasks() : FServer(nullptr) {
    // The tests expect exact waits, such as 200 ms after a callback that took 300 ms, so the clock
    // must not move beyond what a test adds to it.
    FClock.StandStill = true;
    FServer.SetClock(FClock);
    ConnectToTestHost(FServer, FHost);
    // Needs the session made in the line before. If no VM is running this throws, and the test
    // fails before its body starts.
    FVM = PoweredOnVM();
  }
  // The callback holds this, so it is valid only as long as the fixture. Its default answer
  // neither asks for a stop nor offers a pause, which leaves the server to its own pace.
  TProgressCallbackFnc Recorder() {
    return [this](const TProgressReport& R) {
      FReports.push_back({R.Operation, R.Phase, R.DonePerc});
      return TProgressAnswer{};
    };
  }
  // A VM the host runs.
  TVMInfo PoweredOnVM() {
    // Only the power state is requested, so the front entry of a VM's propSet is that state. The
    // loop below checks that propSet is not empty before it reads it.
    const TDataObject filter = AllVMsFilter(FServer, {"runtime.powerState"});
    TObjectContents vms;
    std::string error;
    if (!FServer.RetrieveProperties(filter, vms, error)) throw std::runtime_error(error);
    for (const TObjectContent& vm : vms)
      if (vm.obj && !vm.propSet.empty() && vm.propSet.front().val.Text() == "poweredOn") {
        TVMInfo info;
        // Only the id and the type are filled in; the other fields keep their defaults. Tests that
        // look at more of FVM rely on the server call to set it.
        info.Text = vm.obj->Value;
        info.Type_ = vm.obj->Type;
        return info;
      }
    // The function must return a VM, so it throws here: a gtest ASSERT can't be used in a function
    // that returns a value.
    throw std::runtime_error("no running VM");
  }
  TManagedObjectReference Datacenter() {
    TObjectContents dcs;
    std::string error;
    // Starts at the root folder and follows childEntity from folder to folder, collecting the
    // datacenters it meets. The first one found is used.
    const TDataObject filter = vim25::PropertyFilterSpec::CreateEx2(
        {vim25::PropertySpec::CreateEx3("Datacenter", false, {"name"})},
        {vim25::ObjectSpec::CreateEx3(*FServer.ServiceContent()->GetReference("rootFolder"), false,
                                      {vim25::TraversalSpec::CreateEx2("Folder", "childEntity")})});
    if (!FServer.RetrieveProperties(filter, dcs, error) || dcs.empty() || !dcs.front().obj)
      throw std::runtime_error("no datacenter: " + error);
    // Returned as a copy, since dcs and what it holds end with this function.
    return *dcs.front().obj;
  }

  // The order of the members matters: host and clock are built before the server that uses them
  // and destroyed after it.
  TTestHost FHost;
  TFakeClock FClock;
  TVMWServer FServer;
  TVMInfo FVM;
  std::vector<TReport> FReports;
  // Another name for the clock's own record, so clearing FSleeps clears that record. FClock has to
  // be declared earlier for this to bind.
  std::vector<std::uint32_t>& FSleeps = FClock.Sleeps;
};

}  // namespace

TEST_F(VMWServerTasks, SnapshotIsCreatedAndRemoved) {
  TManagedObjectReference snapshot;
  bool canRetry = false;
  std::string error;
  ASSERT_TRUE(FServer.CreateSnapshot(FVM, "QBrontavex_1", "backup", false, false, Recorder(), snapshot, canRetry, error))
      << error;
  EXPECT_TRUE(error.empty());
  // True after a snapshot nobody tried to stop. The stop test further down gets false from a call
  // that succeeds too.
  EXPECT_TRUE(canRetry);
  EXPECT_EQ(snapshot.Type, "VirtualMachineSnapshot");
  ASSERT_FALSE(FReports.empty());
  // Only the first and last reports are fixed here. How many running reports lie between them
  // depends on how soon the host's task ends.
  EXPECT_EQ(FReports.front(), (TReport{poCreateSnapshot, ppStarted, 0}));
  EXPECT_EQ(FReports.back(), (TReport{poCreateSnapshot, ppDone, 100}));

  // Without this, front and back could still show reports of the creation.
  FReports.clear();
  ASSERT_TRUE(FServer.RemoveSnapshotEx(snapshot.Value, snapshot.Type, false, true, Recorder(), error)) << error;
  EXPECT_EQ(FReports.back(), (TReport{poRemoveSnapshot, ppDone, 100}));
  // It is gone: removing it again fails with a text.
  EXPECT_FALSE(FServer.RemoveSnapshot(&snapshot, false, true, {}, error));
  EXPECT_FALSE(error.empty());

  // Gives RemoveAllSnapshots something to remove. An empty callback is accepted in both calls.
  ASSERT_TRUE(FServer.CreateSnapshot(FVM, "QBrontavex_2", "", false, false, {}, snapshot, canRetry, error)) << error;
  EXPECT_TRUE(FServer.RemoveAllSnapshots(FVM, true, {}, error)) << error;
}

TEST_F(VMWServerTasks, InputAndSessionAreCheckedFirst) {
  TVMInfo none;
  std::string error;
  TManagedObjectReference snapshot;
  // Starts as true, so the false expected below must have been written by the failed call.
  bool canRetry = true;
  EXPECT_FALSE(FServer.CreateSnapshot(none, "s", "", false, false, Recorder(), snapshot, canRetry, error));
  EXPECT_EQ(error, "VMInfo undefined");
  EXPECT_FALSE(canRetry);
  EXPECT_FALSE(FServer.CreateVirtualDisk("[LocalDS_0] d.vmdk", nullptr, "thin", "lsiLogic", 1024, Recorder(), error));
  EXPECT_EQ(error, "DataCenterRef not assigned");
  EXPECT_FALSE(FServer.RemoveSnapshotEx("", "VirtualMachineSnapshot", false, false, Recorder(), error));
  EXPECT_EQ(error, "Snapshot undefined");
  // The three calls above were refused for their arguments before a started report was sent, so
  // the callback heard nothing.
  EXPECT_TRUE(FReports.empty());

  ASSERT_TRUE(FServer.Disconnect(error)) << error;
  // Written by hand because a closed session can't look one up. A reference has to be given, or
  // the call would end at "DataCenterRef not assigned" again.
  const TManagedObjectReference dc{"Datacenter", "ha-datacenter"};
  EXPECT_FALSE(FServer.CreateVirtualDisk("[LocalDS_0] d.vmdk", &dc, "thin", "lsiLogic", 1024, Recorder(), error));
  EXPECT_EQ(error, "Not connected");
  // The session is checked after the started report, so the caller still gets a closing one. It is
  // ppDone with 0 percent, not ppError: the failure shows in the return value and the text.
  EXPECT_EQ(FReports, (std::vector<TReport>{{poCreateVirtualDisk, ppStarted, 0}, {poCreateVirtualDisk, ppDone, 0}}));
}

TEST_F(VMWServerTasks, PowerOffAndOn) {
  bool wasRunning = false;
  std::string error;
  ASSERT_TRUE(FServer.VMPowerOff(FVM, Recorder(), wasRunning, error)) << error;
  EXPECT_TRUE(wasRunning);
  // One wait of 6 s, after which the VM is found to be off. No running report is sent in that
  // case.
  EXPECT_EQ(FSleeps, std::vector<std::uint32_t>{6000});
  EXPECT_EQ(FReports, (std::vector<TReport>{{poShutdownVM, ppStarted, 0}, {poShutdownVM, ppDone, 100}}));

  FReports.clear();
  // The VM is off already: the call succeeds, says through wasRunning that it changed nothing, and
  // reports nothing.
  ASSERT_TRUE(FServer.VMPowerOff(FVM, Recorder(), wasRunning, error)) << error;
  EXPECT_FALSE(wasRunning);
  EXPECT_TRUE(FReports.empty());

  ASSERT_TRUE(FServer.VMPowerOn(FVM, Recorder(), error)) << error;
  EXPECT_EQ(FReports.back(), (TReport{poPowerOnVM, ppDone, 100}));
  // A failed task hands its text back.
  FReports.clear();
  // The VM is running since the call above, so the host refuses a second power-on, and the name of
  // its fault has to appear in the text.
  EXPECT_FALSE(FServer.VMPowerOn(FVM, Recorder(), error));
  EXPECT_NE(error.find("InvalidPowerState"), std::string::npos) << error;
  EXPECT_EQ(FReports.back().Phase, ppError);
}

// Clean-up runs whatever a stop says: inside a scope whose stop was taken a retrieval fails at
// once, but every task wait and the power-off watch still run to the host's end.
TEST_F(VMWServerTasks, TaskWaitsRunToTheirEndInsideAStoppedScope) {
  const TVMWServer::TStopScope stop(FServer, [] { return true; });
  TObjectContents objects;
  std::string error;
  // This failing retrieval is what takes the stop. It must come first, or the operations below
  // would run in a scope whose stop had not been taken yet.
  EXPECT_FALSE(FServer.RetrieveProperties(AllVMsFilter(FServer, {"name"}), objects, error));
  EXPECT_EQ(error, "Aborted");
  ASSERT_TRUE(FServer.StopTaken());

  TManagedObjectReference snapshot;
  bool canRetry = false, wasRunning = false;
  ASSERT_TRUE(FServer.CreateSnapshot(FVM, "QBrontavex_1", "", false, false, Recorder(), snapshot, canRetry, error))
      << error;
  EXPECT_TRUE(FServer.RemoveSnapshot(&snapshot, false, true, Recorder(), error)) << error;
  EXPECT_TRUE(FServer.VMPowerOff(FVM, Recorder(), wasRunning, error)) << error;
  EXPECT_TRUE(wasRunning);
  EXPECT_TRUE(FServer.VMPowerOn(FVM, Recorder(), error)) << error;
}

TEST_F(VMWServerTasks, ChangeTrackingIsSwitchedOnAndReadBack) {
  std::string error;
  ASSERT_FALSE(FVM.changeTrackingEnabled);
  // FVM is updated by the call itself. The fixture set only its id and type, so the flag and the
  // configuration text checked below come from here.
  ASSERT_TRUE(FServer.SetChangeTrackingEnabled(FVM, true, Recorder(), error)) << error;
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(FVM.changeTrackingEnabled);
  EXPECT_NE(FVM.XMLConfig.find("<changeTrackingEnabled>true</changeTrackingEnabled>"), std::string::npos);
  EXPECT_EQ(FReports.back(), (TReport{poChangeConfig, ppDone, 100}));
}

TEST_F(VMWServerTasks, FoldersAndDisksAreCreated) {
  const TManagedObjectReference dc = Datacenter();
  // Builds the datastore prefix of a path: a store named LocalDS_0 gives "[LocalDS_0]
  // restored/vm1".
  const std::string ds = "[" + FHost.Datastores().front().Name + "] ";
  std::string error;
  ASSERT_TRUE(FServer.MakeDirectory(ds + "restored/vm1", &dc, error)) << error;
  // The host answers FileAlreadyExists now: the folder is there, which is what was asked.
  EXPECT_TRUE(FServer.MakeDirectory(ds + "restored/vm1", &dc, error)) << error;
  EXPECT_TRUE(error.empty());
  // The disk is placed in the folder made above, so the order of these calls matters.
  ASSERT_TRUE(FServer.CreateVirtualDisk(ds + "restored/vm1/disk.vmdk", &dc, "thin", "lsiLogic", 1024, Recorder(), error))
      << error;
  EXPECT_EQ(FReports.back(), (TReport{poCreateVirtualDisk, ppDone, 100}));
}

TEST_F(VMWServerTasks, GuestIgnoringShutdownTimesOutAfterTheLastRead) {
  // Makes the simulated guest of this one VM ignore the shutdown request, so the watch uses up all
  // its reads.
  TestHostControl(FHost, "ignore-shutdown?vm=" + FVM.Text, true);
  bool wasRunning = false;
  std::string error;
  EXPECT_FALSE(FServer.VMPowerOff(FVM, Recorder(), wasRunning, error));
  EXPECT_EQ(error, "Virtual machine did not shut down");
  // Set although the call fails, so a caller can tell that the VM was on when it was asked to
  // stop.
  EXPECT_TRUE(wasRunning);
  // 40 waits of 6 s make a limit of 240 s.
  EXPECT_EQ(FSleeps, std::vector<std::uint32_t>(40, 6000));
  // One started report, 40 running ones and the closing error. Each wait adds 100 / 40 = 2.5
  // percent, so report 2 stands at 5 and report 40 at 100.
  ASSERT_EQ(FReports.size(), 42u);
  EXPECT_EQ(FReports[0], (TReport{poShutdownVM, ppStarted, 0}));
  EXPECT_EQ(FReports[1], (TReport{poShutdownVM, ppRunning, 2}));  // 2.5 rounds to even
  EXPECT_EQ(FReports[2], (TReport{poShutdownVM, ppRunning, 5}));
  EXPECT_EQ(FReports[3], (TReport{poShutdownVM, ppRunning, 8}));  // 7.5 rounds to even
  EXPECT_EQ(FReports[40], (TReport{poShutdownVM, ppRunning, 100}));
  EXPECT_EQ(FReports[41], (TReport{poShutdownVM, ppError, 100}));
}

TEST_F(VMWServerTasks, VMInfoListsOwnSnapshotsParentsFirst) {
  TVMInfo info;
  TVMBackupSnapshots own;
  std::string error;
  ASSERT_TRUE(FServer.GetVMInfo(FVM.Text, FVM.Type_, info, own, error)) << error;
  EXPECT_TRUE(own.empty());
  EXPECT_EQ(info.Text, FVM.Text);
  EXPECT_FALSE(info.VMName.empty());
  EXPECT_FALSE(info.DisksInfo.empty());
  // A current ESXi's VM supports them all, as the host's VMs do unless told; a host without
  // them reports none.
  for (const char* answer : {"", "false", "true"}) {
    SCOPED_TRACE(answer);
    // The empty answer stands for a host left as it is, which is expected to support everything.
    // The last round, "true", brings support back after "false" took it away.
    const bool esx = std::string(answer) != "false";
    if (*answer) TestHostControl(FHost, std::string("capabilities?esx=") + answer, true);
    ASSERT_TRUE(FServer.GetVMInfo(FVM.Text, FVM.Type_, info, own, error)) << error;
    for (const bool supported : {info.changeTrackingSupported, info.quiescedSnapshotsSupported,
                                 info.snapshotOperationsSupported, info.memorySnapshotsSupported,
                                 info.poweredOffSnapshotsSupported})
      EXPECT_EQ(supported, esx);
  }

  // Each new snapshot is a child of the one before.
  std::vector<TManagedObjectReference> made;
  // Two of the four count as own: the prefix matches in either case, while "manual" and the bare
  // "QBrontavex" are left out. The third hangs below "manual", so the search has to go on through
  // snapshots that are not listed.
  for (const char* name : {"QBrontavex_20260101000000", "manual", "qbrontavex_20260102000000", "QBrontavex"}) {
    TManagedObjectReference ref;
    bool canRetry = false;
    ASSERT_TRUE(FServer.CreateSnapshot(FVM, name, "", false, false, {}, ref, canRetry, error)) << error;
    made.push_back(ref);
  }
  ASSERT_TRUE(FServer.GetVMInfo(FVM.Text, FVM.Type_, info, own, error)) << error;
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].Name, "QBrontavex_20260101000000");
  // Ids are compared with those returned on creation, so a right name on a wrong snapshot would
  // fail.
  EXPECT_EQ(own[0].Text, made[0].Value);
  EXPECT_EQ(own[1].Name, "qbrontavex_20260102000000");
  EXPECT_EQ(own[1].Type_, "VirtualMachineSnapshot");

  TVMInfo basic;
  // The reference takes the type first and then the id, the reverse of the arguments of GetVMInfo.
  const TManagedObjectReference vm{FVM.Type_, FVM.Text};
  ASSERT_TRUE(FServer.GetVMInfoBasic(&vm, basic, error)) << error;
  EXPECT_EQ(basic.VMName, info.VMName);
  const TManagedObjectReference missing{"VirtualMachine", "vm-none"};
  EXPECT_FALSE(FServer.GetVMInfoBasic(&missing, basic, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(FServer.GetVMInfo("", "VirtualMachine", info, own, error));
  EXPECT_EQ(error, "VM undefined");
}

namespace {

// Keeps the message texts and drops type and source. Count compares whole lines, so a longer line
// that merely contains the text is not counted.
class TLines : public TAppLog {
 public:
  void LogMsg(TAppLogMsgType, const std::string&, const std::string& AMsg) override { Lines.push_back(AMsg); }
  int Count(const std::string& AText) const { return static_cast<int>(std::count(Lines.begin(), Lines.end(), AText)); }
  std::vector<std::string> Lines;
};

}  // namespace

TEST_F(VMWServerTasks, StopCancelsOnlyAbortableTasksAndWaitsForTheirEnd) {
  TLines log;
  FServer.AppLog = &log;
  // Holds tasks under way for three polls and lets them be cancelled, so the callback surely sees
  // a running report.
  TestHostControl(FHost, "holdtasks?polls=3&cancelable=true", true);
  const auto stopWhenRunning = [this](const TProgressReport& R) {
    FReports.push_back({R.Operation, R.Phase, R.DonePerc});
    // Asks for a stop only in running reports, so the started report lets the task begin.
    return TProgressAnswer{.Abort = R.Phase == ppRunning};
  };

  // A disk being created is given up.
  const TManagedObjectReference dc{"Datacenter", "ha-datacenter"};
  const std::string ds = "[" + FHost.Datastores().front().Name + "] ";
  std::string error;
  ASSERT_TRUE(FServer.MakeDirectory(ds + "stop", &dc, error)) << error;
  EXPECT_FALSE(FServer.CreateVirtualDisk(ds + "stop/disk.vmdk", &dc, "thin", "lsiLogic", 1024, stopWhenRunning, error));
  // This is the text of the ended task, so the call did not return at the moment of the stop but
  // waited for the outcome.
  EXPECT_EQ(error, "The task was canceled by a user.");
  EXPECT_EQ(log.Count("CreateVirtualDisk : Aborted"), 1);
  EXPECT_EQ(log.Count("CreateVirtualDisk : Fail : The task was canceled by a user."), 1);
  EXPECT_EQ(FReports.back().Phase, ppError);

  // A snapshot runs to its end: clean-up after Stop needs it.
  FReports.clear();
  TManagedObjectReference snapshot;
  // Starts as true. The snapshot succeeds, yet the stop asked for meanwhile turns it to false,
  // which tells the caller not to try again.
  bool canRetry = true;
  EXPECT_TRUE(FServer.CreateSnapshot(FVM, "QBrontavex_stop", "", false, false, stopWhenRunning, snapshot, canRetry, error))
      << error;
  EXPECT_FALSE(canRetry);
  EXPECT_EQ(log.Count("CreateSnapshot : Aborted"), 0);
  // The abort answers change nothing in this sequence. The running values are thirds of 100 cut to
  // whole numbers: 0, 33, 66.
  const std::vector<TReport> want = {{poCreateSnapshot, ppStarted, 0},
                                     {poCreateSnapshot, ppRunning, 0},
                                     {poCreateSnapshot, ppRunning, 33},
                                     {poCreateSnapshot, ppRunning, 66},
                                     {poCreateSnapshot, ppDone, 100}};
  EXPECT_EQ(FReports, want);
  // The server belongs to the fixture and outlives the local log, so it must let go of it here.
  FServer.AppLog = nullptr;
}

// A caller that paces polling (the main window) offers a pause with each answer: a task still
// under way waits 3 s there after each running report, and the pause counts towards the poll
// interval. Shutting down keeps its own pace.
TEST_F(VMWServerTasks, RunningTasksWaitInTheCallersPause) {
  TestHostControl(FHost, "holdtasks?polls=3&cancelable=false", true);
  std::vector<std::uint32_t> pauses;
  const TProgressCallbackFnc pacing = [&](const TProgressReport& R) {
    FReports.push_back({R.Operation, R.Phase, R.DonePerc});
    // The server calls this after the outer callback has returned, so it may use the test's
    // variables but not R.
    return TProgressAnswer{.Pause = [&](std::uint32_t ms) {
      pauses.push_back(ms);
      // Lets the pause take time on the fake clock. As 3000 ms is more than the 500 ms poll
      // interval, no sleep of the server's own is left to do.
      FClock.Now += ms;
      // False means that no stop came during the pause; the next test returns true.
      return false;
    }};
  };
  TManagedObjectReference snapshot;
  bool canRetry = false;
  std::string error;
  ASSERT_TRUE(FServer.CreateSnapshot(FVM, "QBrontavex_paced", "", false, false, pacing, snapshot, canRetry, error))
      << error;
  EXPECT_EQ(FReports, (std::vector<TReport>{{poCreateSnapshot, ppStarted, 0},
                                            {poCreateSnapshot, ppRunning, 0},
                                            {poCreateSnapshot, ppRunning, 33},
                                            {poCreateSnapshot, ppRunning, 66},
                                            {poCreateSnapshot, ppDone, 100}}));
  // One pause for each of the three running reports, none for the started or the done report.
  EXPECT_EQ(pauses, std::vector<std::uint32_t>(3, 3000));
  EXPECT_TRUE(FSleeps.empty());

  pauses.clear();
  bool wasRunning = false;
  ASSERT_TRUE(FServer.VMPowerOff(FVM, pacing, wasRunning, error)) << error;
  // The callback offers a pause here too, but the shutdown watch sleeps its own 6 s.
  EXPECT_EQ(FSleeps, std::vector<std::uint32_t>{6000});
  EXPECT_TRUE(pauses.empty());
}

// A Stop that ends the pause is acted on at once: an abortable task is cancelled before the
// next poll.
TEST_F(VMWServerTasks, AStopEndingThePauseCancelsBeforeTheNextPoll) {
  TLines log;
  FServer.AppLog = &log;
  TestHostControl(FHost, "holdtasks?polls=3&cancelable=true", true);
  const TProgressCallbackFnc stoppedInPause = [this](const TProgressReport& R) {
    FReports.push_back({R.Operation, R.Phase, R.DonePerc});
    // Abort stays unset, so the stop can reach the server only through the result of the pause.
    return TProgressAnswer{.Pause = [](std::uint32_t) { return true; }};
  };
  const TManagedObjectReference dc{"Datacenter", "ha-datacenter"};
  const std::string ds = "[" + FHost.Datastores().front().Name + "] ";
  std::string error;
  ASSERT_TRUE(FServer.MakeDirectory(ds + "paused", &dc, error)) << error;
  EXPECT_FALSE(FServer.CreateVirtualDisk(ds + "paused/disk.vmdk", &dc, "thin", "lsiLogic", 1024, stoppedInPause, error));
  EXPECT_EQ(error, "The task was canceled by a user.");
  EXPECT_EQ(log.Count("CreateVirtualDisk : Aborted"), 1);
  // Started, one running report and the error. A poll before the cancelling would have added a
  // running report at 33.
  ASSERT_EQ(FReports.size(), 3u);
  EXPECT_EQ(FReports[1], (TReport{poCreateVirtualDisk, ppRunning, 0}));
  EXPECT_EQ(FReports[2].Phase, ppError);
  FServer.AppLog = nullptr;
}

TEST_F(VMWServerTasks, PollsKeepTheirPaceWhateverTheCallbackTakes) {
  TestHostControl(FHost, "holdtasks?polls=3&cancelable=false", true);
  std::uint32_t& tick = FClock.Now;
  for (const std::uint32_t callbackTakes : {0u, 300u, 3000u}) {
    FSleeps.clear();
    // Moves the fake clock on as if the callback had been busy that long.
    const TProgressCallbackFnc slow = [&](const TProgressReport&) {
      tick += callbackTakes;
      return TProgressAnswer{};
    };
    TManagedObjectReference snapshot;
    bool canRetry = false;
    std::string error;
    ASSERT_TRUE(FServer.CreateSnapshot(FVM, "QBrontavex_pace", "", false, false, slow, snapshot, canRetry, error))
        << error;
    // Three polls after the first; the started report comes before the first poll.
    const std::vector<std::uint32_t> want(callbackTakes >= 500 ? 0 : 3, 500 - callbackTakes);
    EXPECT_EQ(FSleeps, want) << callbackTakes;
  }
}

TEST(VMWServerConsolidate, SentOnlyFromVersion5) {
  for (const char* version : {"4.1", "5.0"}) {
    TTestHost host;
    // The version is set before connecting, so the whole session runs against a host of that
    // version. Each round has a host and server of its own.
    TestHostControl(host, std::string("apiversion?v=") + version, true);
    TVMWServer server(nullptr);
    ConnectToTestHost(server, host);
    std::string error;
    TObjContentInfoList vms;
    ASSERT_TRUE(server.GetVirtualMachines(vms, error)) << error;
    ASSERT_FALSE(vms.empty());
    TManagedObjectReference snapshot;
    bool canRetry = false;
    ASSERT_TRUE(server.CreateSnapshot(*vms.front()->PVMI, "QBrontavex_1", "", false, false, {}, snapshot, canRetry, error))
        << error;
    ASSERT_TRUE(server.RemoveSnapshot(&snapshot, false, true, {}, error)) << error;
    // Looks at the request as it was sent, not at the host's result. The arguments of
    // RemoveSnapshot are the same in both rounds, so only the version can make the element appear
    // or not.
    const bool sent = TestHostControl(host, "lastrequest?op=RemoveSnapshot_Task", false).find("<consolidate>") != std::string::npos;
    EXPECT_EQ(sent, std::string(version) == "5.0") << version;
  }
}
