/*
 * Runs changes on a vSphere host, such as making disks, snapshots and configuration edits, and
 * blocks the caller until each has ended. A public method checks its arguments and wraps the
 * request in a step; RunTask starts it, and WaitForTaskFinish polls the task the host returned
 * until it succeeds or fails. Progress goes out through Report, whose abort answer is kept in a
 * flag that the polling loop and the retry decision both read. MakeDirectory needs no task, and
 * VMPowerOff watches the machine's power state instead of one. The requests need a logged-on
 * connection, and failures come back as false with a text in ErrorDesc.
 */
#include <cmath>

#include "foundation/TextUtils.h"
#include "foundation/TickCount.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"
#include "vsphere/data/DataXml.h"

// Start is called inside RunTask's try block and after its connection check, so building the
// request there turns its exceptions into ErrorDesc. The lambdas capture by reference, which holds
// because RunTask does not return before the step is over.
struct TVMWServer::TTaskStep {
  const char* LogName;
  TProgressOperation Operation;
  // Decides only whether CancelTask may be sent on the caller's abort. With false the abort is
  // still recorded and still clears CanRetry.
  bool CanAbort;
  std::function<TManagedObjectReference()> Start;
};

namespace {

// An abort once answered is kept. The answer goes back for its pause.
TProgressAnswer Report(const TProgressCallbackFnc& ACallBack, const void* ASender, TProgressOperation AOperation,
                       TProgressPhase APhase, std::int32_t APercent, bool& AAborted) {
  // Without a callback the default answer is returned and AAborted keeps its value.
  if (!ACallBack) return {};
  TProgressAnswer answer =
      ACallBack({.Sender = ASender, .Operation = AOperation, .Phase = APhase, .DonePerc = APercent});
  if (answer.Abort) AAborted = true;
  return answer;
}

// Asks for one property path of one object, so a well-formed answer holds a single object. Callers
// check that themselves.
TDataObject SingleObjectFilter(const std::string& AType, const std::string& APath, const TManagedObjectReference& ARef) {
  return vim25::PropertyFilterSpec::CreateEx2({vim25::PropertySpec::CreateEx3(AType, false, {APath})},
                                             {vim25::ObjectSpec::CreateEx3(ARef, false, {})});
}

// A failure whose text is the whole error description.
class EFixedText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// Adds the "_Task" suffix, so callers pass the bare name: "CreateSnapshot" is sent as
// "CreateSnapshot_Task". The answer must carry a task reference, because without one there is
// nothing to poll.
TManagedObjectReference TVMWServer::StartTask(const std::string& Operation, const TManagedObjectReference& AThis,
                                              TDataObject Request) {
  const std::string op = Operation + "_Task";
  TDataObject answer = CallPort(op, AThis, std::move(Request));
  const TManagedObjectReference* task = answer.GetReference("returnval");
  if (!task) throw EVimDataError(op + " returned no task");
  return *task;
}

// Returns true only when the task ended in success and, if a result was asked for, gave a managed
// object. Phase and Progress are written back so that RunTask can tell whether a final phase has
// already been reported.
bool TVMWServer::WaitForTaskFinish(const std::string& FncLogName, const TManagedObjectReference* TaskRef, bool CanAbort,
                                   const TProgressCallbackFnc& ProgressCallBack, TProgressOperation Operation,
                                   TProgressPhase& Phase, std::int32_t& Progress, bool& CanceledInCallBack,
                                   TManagedObjectReference* PResultManagedObjRef, std::string* AFailText) {
  // Cleared before anything can fail, so a failed wait does not leave an earlier reference behind.
  if (PResultManagedObjRef) *PResultManagedObjRef = {};
  if (!TaskRef) return false;
  // The host runs the task whatever the caller's stop says; only CancelTask may end it early.
  const TStopScope never(*this, {});
  const std::vector<TDataObject> filter = {SingleObjectFilter("Task", "info", *TaskRef)};
  bool result = false, readProblem = true, first = true;
  std::string state, text;
  std::uint32_t pollStart = 0;
  do {
    // Polls keep a pace of their own: the host is not asked in a busy loop.
    if (!first) {
      // The request, the callback and its pause all count towards the interval. With an interval
      // of 1000 ms and 300 ms spent, 700 ms are slept; with 1200 ms spent, the next poll starts at
      // once.
      const std::uint32_t spent = TickDiff(pollStart, TickCount());
      if (spent < TaskPollIntervalMs) Sleep(TaskPollIntervalMs - spent);
    }
    first = false;
    pollStart = TickCount();
    // Failure is assumed until a usable TaskInfo is found. If one of the shape checks below fails,
    // info stays null, the block that reads it is skipped and this preset state ends the loop.
    state = "error";
    readProblem = true;
    // An exception from here leaves the method without passing the error handling after the loop;
    // RunTask turns it into ErrorDesc.
    TObjectContents objects = RetrievePropertiesEx(filter);
    const TTaskInfo* info = nullptr;
    if (objects.size() != 1) {
      text = "Returned " + std::to_string(objects.size()) + " objects (wanted 1)";
    } else if (objects.front().propSet.size() != 1) {
      text = "Returned " + std::to_string(objects.front().propSet.size()) + " properties (wanted 1)";
    } else if (objects.front().propSet.front().Class != TDynamicPropertyClass::TaskInfo) {
      text = std::string("Returned class ") + objects.front().propSet.front().ClassName() +
             " (wanted DynamicPropertyTaskInfo)";
    } else if (!objects.front().propSet.front().TaskInfo) {
      text = "Returned property value (TaskInfo) not assigned";
    } else {
      // Points into objects, which lives for this pass of the loop only.
      info = &*objects.front().propSet.front().TaskInfo;
    }
    if (info) {
      // From here on an "error" state is the task's own outcome, so the CancelTask after the loop
      // is not sent for it.
      readProblem = false;
      state = info->Info.GetText("state");
      Progress = static_cast<std::int32_t>(info->Info.GetInt("progress", 0));
      // A queued task is reported as running at 0 percent, whatever progress the host sent. A
      // state not listed here leaves Phase as it was, and polling goes on.
      if (state == "queued") {
        Phase = ppRunning;
        Progress = 0;
      } else if (state == "running") {
        Phase = ppRunning;
      } else if (state == "success") {
        Phase = ppDone;
        Progress = 100;
      } else if (state == "error") {
        Phase = ppError;
      }
      // Reported before the outcome is handled, so the callback also sees the final phase, and an
      // abort it answers now can be acted on in this same pass.
      const TProgressAnswer answer = Report(ProgressCallBack, this, Operation, Phase, Progress, CanceledInCallBack);
      // A task still under way is polled again after the caller's pause, when it offers one; a
      // Stop that ends the pause is acted on before the next poll.
      if (Phase == ppRunning && answer.Pause && answer.Pause(TaskPollPauseMs)) CanceledInCallBack = true;
      if (state == "error") {
        const TDataObject* error = info->Info.GetObject("error");
        text = error ? error->GetText("localizedMessage") : "Unknown error - TaskInfo.error not assigned";
        // A failure is never reported without a text: the fault's type stands in for a message.
        if (text.empty() && error && error->GetObject("fault")) text = error->GetObject("fault")->TypeName();
      } else if (state == "success") {
        // Only a caller that wants a result is strict about the class. A wrong class turns the
        // outcome into an error although the task itself succeeded; readProblem is already false,
        // so no cancel follows.
        if (PResultManagedObjRef && info->Class != TTaskInfoClass::TaskInfoManagedObject) {
          state = "error";
          text = std::string("Returned TaskInfo class ") + TaskInfoClassName(info->Class) + " (wanted TaskInfoManagedObject)";
        } else {
          if (PResultManagedObjRef) *PResultManagedObjRef = info->ResultObject;
          result = true;
          LogMsg(almtTrace, FncLogName + " : OK");
        }
      } else if (CanAbort && CanceledInCallBack && info->Info.GetBool("cancelable") && !info->Info.GetBool("cancelled")) {
        // Reached only while the task is unfinished, cancelable and not yet marked cancelled.
        // CancelTask is a request: the loop keeps polling until the host reports a final state,
        // which may still be success.
        LogMsg(almtError, FncLogName + " : Aborted");
        CallPort("CancelTask", *TaskRef);
      }
    }
  } while (state != "success" && state != "error");
  if (state == "error") {
    LogMsg(almtError, FncLogName + " : Fail : " + text);
    if (AFailText) *AFailText = text;
    // The answer could not be read, so the task may still be running with nobody watching it. It
    // is cancelled even if the step has CanAbort false.
    if (readProblem) {
      LogMsg(almtError, FncLogName + " : Canceled due error");
      CallPort("CancelTask", *TaskRef);
    }
  }
  return result;
}

// Frames a step with its first and closing progress reports and turns exceptions into ErrorDesc.
// CanRetry ends up true when the step was allowed to start and the callback did not abort; without
// a connection it keeps the caller's value.
bool TVMWServer::RunTask(const TTaskStep& AStep, const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc,
                         TManagedObjectReference* PResult, bool* CanRetry) {
  TProgressPhase phase = ppStarted;
  std::int32_t percent = 0;
  bool aborted = false, result = false;
  Report(ProgressCallBack, this, AStep.Operation, ppStarted, 0, aborted);
  try {
    if (ConnectState < cnsLoggedOn || !FServiceContent) {
      ErrorDesc = "Not connected";
    } else {
      // Set before Start, so a request that fails to start can also be tried again.
      if (CanRetry) *CanRetry = true;
      const TManagedObjectReference task = AStep.Start();
      std::string failText;
      result = WaitForTaskFinish(AStep.LogName, &task, AStep.CanAbort, ProgressCallBack, AStep.Operation, phase,
                                 percent, aborted, PResult, &failText);
      if (!result) ErrorDesc = failText;
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    result = false;
  }
  // An abort rules out a retry whatever the outcome was.
  if (CanRetry && aborted) *CanRetry = false;
  // Closes the sequence when the wait saw no final state: not connected, a failed start or an
  // unreadable answer. ppDone then means only that the step is over; success is told by the return
  // value.
  if (phase != ppDone && phase != ppError) Report(ProgressCallBack, this, AStep.Operation, ppDone, percent, aborted);
  return result;
}

// A plain call that is finished when it returns, so there is no progress and no task to wait for.
bool TVMWServer::MakeDirectory(const std::string& DirFullName, const TManagedObjectReference* DataCenterRef,
                               std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!DataCenterRef) {
    ErrorDesc = "DataCenterRef not assigned";
    return false;
  }
  if (ConnectState < cnsLoggedOn || !FServiceConnection) {
    ErrorDesc = "Not connected";
    return false;
  }
  try {
    TDataObject request;
    request.SetText("name", DirFullName);
    request.Set("datacenter", *DataCenterRef);
    request.SetBool("createParentDirectories", true);
    CallPort("MakeDirectory", ContentRef("fileManager"), std::move(request));
    return true;
  } catch (const EHttpException& e) {
    // A directory that already exists counts as success, which lets callers repeat the call. The
    // fault is found by its name in the detail text, compared in upper case so that its spelling
    // does not matter.
    if (UpperCaseAscii(e.FaultDetail).find("FILEALREADYEXISTSFAULT") != std::string::npos) return true;
    ErrorDesc = ExceptionText(e);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
  }
  return false;
}

bool TVMWServer::CreateVirtualDisk(const std::string& DiskFullName, const TManagedObjectReference* DataCenterRef,
                                   const std::string& DiskType, const std::string& AdapterType, std::int64_t CapacityKB,
                                   const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!DataCenterRef) {
    ErrorDesc = "DataCenterRef not assigned";
    return false;
  }
  // The only step here that passes CanAbort as true, so an abort from the callback can cancel it
  // on the host.
  return RunTask({"CreateVirtualDisk", poCreateVirtualDisk, true,
                  [&] {
                    TDataObject spec("FileBackedVirtualDiskSpec");
                    spec.SetText("diskType", DiskType);
                    spec.SetText("adapterType", AdapterType);
                    // Sent unchanged in kilobytes: a disk of 10 GB needs 10 * 1024 * 1024 =
                    // 10485760.
                    spec.SetInt("capacityKb", CapacityKB);
                    TDataObject request;
                    request.SetText("name", DiskFullName);
                    request.Set("datacenter", *DataCenterRef);
                    request.Set("spec", std::move(spec));
                    return StartTask("CreateVirtualDisk", ContentRef("virtualDiskManager"), std::move(request));
                  }},
                 ProgressCallBack, ErrorDesc);
}

