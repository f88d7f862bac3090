// The restore wizard's catalogue scan over hostile backups folders, timed (wall clock) and
// counted (the scan's own work counters):
//   self-parent N   N copies of an incremental's info file in one folder, each naming that
//                   folder as its parent; scanned twice (the Next of the first page twice)
//   outside chain   N backups in sub-folders of the scanned folder resting on one chain of
//                   CHAIN incremental folders outside it (a full at its end); scanned once
//   spellings N F   N backups in the scanned folder resting on one full backup outside it, each
//                   naming its folder in its own way ("<full>/s/<i>/../.."); the full's info file
//                   carries F bytes of configuration; scanned once
//   bench_backups_catalogue [N...]   (default 1000 4000; the chain case uses 1000 and 100)
//   bench_backups_catalogue spellings N F
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/backupinfo/BackupInfo.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/TempFolder.h"
#include "wizards/model/BackupsCatalogue.h"

namespace {

void SaveInfo(const std::string& AFolder, const std::string& AId, TBackupKind AKind, const std::string& AParent,
              std::size_t AFiller = 0) {
  TBackupDetails details;
  details.VMInfo = SampleVM();
  details.SnapshotVMConfigXML = AFiller ? "<snap>" + std::string(AFiller, 'x') + "</snap>" : "<snap/>";
  details.BackupKind = AKind;
  details.ParentFolder = AParent;
  std::string error;
  if (!TBackupInfo::SaveBackupInfo(AFolder, AFolder + "/Brontavex" + AId + ".bin", SampleDisks(), details, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
}

void Report(const char* ACase, int AN, double ASeconds, const TBackupsCatalogue& C) {
  std::printf("%-14s n=%-6d %8.3f s  backups=%zu  info reads=%llu  link steps=%llu  chain steps=%llu\n", ACase, AN,
              ASeconds, C.BackupsObjects.size(), static_cast<unsigned long long>(C.Work.InfoReads),
              static_cast<unsigned long long>(C.Work.LinkSteps), static_cast<unsigned long long>(C.Work.ChainSteps));
  std::fflush(stdout);
}

void SelfParent(int AN) {
  TTempFolder tmp("bench_catalogue");
  const std::string folder = tmp / "VMW2024_05_08_10_00I%8#7";
  WriteWholeFile(folder + "/.keep", "");
  char id[16];
  for (int i = 0; i < AN; ++i) {
    std::snprintf(id, sizeof id, "%05d", i);
    SaveInfo(folder, id, bckkIncr, folder);
  }
  TBackupsCatalogue c;
  std::string error;
  const double start = NowSeconds();
  for (int scan = 0; scan < 2; ++scan)
    if (!ScanBackupsFolder(tmp.Path(), true, c, error)) std::fprintf(stderr, "%s\n", error.c_str());
  Report("self-parent", AN, NowSeconds() - start, c);
}

void OutsideChain(int AN, int AChain) {
  TTempFolder tmp("bench_catalogue");
  std::string parent;
  for (int k = 1; k <= AChain; ++k) {
    const std::string folder = tmp / ("chain/c" + std::to_string(k));
    WriteWholeFile(folder + "/.keep", "");
    SaveInfo(folder, "", k == 1 ? bckkFull : bckkIncr, parent);
    parent = folder;
  }
  for (int i = 0; i < AN; ++i) {
    const std::string folder = tmp / ("scan/b" + std::to_string(i));
    WriteWholeFile(folder + "/.keep", "");
    SaveInfo(folder, "", bckkIncr, parent);
  }
  TBackupsCatalogue c;
  std::string error;
  const double start = NowSeconds();
  if (!ScanBackupsFolder(tmp / "scan", true, c, error)) std::fprintf(stderr, "%s\n", error.c_str());
  Report("outside chain", AN, NowSeconds() - start, c);
}

void Spellings(int AN, std::size_t AFiller) {
  TTempFolder tmp("bench_catalogue");
  const std::string full = tmp / "out/VMW2024_05_01_10_00F%1";
  WriteWholeFile(full + "/.keep", "");
  SaveInfo(full, "", bckkFull, "", AFiller);
  for (int i = 0; i < AN; ++i) {
    const std::string sub = full + "/s/" + std::to_string(i);
    WriteWholeFile(sub + "/.keep", "");
    const std::string folder = tmp / ("scan/b" + std::to_string(i));
    WriteWholeFile(folder + "/.keep", "");
    SaveInfo(folder, "", bckkIncr, sub + "/../..");
  }
  TBackupsCatalogue c;
  std::string error;
  const double start = NowSeconds();
  if (!ScanBackupsFolder(tmp / "scan", true, c, error)) std::fprintf(stderr, "%s\n", error.c_str());
  Report("spellings", AN, NowSeconds() - start, c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "spellings") {
    Spellings(std::atoi(argv[2]), static_cast<std::size_t>(std::atoll(argv[3])));
    return 0;
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 4000};
  for (int n : sizes) SelfParent(n);
  OutsideChain(1000, 100);
  OutsideChain(4000, 100);
  return 0;
}
