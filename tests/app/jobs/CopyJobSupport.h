#pragma once
// A rotated job whose folders, transport medium and offsite storages all lie below one
// temporary folder, and the recorders the copy tests read back.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AppLog.h"
#include "records/BackupConfig.h"
#include "records/Progress.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/TempFolder.h"

// Folders below ARoot: "bk" backups, "full" full backups, "transport", "offfull" and "offdiff"
// as local offsite storages. Incremental rotation with a transport path, expanded.
TBackupConfig LocalCopyJob(const TTempFolder& ARoot);

// The application log's lines as "I*text" (kind letter, "*", text), in order.
class TRecordingLog : public TAppLog {
 public:
  void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) override;
  std::vector<std::string> Lines();
  // Whether a line of that kind letter holds AText.
  bool Has(char AKind, const std::string& AText);
  int Count(char AKind, const std::string& AText);

 private:
  std::mutex Lock;
  std::vector<std::string> FLines;
};

// Progress calls of the copy phase; AbortAtCall answers "abort" from that call on (0: never).
struct TProgressRecorder {
  struct TCall {
    TProgressOperation Operation;
    TProgressPhase Phase;
    std::int32_t Percent;
    std::string Desc;
  };
  std::vector<TCall> Calls;
  std::vector<std::string> Captions;
  int AbortAtCall = 0;
  TProgressCallbackFnc Progress();
  TSetProgressCaptionCallbackFnc Caption();
};

// The names of the regular files of AFolder with their contents, sorted.
std::vector<std::pair<std::string, std::string>> FolderFiles(const std::string& AFolder);

// ARoot/AName as a backup leaves it: the info file of MakeBackupFolder (tests/engine) among
// three disks, a mountable disk and the .vmx, .vmxf and OVF files, some written before it, some
// after.
void MakeWholeBackupFolder(const std::string& ARoot, const std::string& AName, const std::string& AParentName = "");

// The names a copy put in place in a watched folder, in order: its temporary names left out.
std::vector<std::string> NamesPutInPlace(TFolderWatch& AWatch);