// The outputs are reset before the checks, so an early return leaves an empty reference and
// CanRetry false. An abort from the callback does not stop the snapshot; it only clears CanRetry.
bool TVMWServer::CreateSnapshot(const TVMInfo& VMInfo, const std::string& SnapshotName, const std::string& SnapshotDesc,
                                bool StoreMemory, bool Quiesce, const TProgressCallbackFnc& ProgressCallBack,
                                TManagedObjectReference& ResultSnapshotRef, bool& CanRetry, std::string& ErrorDesc) {
  ErrorDesc.clear();
  ResultSnapshotRef = {};
  CanRetry = false;
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    ErrorDesc = "VMInfo undefined";
    return false;
  }
  return RunTask({"CreateSnapshot", poCreateSnapshot, false,
                  [&] {
                    TDataObject request;
                    request.SetText("name", SnapshotName);
                    request.SetText("description", SnapshotDesc);
                    request.SetBool("memory", StoreMemory);
                    request.SetBool("quiesce", Quiesce);
                    // A reference takes its type first and its value second, the reverse of the
                    // order in which VMInfo's fields are checked above.
                    return StartTask("CreateSnapshot", {VMInfo.Type_, VMInfo.Text}, std::move(request));
                  }},
                 ProgressCallBack, ErrorDesc, &ResultSnapshotRef, &CanRetry);
}

