/*
 * Opens each selected disk as a chain of readers, the stored container first and its parents after
 * it, and measures the bytes a chain uses. OpenSelectedDiskChains calls OpenChainFile for the
 * stored file and again for each parent name handed back, until that name is empty. The password
 * and the search folders sit in one TOpening for the whole run, so what one file taught helps the
 * later ones, while the record of files in use is kept per disk. Disks naming the same container
 * share readers, and FirstDisksOfChains tells the caller which chains still need measuring.
 */
#include "wizards/model/StoredDiskChain.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/PathVariables.h"
#include "foundation/TextUtils.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_RAW.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"

namespace fs = std::filesystem;

namespace {

// Every reader made here gets this cluster size in bytes, so child and parent in a chain work in
// the same units.
constexpr std::int32_t ChainClusterSizeB = 65536;

// Parent names and recorded folders may come from another platform's backup.
std::string LocalPath(std::string APath) {
  // With backslashes turned into slashes, FolderOf and NameOf can split at '/' alone: "D:\b\x.vhd"
  // becomes "D:/b/x.vhd".
  for (char& ch : APath)
    if (ch == '\\') ch = '/';
  return WithoutTrailingDelimiter(APath);
}

std::string FolderOf(const std::string& APath) {
  const std::size_t p = APath.find_last_of('/');
  // "/a/b" gives "/a", "/a" gives "/", and a bare name gives an empty string.
  return p == std::string::npos ? std::string() : p == 0 ? "/" : APath.substr(0, p);
}

std::string NameOf(const std::string& APath) {
  const std::size_t p = APath.find_last_of('/');
  return p == std::string::npos ? APath : APath.substr(p + 1);
}

std::string Join(const std::string& A, const std::string& B) {
  // The root is handled apart to avoid a double slash. Normalizing works on the text only, without
  // looking at the disk: "/a/b" joined with "../c" gives "/a/c".
  return fs::path(A == "/" ? "/" + B : A + "/" + B).lexically_normal().string();
}

bool FileExists(const std::string& APath) {
  std::error_code ec;
  // The error_code form reports a path that can't be examined as missing instead of raising.
  return fs::is_regular_file(APath, ec);
}

// Folders are searched in the order they were added. Empty ones and exact repeats are dropped, so
// no place is tried twice under the same spelling.
void AddSearchFolder(std::vector<std::string>& AFolders, const std::string& AFolder) {
  if (AFolder.empty()) return;
  for (const auto& f : AFolders)
    if (f == AFolder) return;
  AFolders.push_back(AFolder);
}

using TReaderMaker = std::unique_ptr<TReadVirtualDisk> (*)();

template <class TReader>
std::unique_ptr<TReadVirtualDisk> MakeReader() {
  return std::make_unique<TReader>(ChainClusterSizeB);
}

// Hands out a maker and not a reader, because each file and each attempt needs a new reader.
// Parents are opened with the maker chosen for the stored file. Null means the extension is not
// supported.
TReaderMaker ReaderByExtension(const std::string& AExt) {
  const std::string u = UpperCaseAscii(AExt);
  if (u == ".VMDK") return &MakeReader<TReadVirtualDisk_VMDK>;
  if (u == ".VHD") return &MakeReader<TReadVirtualDisk_VHD>;
  if (u == ".QCOW2") return &MakeReader<TReadVirtualDisk_QCOW2>;
  if (u == ".IMG" || u == ".BIN" || u == ".RAW") return &MakeReader<TReadVirtualDisk_RAW>;
  return nullptr;
}

struct TOpening {
  TChainOpenPrompts& Prompts;
  std::vector<std::string> SearchFolders;
  std::string Password;
};

// The container at APath as a disk names it: by device and inode (by path while it is not
// there), and by the kind of reader its extension asks for.
std::string ContainerKey(const std::string& AExt, const std::string& APath) {
  TFileIdentity id;
  // The leading "i" or "p" keeps identity keys apart from path keys: ".vhd" on device 5, inode 77
  // gives ".VHD|i5:77".
  const std::string file =
      GetFileIdentity(APath, id) ? "i" + std::to_string(id.first) + ":" + std::to_string(id.second) : "p" + APath;
  return UpperCaseAscii(AExt) + "|" + file;
}

// Whether APath is a file the chain already reads.
bool InChain(const std::vector<std::shared_ptr<TReadVirtualDisk>>& AChain, const std::string& APath) {
  for (const auto& r : AChain) {
    std::error_code ec;
    // Comparing the text first still works when a file can't be examined; equivalent then finds
    // the same file under another name, such as a link.
    if (r->FileName == APath || fs::equivalent(r->FileName, APath, ec)) return true;
  }
  return false;
}

// Opens one file of a chain (step by step: where named, in each search folder, by the user's
// choice) and places it; APrefix heads the progress text. False ends the whole opening.
bool OpenChainFile(TOpening& O, TReaderMaker AMaker, std::vector<std::string> ACandidates, const std::string& APrefix,
                   std::vector<std::shared_ptr<TReadVirtualDisk>>& AChain, TChainFiles& AChainFiles,
                   std::string& AParentName, std::string& ErrorDesc) {
  // An empty chain means the stored container itself is being opened. ACandidates must hold at
  // least one path, since its first entry is read without a test.
  const bool isParent = !AChain.empty();
  const std::string first = ACandidates.front();
  const std::string name = NameOf(first);
  const std::string folderName = NameOf(FolderOf(first));
  std::string path = first;
  // Neither counter is ever set back. Once the candidates and search folders are used up, each
  // further failure goes straight to the question, until a file opens or the user declines.
  std::size_t candidate = 0, search = 0;
  for (;;) {
    TOpenReadDiskResult res = ordError;
    std::string openError, parentName;
    std::unique_ptr<TReadVirtualDisk> reader;
    if (!FileExists(path)) {
      ErrorDesc = std::string(isParent ? "Parent disk file not exists \"" : "Disk file not exists \"") + path + "\"";
    } else if (isParent && InChain(AChain, path)) {
      ErrorDesc = "Parent disk file \"" + path + "\" is already in the chain of \"" + AChain.front()->FileName + "\"";
      // The named parent closing a cycle is a damaged chain; a mere candidate is just not it.
      if (path == first) return false;
    } else {
      O.Prompts.ShowOpening(APrefix + name);
      // Each attempt gets its own reader, so no state of a failed open carries over.
      reader = AMaker();
      try {
        res = reader->OpenDisk_x64(path, O.Password, parentName, openError);
      } catch (const std::exception& e) {
        res = ordError;
        if (openError.empty()) openError = e.what();
      }
      if (res != ordOK)
        ErrorDesc = std::string(isParent ? "Open parent disk file \"" : "Open disk file \"") + path + "\" fail : " +
                    openError;
    }
    // InChain compared only the container's path. Once opened, the reader can also be checked for
    // other files it uses, such as an extent already in the chain.
    if (res == ordOK && isParent) {
      if (const std::string shared = AChainFiles.Shared(*reader); !shared.empty()) {
        ErrorDesc = "Parent disk file \"" + path + "\" uses \"" + shared + "\", a file already in the chain of \"" +
                    AChain.front()->FileName + "\"";
        if (path == first) return false;
        res = ordError;
      }
    }
    if (res == ordOK) {
      if (isParent) {
        std::string setError;
        // The child receives a plain pointer, so the chain must take ownership of the parent
        // before this function returns; the push_back below does that. A refusal by the child ends
        // the opening, and no other location is tried.
        if (!AChain.back()->SetParentDisk(reader.get(), setError)) {
          ErrorDesc = "Set parent disk \"" + path + "\" fail : " + setError;
          return false;
        }
      }
      // Further parents most likely lie beside this file's backup folder.
      AddSearchFolder(O.SearchFolders, FolderOf(FolderOf(path)));
      AParentName = parentName;
      AChainFiles.Add(*reader);
      AChain.push_back(std::shared_ptr<TReadVirtualDisk>(std::move(reader)));
      // Earlier attempts may have left their message here although this one succeeded.
      ErrorDesc.clear();
      return true;
    }
    reader.reset();
    // The same path is tried again with the new password, and no candidate or search folder is
    // used up. Cancelling leaves the open failure in ErrorDesc, unlike declining to locate a file,
    // which leaves it empty.
    if (res == ordInvalidPassword) {
      std::string password;
      if (!O.Prompts.AskPassword("Enter password for disk file", "Password for \"" + name + "\"", password))
        return false;
      O.Password = password;
      continue;
    }
    // The counter is raised first because candidate 0 was the starting path.
    if (++candidate < ACandidates.size()) {
      path = ACandidates[candidate];
      continue;
    }
    if (search < O.SearchFolders.size()) {
      // With search folder "/new", a missing "/old/Full1/d.vmdk" is looked for as
      // "/new/Full1/d.vmdk".
      const std::string& s = O.SearchFolders[search++];
      // A moved backup folder keeps its name.
      path = folderName.empty() ? Join(s, name) : Join(Join(s, folderName), name);
      continue;
    }
    const std::string question = ErrorDesc + "\r\n\r\n" + "Do you want open required disk file by dialog?";
    // The text now lives in the question. Clearing it lets the caller tell a user who declined
    // from a real failure.
    ErrorDesc.clear();
    std::string chosen;
    if (!O.Prompts.AskLocate(question) || !O.Prompts.ChooseFile(path, name, chosen) || chosen.empty()) return false;
    // Only the folder of the choice counts: picking "/x/other.vmdk" makes the next attempt
    // "/x/d.vmdk" when d.vmdk is wanted.
    path = Join(FolderOf(LocalPath(chosen)), name);
  }
}

}  // namespace

