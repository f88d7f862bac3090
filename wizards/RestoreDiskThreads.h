#pragma once
// The two workers of the restore wizard's Backup page: opening the selected disks' reader
// chains (TOpenDiskThread) and measuring one chain's used bytes (TCalcDiskUsedSpaceThread).
// Each starts at once and is joined by its destructor, never abandoned. The opening's questions
// (password, locate a moved file) come back to the GUI thread through TGuiChainPrompts, which
// blocks the worker until the GUI thread, waiting in an event loop, has answered. Results are
// read only after Done().
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "records/RestoreConfig.h"
#include "wizards/model/StoredDiskChain.h"

class TUiPrompts;

// The opening's questions, asked on the GUI thread through the wizard's prompts.
class TGuiChainPrompts : public TChainOpenPrompts {
 public:
  // AContext: a GUI-thread object that outlives every call. AShowOpening: the progress line.
  TGuiChainPrompts(QObject& AContext, TUiPrompts& APrompts, std::function<void(const std::string&)> AShowOpening);
  void ShowOpening(const std::string& AText) override;
  bool AskPassword(const std::string& ACaption, const std::string& AText, std::string& APassword) override;
  bool AskLocate(const std::string& AQuestion) override;
  bool ChooseFile(const std::string& ACurrentPath, const std::string& AName, std::string& AChosen) override;

 private:
  template <class F>
  void OnGui(F&& Body);
  QObject& FContext;
  TUiPrompts& FPrompts;
  std::function<void(const std::string&)> FShowOpening;
};

class TOpenDiskThread {
 public:
  TOpenDiskThread(const TRestoreBackupInfo& ABackup, TRestoreDisksArray& ADisks, TChainOpenPrompts& APrompts,
                  std::function<void()> AOnDone);
  ~TOpenDiskThread();
  TOpenDiskThread(const TOpenDiskThread&) = delete;
  TOpenDiskThread& operator=(const TOpenDiskThread&) = delete;
  bool Done() const { return FDone.load(); }
  bool OpenResult() const { return FResult; }
  const std::string& ErrorDesc() const { return FErrorDesc; }

 private:
  bool FResult = false;
  std::string FErrorDesc;
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

class TCalcDiskUsedSpaceThread {
 public:
  // AOnProgress: called on the worker with each percent, before the abort is looked at.
  TCalcDiskUsedSpaceThread(TReadVirtualDisk& ADisk, std::function<void()> AOnDone,
                           std::function<void(int)> AOnProgress = {});
  ~TCalcDiskUsedSpaceThread();
  TCalcDiskUsedSpaceThread(const TCalcDiskUsedSpaceThread&) = delete;
  TCalcDiskUsedSpaceThread& operator=(const TCalcDiskUsedSpaceThread&) = delete;
  void DoAbort() { FAbort.store(true); }
  int GetDonePerc() const { return FDonePerc.load(); }
  bool Done() const { return FDone.load(); }
  bool Aborted() const { return FAborted; }
  std::int64_t UsedBytes_x64() const { return FUsedBytes; }
  const std::string& ErrorDesc() const { return FErrorDesc; }

 private:
  std::atomic<bool> FAbort{false};
  std::atomic<int> FDonePerc{0};
  std::atomic<bool> FDone{false};
  bool FAborted = false;
  std::int64_t FUsedBytes = -1;
  std::string FErrorDesc;
  std::thread FThread;
};