bool TVMWServer::RemoveSnapshot(const TManagedObjectReference* SnapshotRef, bool RemoveChildren, bool Consolidate,
                                const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!SnapshotRef) {
    ErrorDesc = "SnapshotRef not assigned";
    return false;
  }
  return RunTask({"RemoveSnapshot", poRemoveSnapshot, false,
                  [&] {
                    TDataObject request;
                    request.SetBool("removeChildren", RemoveChildren);
                    // Servers below API version 5 get a request without this field, and
                    // Consolidate then has no effect.
                    if (APIVer5up()) request.SetBool("consolidate", Consolidate);
                    return StartTask("RemoveSnapshot", *SnapshotRef, std::move(request));
                  }},
                 ProgressCallBack, ErrorDesc);
}

bool TVMWServer::RemoveSnapshotEx(const std::string& ASnapshotRefText, const std::string& ASnapshotRefType,
                                  bool RemoveChildren, bool Consolidate, const TProgressCallbackFnc& ProgressCallBack,
                                  std::string& ErrorDesc) {
  if (ASnapshotRefText.empty() || ASnapshotRefType.empty()) {
    ErrorDesc = "Snapshot undefined";
    return false;
  }
  // RunTask checks this too, but only after it has reported ppStarted. Checked here, a missing
  // connection fails without any callback.
  if (ConnectState < cnsLoggedOn || !FServiceContent) {
    ErrorDesc = "Not connected";
    return false;
  }
  // The parameters come as text then type, while the reference wants the type first.
  const TManagedObjectReference ref{ASnapshotRefType, ASnapshotRefText};
  return RemoveSnapshot(&ref, RemoveChildren, Consolidate, ProgressCallBack, ErrorDesc);
}

