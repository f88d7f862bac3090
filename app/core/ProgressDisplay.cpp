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

bool KeepsTitle(TProgressOperation AOperation) {
  return AOperation == poBackup || AOperation == poConvert || AOperation == poRestore ||
         AOperation == poSynchronizeFolders;
}

std::string BytesOf(std::int64_t ADone, std::int64_t ATotal, int APercent) {
  return FormatByteSizeDec(ADone, 2) + " of " + FormatByteSizeDec(ATotal, 2) + " (" + std::to_string(APercent) + "%)";
}

int TotalPercent(std::int64_t ADone, std::int64_t ATotal) {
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

TProgressDisplay ResetProgressDisplay() {
  TProgressDisplay D;
  D.LabelProgressOperation = D.LabelProgressPerc = D.LabelProgressTotal = D.LabelProgressTotalPerc = "";
  D.OperationBarPosition = D.TotalBarPosition = 0;
  D.OperationBarState = D.TotalBarState = pbsNormal;
  return D;
}

TProgressDisplay MsgProgressChanged(const TProgressValues& V, TTitleProgress& ATitle) {
  TProgressDisplay D;
  TProgressOperation op = V.ProgressOperation;
  if (op == poResetProgress) {
    op = poNone;
    D = ResetProgressDisplay();
    ATitle.ReapplyTitleProgressTitle();
  }
  if (!V.ProgressLongVMTitle.empty()) D.LabelProgressTotal = V.ProgressLongVMTitle;
  // The VM's name goes into a format: its own "%" must not be taken for one.
  ATitle.SetTitleProgressFormat(V.ProgressShortVMTitle.empty()
                                    ? std::string("BrontavexG2: %d%%")
                                    : "BrontavexG2: " + DoubleChar(V.ProgressShortVMTitle, '%') + " %d%%");
  if (op == poNone) return D;

  switch (V.ProgressPhase) {
    case ppInit:
      D.LabelProgressOperation = "Initialization";
      D.LabelProgressPerc = "";
      D.OperationBarState = pbsNormal;
      D.OperationBarPosition = 0;
      ATitle.ReapplyTitleProgressTitle();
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
      D.OperationBarState = pbsError;
      break;
    default:
      D.LabelProgressPerc = V.ProgressTotalBytes < 1 ? std::to_string(V.ProgressPerc) + "%"
                                                     : BytesOf(V.ProgressDoneBytes, V.ProgressTotalBytes, V.ProgressPerc);
      break;
  }
  D.OperationBarPosition = std::clamp(V.ProgressPerc, 0, 100);

  if (V.ProgressGrandTotalBytes > 0) {
    const int total = TotalPercent(V.ProgressGrandDoneBytes, V.ProgressGrandTotalBytes);
    D.TotalBarPosition = total;
    D.LabelProgressTotalPerc = BytesOf(V.ProgressGrandDoneBytes, V.ProgressGrandTotalBytes, total);
    ATitle.SetTitleProgress(total);
  } else if (V.ProgressPhase == ppStarted || V.ProgressPhase == ppRunning) {
    std::string text = V.ProgressShortVMTitle;
    if (const char* word = ActivityWord(op)) {
      if (!text.empty()) text += ' ';
      text += word;
    } else {
      text.clear();
    }
    if (!text.empty()) ATitle.ShowTitleProgressText("BrontavexG2: " + text);
  } else if (!KeepsTitle(op)) {
    ATitle.ReapplyTitleProgressTitle();
  }
  return D;
}
