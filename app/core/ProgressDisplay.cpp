/*
 * Turns progress values into sparse display changes, in which an unset field means the widget
 * keeps what it shows. One event is mapped in stages: a reset or VM title first, then the label
 * and bar for its phase, then the job totals, and last the window title. Later displays can be
 * merged over earlier ones, and the title part is applied separately to a title object. The event
 * mapping keeps no state between calls, so whatever an event leaves unset comes from the displays
 * before it.
 */
#include "app/core/ProgressDisplay.h"

#include <algorithm>
#include <cmath>

#include "foundation/ByteSize.h"
#include "foundation/TextEscape.h"

namespace {

struct TOperationTexts {
  const char* Started;
  const char* Done;
  const char* Failed;
};

// A null result tells ProgressOperationText to build its text around the description instead. The
// tables are static, so the returned pointer stays valid after the call.
const TOperationTexts* FixedTexts(TProgressOperation AOperation) {
  static const TOperationTexts wait{"Some Task", "Done", "Some Task Failed"};
  static const TOperationTexts create{"Creating virtual machine snapshot", "Virtual machine snapshot created",
                                      "Creating virtual machine snapshot failed"};
  static const TOperationTexts remove{"Removing virtual machine snapshot", "Virtual machine snapshot removed",
                                      "Removing virtual machine snapshot failed"};
  static const TOperationTexts config{"Changing virtual machine configuration", "Virtual machine configuration changed",
                                      "Changing virtual machine configuration failed"};
  static const TOperationTexts vm{"Creating virtual machine", "Virtual machine created", "Creating virtual machine failed"};
  static const TOperationTexts shutdown{"Virtual machine shutting down", "Virtual machine is turned off",
                                        "Virtual machine shut down failed"};
  static const TOperationTexts powerOn{"Virtual machine powering on", "Virtual machine is powered on",
                                       "Virtual machine power on failed"};
  static const TOperationTexts disk{"Creating virtual disk", "Virtual disk created", "Creating virtual disk failed"};
  static const TOperationTexts unknown{"Unknown Operation", "Unknown Operation Done", "Unknown Operation Failed"};
  switch (AOperation) {
    case poWaitForTask: return &wait;
    case poCreateSnapshot: return &create;
    case poRemoveSnapshot: return &remove;
    case poChangeConfig: return &config;
    case poCreateVM: return &vm;
    case poShutdownVM: return &shutdown;
    case poPowerOnVM: return &powerOn;
    case poCreateVirtualDisk: return &disk;
    case poBackup:
    case poConvert:
    case poRestore:
    case poSynchronizeFolders: return nullptr;
    default: return &unknown;
  }
}

// The word the title shows while a polled operation runs without job totals.
const char* ActivityWord(TProgressOperation AOperation) {
  switch (AOperation) {
    case poCreateSnapshot: return "Snapshoting...";
    case poRemoveSnapshot: return "Cleaning...";
    case poChangeConfig: return "Configuring...";
    case poCreateVM: return "Creating VM...";
    case poShutdownVM: return "Shutting down...";
    case poPowerOnVM: return "Powering on...";
    case poCreateVirtualDisk: return "Creating disk...";
    default: return nullptr;
  }
}

// Operations the host carries out as a task the program polls.
bool IsHostTask(TProgressOperation AOperation) {
  // The waiting task has no activity word, so it is named here explicitly. An operation given a
  // word in ActivityWord becomes a host task by that alone, and then shows a busy bar at 0%.
  return AOperation == poWaitForTask || ActivityWord(AOperation) != nullptr;
}

// Without job totals, these operations leave the title as it is when they finish or fail, where
// others have it reapplied.
bool KeepsTitle(TProgressOperation AOperation) {
  return AOperation == poBackup || AOperation == poConvert || AOperation == poRestore ||
         AOperation == poSynchronizeFolders;
}

// The percentage is passed in rather than worked out from the bytes, so the label can carry the
// same figure as the bar.
std::string BytesOf(std::int64_t ADone, std::int64_t ATotal, int APercent) {
  return FormatByteSizeDec(ADone, 2) + " of " + FormatByteSizeDec(ATotal, 2) + " (" + std::to_string(APercent) + "%)";
}

int TotalPercent(std::int64_t ADone, std::int64_t ATotal) {
  // After these two checks 0 < ADone < ATotal holds, so the division never meets a zero total. A
  // total of 0 with 0 done gives 100. Rounding goes to the nearest number: 1 of 3 gives 33, and
  // 997 of 1000 gives 100 although work remains.
  if (ADone >= ATotal) return 100;
  if (ADone <= 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(ADone) / static_cast<double>(ATotal) * 100.0));
}

}  // namespace