bool TVMWServer::RemoveAllSnapshots(const TVMInfo& VMInfo, bool Consolidate,
                                    const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    ErrorDesc = "VMInfo undefined";
    return false;
  }
  // Shares poRemoveSnapshot with RemoveSnapshot, so a callback cannot tell the two apart by the
  // operation.
  return RunTask({"RemoveAllSnapshots", poRemoveSnapshot, false,
                  [&] {
                    TDataObject request;
                    if (APIVer5up()) request.SetBool("consolidate", Consolidate);
                    return StartTask("RemoveAllSnapshots", {VMInfo.Type_, VMInfo.Text}, std::move(request));
                  }},
                 ProgressCallBack, ErrorDesc);
}

bool TVMWServer::VMPowerOn(const TVMInfo& VMInfo, const TProgressCallbackFnc& ProgressCallBack,
                           std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    ErrorDesc = "VMInfo undefined";
    return false;
  }
  return RunTask({"PowerOnVM", poPowerOnVM, false,
                  [&] { return StartTask("PowerOnVM", {VMInfo.Type_, VMInfo.Text}, TDataObject()); }},
                 ProgressCallBack, ErrorDesc);
}

// Works in two stages: a reconfigure task makes the change, then the configuration is read back to
// refresh VMInfo. Only the first stage decides the result.
bool TVMWServer::SetChangeTrackingEnabled(TVMInfo& VMInfo, bool AEnabled, const TProgressCallbackFnc& ProgressCallBack,
                                          std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    ErrorDesc = "VMInfo undefined";
    return false;
  }
  const TManagedObjectReference vm{VMInfo.Type_, VMInfo.Text};
  const bool result = RunTask({"SetChangeTrackingEnabled", poChangeConfig, false,
                               [&] {
                                 TDataObject spec("VirtualMachineConfigSpec");
                                 // The spec carries this one setting; what a reconfigure spec
                                 // leaves unset stays as it is on the machine.
                                 spec.SetBool("changeTrackingEnabled", AEnabled);
                                 TDataObject request;
                                 request.Set("spec", std::move(spec));
                                 return StartTask("ReconfigVM", vm, std::move(request));
                               }},
                              ProgressCallBack, ErrorDesc);
  if (!result) return false;
  TObjectContents objects;
  if (!RetrieveProperties(SingleObjectFilter("VirtualMachine", "config", vm), objects, ErrorDesc)) {
    // The change itself is made, so the method still returns true. VMInfo then keeps its old
    // values and ErrorDesc holds a text, so callers must judge by the return value.
    ErrorDesc = "Retrieve properties fail : " + ErrorDesc;
    return true;
  }
  for (const TObjectContent& o : objects)
    for (const TDynamicProperty& p : o.propSet)
      if (p.Class == TDynamicPropertyClass::VirtualMachineConfigInfo && p.name == "config" && p.Object()) {
        // Takes the value the server reports, not AEnabled.
        VMInfo.changeTrackingEnabled = p.Object()->GetBool("changeTrackingEnabled");
        VMInfo.XMLConfig = RemotableToXML(*p.Object());
        break;
      }
  return true;
}