std::vector<std::string> InitialSearchFolders(const TRestoreBackupInfo& ABackup) {
  std::vector<std::string> folders;
  // A backup in "/b/Diff2" gives "/b", where its sibling backup folders would lie.
  AddSearchFolder(folders, FolderOf(LocalPath(ABackup.Folder)));
  if (!ABackup.BackupDetails.FullBackupsFolderOrig.empty())
    AddSearchFolder(folders, LocalPath(ExpandDestFolder(ABackup.BackupDetails.FullBackupsFolderOrig)));
  return folders;
}

bool OpenSelectedDiskChains(const TRestoreBackupInfo& ABackup, TRestoreDisksArray& ADisks,
                            TChainOpenPrompts& APrompts, std::string& ErrorDesc) {
  ErrorDesc.clear();
  TOpening o{APrompts, InitialSearchFolders(ABackup), {}};
  const std::size_t count = ADisks.size();
  // Drops the chains of all disks, also those opened before the failing one, so the caller never
  // gets a partly opened set.
  auto fail = [&] {
    for (auto& d : ADisks) d.Disk.clear();
    return false;
  };
  // Disks naming one container (under any of its names) take the chain the first of them opened:
  // a backup listing one file many times would otherwise load and measure it once per entry.
  std::unordered_map<std::string, std::size_t> openedBy;
  for (std::size_t i = 0; i < count; ++i) {
    TRestoreDiskInfo& disk = ADisks[i];
    disk.Disk.clear();
    const std::string stored = LocalPath(disk.BackupInfo.BackupFileName);
    const std::size_t dot = stored.find_last_of('.');
    // A last dot that belongs to a folder is no extension: "/a.b/disk" yields an empty one, which
    // is then refused as unsupported.
    const std::string ext = dot == std::string::npos || stored.find('/', dot) != std::string::npos ? "" : stored.substr(dot);
    const TReaderMaker maker = ReaderByExtension(ext);
    if (!maker) {
      ErrorDesc = "Unsupported type of virtual disk file \"" + ext + "\"";
      return fail();
    }
    // Only the recorded file name is used; the folder comes from where the backup lies now, so a
    // backup that was moved still opens.
    const std::string path = Join(LocalPath(ABackup.Folder), NameOf(stored));
    const std::string key = ContainerKey(ext, path);
    if (const auto it = openedBy.find(key); it != openedBy.end()) {
      disk.Disk = ADisks[it->second].Disk;
      continue;
    }
    const std::string diskPrefix =
        count > 1 ? std::to_string(i + 1) + " of " + std::to_string(count) + " : " : std::string();
    std::string parentName;
    // Started anew for each disk, so two disks may rest on the same parent file while one chain
    // may not use a file twice.
    TChainFiles chainFiles;
    if (!OpenChainFile(o, maker, {path}, diskPrefix, disk.Disk, chainFiles, parentName, ErrorDesc)) return fail();
    while (!parentName.empty()) {
      // Tested only while a parent name is left, so a chain of exactly 101 readers that ends there
      // is accepted. The limit also bounds a chain of ever new parents.
      if (static_cast<int>(disk.Disk.size()) >= MaxStoredChainReaders) {
        ErrorDesc = "Virtual disks chain length > " + std::to_string(MaxStoredChainReaders - 1);
        return fail();
      }
      // A relative parent name resolves from its child's folder, never the working folder.
      std::vector<std::string> candidates;
      for (const auto& c : disk.Disk.back()->ParentFileNameCandidates()) {
        const std::string p = LocalPath(c);
        candidates.push_back(!p.empty() && p.front() == '/' ? p : Join(FolderOf(disk.Disk.back()->FileName), p));
      }
      // Without candidates from the reader, the parent name itself becomes the only one, which
      // keeps the list from being empty as OpenChainFile requires.
      if (candidates.empty()) {
        const std::string p = LocalPath(parentName);
        candidates.push_back(!p.empty() && p.front() == '/' ? p : Join(FolderOf(disk.Disk.back()->FileName), p));
      }
      // The first parent of disk 2 of 3 shows as "2 of 3 : [2] : ", because one reader is already
      // in the chain.
      const std::string prefix = diskPrefix + "[" + std::to_string(disk.Disk.size() + 1) + "] : ";
      std::string next;
      if (!OpenChainFile(o, maker, candidates, prefix, disk.Disk, chainFiles, next, ErrorDesc)) return fail();
      parentName = next;
    }
    // The key was made before opening. A missing file the user located stays known by its original
    // path, so a second disk naming that path shares the chain without another question.
    openedBy.emplace(key, i);
  }
  return true;
}

