/*
 * Moves the slow work on disk chains off the GUI thread and brings the questions it raises back
 * there. Each worker fills its result fields first and stores FDone afterwards, so whoever has
 * seen Done() can read them without a lock. Progress text is posted without waiting, while a
 * question holds the worker until it is answered. The GUI thread must therefore keep processing
 * events until the worker is done: joining while a question is pending would block both threads.
 */
#include "wizards/RestoreDiskThreads.h"

#include <QDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <exception>

#include "controls/UiPrompts.h"
#include "wizards/PasswordDlg.h"
#include "wizards/WidgetKit.h"

TGuiChainPrompts::TGuiChainPrompts(QObject& AContext, TUiPrompts& APrompts,
                                   std::function<void(const std::string&)> AShowOpening)
    : FContext(AContext), FPrompts(APrompts), FShowOpening(std::move(AShowOpening)) {}

template <class F>
void TGuiChainPrompts::OnGui(F&& Body) {
  // A blocking queued call to the calling thread itself would deadlock, so on the GUI thread the
  // body runs directly.
  if (QThread::currentThread() == FContext.thread()) {
    Body();
    return;
  }
  // The GUI thread waits for the worker in an event loop, so this call is served.
  QMetaObject::invokeMethod(
      &FContext,
      [&] {
        // An exception must not pass through Qt's event delivery. It is dropped, and the answer
        // the caller preset, such as false, stands.
        try {
          Body();
        } catch (...) {
        }
      },
      Qt::BlockingQueuedConnection);
}

void TGuiChainPrompts::ShowOpening(const std::string& AText) {
  if (!FShowOpening) return;
  // The function and the text are copied into the queued call, because this method returns before
  // the GUI thread runs it.
  auto show = FShowOpening;
  QMetaObject::invokeMethod(&FContext, [show, AText] { show(AText); }, Qt::QueuedConnection);
}

bool TGuiChainPrompts::AskPassword(const std::string& ACaption, const std::string& AText, std::string& APassword) {
  bool ok = false;
  OnGui([&] {
    std::string typed;
    if (ShowPasswordDlg(FPrompts, ACaption, AText, typed)) {
      APassword = typed;
      ok = true;
    }
  });
  return ok;
}

bool TGuiChainPrompts::AskLocate(const std::string& AQuestion) {
  bool yes = false;
  OnGui([&] { yes = FPrompts.ShowMessage(TPromptKind::YesNo, {}, Q(AQuestion)) == TPromptAnswer::Yes; });
  return yes;
}

bool TGuiChainPrompts::ChooseFile(const std::string& ACurrentPath, const std::string& AName, std::string& AChosen) {
  OnGui([&] {
    TFileDialogRequest r;
    r.InitialDir = QFileInfo(Q(ACurrentPath)).absolutePath();
    r.FileName = Q(ACurrentPath);
    // The name must match exactly: a filter of one literal name.
    r.Filters = {QStringLiteral("Required file (%1)").arg(Q(AName))};
    r.FilterIndex = 0;
    AChosen = FPrompts.OpenFileName(r).toStdString();
  });
  return !AChosen.empty();
}

TOpenDiskThread::TOpenDiskThread(const TRestoreBackupInfo& ABackup, TRestoreDisksArray& ADisks,
                                 TChainOpenPrompts& APrompts, std::function<void()> AOnDone) {
  // The backup, the disks and the prompts are held by reference and must outlive this object. The
  // thread starts in the constructor's body, when the result fields and FDone are already
  // initialised.
  FThread = std::thread([this, &ABackup, &ADisks, &APrompts, AOnDone = std::move(AOnDone)] {
    try {
      FResult = OpenSelectedDiskChains(ABackup, ADisks, APrompts, FErrorDesc);
    } catch (const std::exception& e) {
      FResult = false;
      // A text set before the exception is kept in preference to the exception's own.
      if (FErrorDesc.empty()) FErrorDesc = e.what();
    } catch (...) {
      FResult = false;
    }
    FDone.store(true);
    if (AOnDone) AOnDone();
  });
}

TOpenDiskThread::~TOpenDiskThread() {
  if (FThread.joinable()) FThread.join();
}

TCalcDiskUsedSpaceThread::TCalcDiskUsedSpaceThread(TReadVirtualDisk& ADisk, std::function<void()> AOnDone,
                                                   std::function<void(int)> AOnProgress) {
  FThread = std::thread([this, &ADisk, AOnDone = std::move(AOnDone), AOnProgress = std::move(AOnProgress)] {
    try {
      MeasureDiskUsedSpace(
          ADisk, FAbort,
          [&](int APerc) {
            // Stored first, so GetDonePerc() is already current when AOnProgress runs.
            FDonePerc.store(APerc);
            if (AOnProgress) AOnProgress(APerc);
          },
          FUsedBytes, FAborted, FErrorDesc);
    } catch (const std::exception& e) {
      // -1 marks the size as unknown, which 0 used bytes would not.
      FUsedBytes = -1;
      FErrorDesc = "Calculation of disk used space fail : " + std::string(e.what());
    } catch (...) {
      FUsedBytes = -1;
    }
    FDone.store(true);
    if (AOnDone) AOnDone();
  });
}

TCalcDiskUsedSpaceThread::~TCalcDiskUsedSpaceThread() {
  // Joined before anything it uses goes.
  FAbort.store(true);
  if (FThread.joinable()) FThread.join();
}