// Asks the guest system to shut down and polls the power state until it is off. A machine already
// off or suspended gives true at once, with WasRunning false and no progress reports.
bool TVMWServer::VMPowerOff(const TVMInfo& VMInfo, const TProgressCallbackFnc& ProgressCallBack, bool& WasRunning,
                            std::string& ErrorDesc) {
  WasRunning = false;
  ErrorDesc.clear();
  bool aborted = false;  // handed to the callback; shutting down cannot be aborted
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    ErrorDesc = "VMInfo undefined";
    return false;
  }
  if (ConnectState < cnsLoggedOn || !FServiceContent) {
    ErrorDesc = "Not connected";
    return false;
  }
  const TManagedObjectReference vm{VMInfo.Type_, VMInfo.Text};
  const std::vector<TDataObject> filter = {SingleObjectFilter("VirtualMachine", "summary", vm)};
  // A guest told to shut down is watched until it is off, whatever the caller's stop says.
  const TStopScope never(*this, {});
  bool running = false, result = false;
  try {
    // Makes up to 41 reads with 40 sleeps between them. The read at i = 0 also sends the shutdown,
    // and the last one is not followed by a sleep.
    for (int i = 0; i <= 40; ++i) {
      TObjectContents objects = RetrievePropertiesEx(filter);
      if (objects.empty()) throw EFixedText("Required virtual machine not found");
      if (objects.size() > 1) throw EFixedText("Found more than one virtual machine");
      // Stays empty when the summary or its runtime part is missing, and then ends as an unknown
      // power state below.
      std::string powerState;
      for (const TDynamicProperty& p : objects.front().propSet)
        if (p.Class == TDynamicPropertyClass::VirtualMachineSummary && SameTextAscii(p.name, "summary")) {
          const TDataObject* runtime = p.Object() ? p.Object()->GetObject("runtime") : nullptr;
          if (runtime) powerState = runtime->GetText("powerState");
          break;
        }
      if (powerState == "poweredOff" || powerState == "suspended") {
        result = true;
        break;
      }
      if (powerState != "poweredOn") throw EFixedText("Unknown power state of virtual machine");
      if (i == 0) {
        // Set before the call, so it stays true when the shutdown request itself fails. running is
        // set only after it, so such a failure sends no closing report.
        WasRunning = true;
        CallPort("ShutdownGuest", vm);
        Report(ProgressCallBack, this, poShutdownVM, ppStarted, 0, aborted);
        running = true;
      } else {
        // Progress is the share of polls used, not of the shutdown: i = 20 gives 50. Halves go to
        // the even number in the default rounding mode, so i = 1 (2.5) gives 2 and i = 3 (7.5)
        // gives 8.
        Report(ProgressCallBack, this, poShutdownVM, ppRunning,
               static_cast<std::int32_t>(std::nearbyint(i * 100.0 / 40.0)), aborted);
      }
      if (i < 40) Sleep(PowerOffPollMs);
    }
    if (!result) ErrorDesc = "Virtual machine did not shut down";
  } catch (const EFixedText& e) {
    ErrorDesc = e.what();
    result = false;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    result = false;
  }
  if (running) Report(ProgressCallBack, this, poShutdownVM, result ? ppDone : ppError, 100, aborted);
  return result;
}