std::string ProgressOperationText(TProgressOperation AOperation, TProgressPhase APhase, const std::string& ADesc) {
  if (const TOperationTexts* t = FixedTexts(AOperation))
    return APhase == ppDone ? t->Done : APhase == ppError ? t->Failed : t->Started;
  const std::string quoted = "\"" + ADesc + "\"";
  if (AOperation == poSynchronizeFolders)
    return APhase == ppDone ? quoted + " copied" : APhase == ppError ? "Copy " + quoted + " failed" : "Copying " + quoted;
  return APhase == ppDone ? quoted + " saved" : APhase == ppError ? "Saving " + quoted + " failed" : "Saving " + quoted;
}

void TProgressDisplay::Merge(const TProgressDisplay& ALater) {
  // The test is for presence, not content: a label holding "" or a position of 0 is present and
  // overwrites the earlier value, while an unset field leaves it alone.
  const auto take = [](auto& AMine, const auto& ATheirs) {
    if (ATheirs) AMine = ATheirs;
  };
  take(LabelProgressOperation, ALater.LabelProgressOperation);
  take(LabelProgressPerc, ALater.LabelProgressPerc);
  take(LabelProgressTotal, ALater.LabelProgressTotal);
  take(LabelProgressTotalPerc, ALater.LabelProgressTotalPerc);
  take(OperationBarPosition, ALater.OperationBarPosition);
  take(OperationBarState, ALater.OperationBarState);
  take(OperationBarBusy, ALater.OperationBarBusy);
  take(TotalBarPosition, ALater.TotalBarPosition);
  take(TotalBarState, ALater.TotalBarState);
  take(TitleFormat, ALater.TitleFormat);
  // Each change replaces the whole title, so only the last one counts.
  if (ALater.TitleChange != ttcNone) {
    TitleChange = ALater.TitleChange;
    TitleText = ALater.TitleText;
  }
}

TProgressDisplay ResetProgressDisplay() {
  TProgressDisplay D;
  // Empty strings, not unset fields: an unset label would let the old text survive a merge.
  D.LabelProgressOperation = D.LabelProgressPerc = D.LabelProgressTotal = D.LabelProgressTotalPerc = "";
  D.OperationBarPosition = D.TotalBarPosition = 0;
  D.OperationBarState = D.TotalBarState = pbsNormal;
  D.OperationBarBusy = false;
  return D;
}

TProgressDisplay RunStartDisplay() {
  // The bars and percent labels stay unset, so this display does not clear them;
  // ResetProgressDisplay does that.
  TProgressDisplay D;
  D.LabelProgressOperation = "Initialization";
  D.LabelProgressTotal = "Total";
  return D;
}

TProgressDisplay RunEndDisplay() {
  TProgressDisplay D;
  D.LabelProgressOperation = "Done";
  D.LabelProgressPerc = "";
  D.OperationBarPosition = 0;
  D.OperationBarState = pbsNormal;
  // A run stopped during a host task leaves no busy bar behind.
  D.OperationBarBusy = false;
  return D;
}

void ApplyTitleChange(const TProgressDisplay& ADisplay, TTitleProgress& ATitle) {
  // The format goes in before either title call, and at most one of those calls follows.
  if (ADisplay.TitleFormat) ATitle.SetTitleProgressFormat(*ADisplay.TitleFormat);
  if (ADisplay.TitleChange == ttcReapply) ATitle.ReapplyTitleProgressTitle();
  if (ADisplay.TitleChange == ttcShowText) ATitle.ShowTitleProgressText(ADisplay.TitleText);
}

TProgressDisplay MsgProgressChanged(const TProgressValues& V, TTitleProgress& ATitle) {
  const TProgressDisplay D = ProgressEventDisplay(V);
  ApplyTitleChange(D, ATitle);
  return D;
}

