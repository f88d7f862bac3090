#pragma once
// Enumeration of folder entries without following links. An entry's attributes tell a link to a
// folder (faReparsePoint, tag kReparseTagSymlink) and a mount point (faReparsePoint, tag
// kReparseTagMountPoint) apart from an ordinary folder, so walkers can refuse to enter them.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

constexpr uint32_t faReadOnly = 0x01;  // no write permission for the owner
constexpr uint32_t faHidden = 0x02;    // name starts with "."
constexpr uint32_t faSysFile = 0x04;   // device, FIFO or socket
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;   // every entry that is not a folder
constexpr uint32_t faReparsePoint = 0x400;
constexpr uint32_t faAnyFile = 0x1FF;

constexpr uint32_t kReparseTagMountPoint = 0xA0000003;
constexpr uint32_t kReparseTagSymlink = 0xA000000C;

// FindFirstEntryNoLinks' answer when it refuses a folder that is a link (no errno has this value).
constexpr int kFindRefusedLink = 0x10000000;

// One entry, as read without following a link; a link to a folder reports faDirectory too.
struct TFindData {
  std::string Name;
  uint32_t Attr = 0;
  uint32_t ReparseTag = 0;  // 0 unless Attr has faReparsePoint
  int64_t Size = 0;         // 0 for folders
  timespec ModifyTime{};
  mode_t Mode = 0;
};

class TFindHandle;
struct TFindFileRec {
  TFindFileRec();
  ~TFindFileRec();
  TFindFileRec(TFindFileRec&&) noexcept;
  TFindFileRec& operator=(TFindFileRec&&) noexcept;

  uint32_t ExcludeAttr = 0;
  std::unique_ptr<TFindHandle> FindHandle;  // null when no enumeration is open
  TFindData FindData;
};

// Path is a folder followed by a mask ("/x/*.dbl"; only "*" and "?" are wildcards, "*.*" matches
// every name) or a single path. Entries with an attribute among faHidden, faSysFile and
// faDirectory that Attr lacks are skipped. 0 with the first entry in FindData, else an errno
// value: ENOENT when nothing (more) matches or the folder is missing, others when listing fails.
// The enumeration is closed when nothing is left.
int FindFirstEntry(const std::string& Path, uint32_t Attr, TFindFileRec& Rec);
int FindNextEntry(TFindFileRec& Rec);
// Harmless to call twice.
void FindCloseEntry(TFindFileRec& Rec);
bool IsDotEntry(const TFindFileRec& Rec);
// As FindFirstEntry, but refuses (kFindRefusedLink, no handle) when Path's folder is a link.
// A folder that is itself a mount point may be listed: only stepping into one below is refused.
int FindFirstEntryNoLinks(const std::string& Path, uint32_t Attr, TFindFileRec& Rec);

// "*" matches any run of characters, "?" one character, "*.*" every name; case-sensitive.
bool MatchesFindMask(const char* Name, const std::string& Mask);

// 0 empty path; 1 no link (an ordinary file or folder, a link to a file, or nothing there);
// 2 link to a folder; 3 mount point (the root folder of a mounted file system); 4 another kind
// of folder link (none on Linux).
int GetLinkType(const std::string& Path);
