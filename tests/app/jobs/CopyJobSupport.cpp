/*
 * Sets up a backup job on local folders, fills and reads back backup folders, and records what a
 * run logs and reports. A copy test takes its configuration from LocalCopyJob, puts backups below
 * the same root, runs the copies with the recorders attached and then compares the FolderFiles of
 * source and target. Log lines are guarded by a mutex, so several threads may log at once. The
 * progress recorder has no lock, so read its lists once the copy phase has returned.
 */
#include "tests/app/jobs/CopyJobSupport.h"

#include <algorithm>
#include <filesystem>

#include "tests/engine/RotatedFolders.h"

TBackupConfig LocalCopyJob(const TTempFolder& ARoot) {
  TBackupConfig C;
  DefaultBackupConfig(C);
  C.BackupsRotation = true;
  C.IncrementalBkp = true;
  // Each pair is the typed path and its expanded form; they are equal because the paths hold no
  // variables.
  C.BackupsFolder = {ARoot / "bk", ARoot / "bk"};
  C.FullBackupsFolder = {ARoot / "full", ARoot / "full"};
  C.OffsiteTransportPath = {ARoot / "transport", ARoot / "transport"};
  C.OffsiteTransPathFullCnt = 1;
  C.OffsiteFullStorage.Kind = skWinPath;
  C.OffsiteFullStorage.Folder = ARoot / "offfull";
  C.OffsiteDiffStorage.Kind = skWinPath;
  C.OffsiteDiffStorage.Folder = ARoot / "offdiff";
  C.DiskFileFormat = bffVMDK;
  for (const char* f : {"bk", "full", "transport", "offfull", "offdiff"}) std::filesystem::create_directories(ARoot / f);
  return C;
}

void TRecordingLog::LogMsg(TAppLogMsgType AMsgType, const std::string&, const std::string& AMsg) {
  // The message type's number picks the letter, so type 2 gives "W*text"; type 0 and types from 6
  // up give "?". The source is dropped.
  static const char kLetters[] = "?IWEDT";
  std::lock_guard<std::mutex> g(Lock);
  FLines.push_back(std::string(1, AMsgType < 6 ? kLetters[AMsgType] : '?') + "*" + AMsg);
}

std::vector<std::string> TRecordingLog::Lines() {
  std::lock_guard<std::mutex> g(Lock);
  return FLines;
}

int TRecordingLog::Count(char AKind, const std::string& AText) {
  std::lock_guard<std::mutex> g(Lock);
  return static_cast<int>(std::count_if(FLines.begin(), FLines.end(), [&](const std::string& L) {
    // L[0] exists even for an empty message, because LogMsg puts the letter and "*" in front.
    return L[0] == AKind && L.find(AText) != std::string::npos;
  }));
}

// Takes no lock itself: Count does, and a std::mutex must not be locked twice by one thread.
bool TRecordingLog::Has(char AKind, const std::string& AText) { return Count(AKind, AText) > 0; }

TProgressCallbackFnc TProgressRecorder::Progress() {
  // The lambda keeps a pointer to the recorder, which must outlive the callback. The call is
  // stored before the answer is worked out, so AbortAtCall = 1 already aborts the first call.
  return [this](const TProgressReport& R) {
    Calls.push_back({R.Operation, R.Phase, R.DonePerc, R.ProgressDesc});
    return TProgressAnswer{.Abort = AbortAtCall > 0 && static_cast<int>(Calls.size()) >= AbortAtCall};
  };
}

TSetProgressCaptionCallbackFnc TProgressRecorder::Caption() {
  return [this](const std::string& ALong, const std::string& AShort, bool&) { Captions.push_back(ALong + "|" + AShort); };
}

std::vector<std::pair<std::string, std::string>> FolderFiles(const std::string& AFolder) {
  std::vector<std::pair<std::string, std::string>> R;
  // A missing folder gives the same empty list as an empty one.
  if (!std::filesystem::is_directory(AFolder)) return R;
  for (const auto& e : std::filesystem::directory_iterator(AFolder))
    if (e.is_regular_file()) R.emplace_back(e.path().filename().string(), ReadWholeFile(e.path().string()));
  // Directory order is unspecified; sorting lets two folders be compared with ==.
  std::sort(R.begin(), R.end());
  return R;
}

void MakeWholeBackupFolder(const std::string& ARoot, const std::string& AName, const std::string& AParentName) {
  const std::string folder = ARoot + "/" + AName + "/";
  WriteWholeFile(folder + "web_1.vmdk", std::string(1500000, 'd'));
  WriteWholeFile(folder + "web_2.vmdk", std::string(600000, 'e'));
  WriteWholeFile(folder + "web.vmx", std::string("displayName = \"web\"\n"));
  // The info file is written in the middle on purpose of order: a copy that merely followed
  // creation order would not put it in place last.
  MakeBackupFolder(ARoot, AName, AParentName);
  WriteWholeFile(folder + "web.vmdk", std::string(512, 'c'));  // the disk the info file records
  WriteWholeFile(folder + "web_2_mount_me.vmdk", std::string(70000, 'm'));
  WriteWholeFile(folder + "web.vmxf", std::string("<Foundry/>\n"));
  WriteWholeFile(folder + "web.ovf", std::string("<Envelope/>\n"));
}

std::vector<std::string> NamesPutInPlace(TFolderWatch& AWatch) {
  std::vector<std::string> names = AWatch.Appeared();
  // The size test comes first because N.size() - 5 would wrap round for a shorter name and compare
  // would throw. "web_2.vmdk.part" is dropped, "web_2.vmdk" stays.
  std::erase_if(names, [](const std::string& N) { return N.size() >= 5 && N.compare(N.size() - 5, 5, ".part") == 0; });
  return names;
}