std::vector<std::size_t> FirstDisksOfChains(const TRestoreDisksArray& ADisks) {
  std::vector<std::size_t> first(ADisks.size());
  std::unordered_map<const TReadVirtualDisk*, std::size_t> seen;
  for (std::size_t i = 0; i < ADisks.size(); ++i) {
    const TReadVirtualDisk* top = ADisks[i].Disk.empty() ? nullptr : ADisks[i].Disk.front().get();
    // emplace keeps an existing entry, so the earliest index wins: when disks 0 and 2 share a
    // chain, the result is 0, 1, 0. A disk without a chain gets its own index.
    first[i] = top ? seen.emplace(top, i).first->second : i;
  }
  return first;
}

bool MeasureDiskUsedSpace(TReadVirtualDisk& ADisk, const std::atomic<bool>& AAbort,
                          const std::function<void(int)>& AProgress, std::int64_t& AUsedBytes, bool& AAborted,
                          std::string& ErrorDesc) {
  // Stays -1 on every failure and abort, which sets it apart from a disk with 0 bytes used.
  AUsedBytes = -1;
  AAborted = false;
  ErrorDesc.clear();
  try {
    TChangedDiskAreasList list(ADisk.ClusterSizeB);
    const bool ok = ADisk.GetUsedAreas(
        &list,
        [&](TReadVirtualDisk*, std::int32_t ADonePerc, bool& AAbortedNow) {
          if (AProgress) AProgress(ADonePerc < 0 ? 0 : ADonePerc > 100 ? 100 : ADonePerc);
          AAbortedNow = AAbort.load();
        },
        ErrorDesc);
    // Tested before ok, so an abort is reported as "Aborted" whatever the scan returned, even when
    // the flag was set just as the scan finished.
    if (AAbort.load()) {
      AAborted = true;
      ErrorDesc = "Aborted";
      return false;
    }
    if (!ok) {
      ErrorDesc = "Calculation of disk used space fail : " + ErrorDesc;
      return false;
    }
    AUsedBytes = list.TotalSize_x64();
    return true;
  } catch (const std::exception& e) {
    ErrorDesc = "Calculation of disk used space fail : " + std::string(e.what());
    return false;
  }
}

// When disks share a chain, a reader goes away with the last disk that holds it, and the order
// within the chain still holds then.
void ClearSelectedBackupDisks(TRestoreDisksArray& ADisks) {
  // The stored container first: no reader outlives the one resting on it.
  for (auto& d : ADisks)
    for (auto& r : d.Disk) r.reset();
  ADisks.clear();
}