TProgressDisplay ProgressEventDisplay(const TProgressValues& V) {
  TProgressDisplay D;
  TProgressOperation op = V.ProgressOperation;
  if (op == poResetProgress) {
    // A reset continues as an event without an operation. It can still add the VM's titles below,
    // then leaves at the poNone check with the cleared labels and bars intact.
    op = poNone;
    D = ResetProgressDisplay();
    D.TitleChange = ttcReapply;
  }
  if (!V.ProgressLongVMTitle.empty()) D.LabelProgressTotal = V.ProgressLongVMTitle;
  // The VM's name goes into a format: its own "%" must not be taken for one.
  const std::string format = V.ProgressShortVMTitle.empty()
                                 ? std::string("BrontavexG2: %d%%")
                                 : "BrontavexG2: " + DoubleChar(V.ProgressShortVMTitle, '%') + " %d%%";
  // For a VM named "a%b" the format is "BrontavexG2: a%%b %d%%", which at 40 percent reads
  // "BrontavexG2: a%b 40%". It is set before the poNone check, so an event that only brings titles
  // updates it too.
  D.TitleFormat = format;
  if (op == poNone) return D;

  switch (V.ProgressPhase) {
    case ppInit:
      D.LabelProgressOperation = "Initialization";
      D.LabelProgressPerc = "";
      D.OperationBarState = pbsNormal;
      D.OperationBarPosition = 0;
      D.OperationBarBusy = false;
      D.TitleChange = ttcReapply;
      // Returning here keeps the reported figures out of the display: the total bar and its label
      // are not touched during initialization.
      return D;
    case ppStarted:
      D.LabelProgressOperation = ProgressOperationText(op, ppStarted, V.ProgressDesc);
      D.OperationBarState = pbsNormal;
      break;
    case ppDone:
      D.LabelProgressOperation = ProgressOperationText(op, ppDone, V.ProgressDesc);
      D.LabelProgressPerc = "";
      D.OperationBarPosition = 0;
      break;
    case ppError:
      D.LabelProgressOperation = ProgressOperationText(op, ppError, V.ProgressDesc);
      // The error look outlasts this event, because running and done events leave the state unset.
      // A started or init event, or a reset, puts it back to normal.
      D.OperationBarState = pbsError;
      break;
    default:
      // Running reports leave the operation label unset, so the text from the started event stays
      // visible. With no byte total the label is just the percentage, such as "40%".
      D.LabelProgressPerc = V.ProgressTotalBytes < 1 ? std::to_string(V.ProgressPerc) + "%"
                                                     : BytesOf(V.ProgressDoneBytes, V.ProgressTotalBytes, V.ProgressPerc);
      break;
  }
  D.OperationBarPosition = std::clamp(V.ProgressPerc, 0, 100);
  // A host task that has not measured anything yet is working, not empty.
  const bool working = V.ProgressPhase == ppStarted || V.ProgressPhase == ppRunning;
  // Set on every event that gets this far, so the busy look ends by itself: a snapshot at 0% is
  // busy, and at 1%, done or failed it is not.
  D.OperationBarBusy = working && IsHostTask(op) && V.ProgressPerc <= 0;

  if (V.ProgressGrandTotalBytes > 0) {
    // The job percentage is computed once from the bytes and used for the bar, the label and the
    // title, so the three agree.
    const int total = TotalPercent(V.ProgressGrandDoneBytes, V.ProgressGrandTotalBytes);
    D.TotalBarPosition = total;
    D.LabelProgressTotalPerc = BytesOf(V.ProgressGrandDoneBytes, V.ProgressGrandTotalBytes, total);
    D.TitleChange = ttcShowText;
    D.TitleText = FillTitleFormat(format, total);
  } else if (working) {
    // VM "vm1" being created gives "BrontavexG2: vm1 Creating VM...", and without a VM name just
    // the word follows the prefix. An operation with no word clears the text, so the name alone is
    // never shown and the title stays unchanged.
    std::string text = V.ProgressShortVMTitle;
    if (const char* word = ActivityWord(op)) {
      if (!text.empty()) text += ' ';
      text += word;
    } else {
      text.clear();
    }
    if (!text.empty()) {
      D.TitleChange = ttcShowText;
      D.TitleText = "BrontavexG2: " + text;
    }
  } else if (!KeepsTitle(op)) {
    // Reached when an operation without job totals is done or has failed: its activity word no
    // longer applies, so the title is reapplied.
    D.TitleChange = ttcReapply;
  }
  return D;
}
