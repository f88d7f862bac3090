#include "app/core/RecentFiles.h"

#include <algorithm>

#include "foundation/FileSave.h"
#include "foundation/FileStream.h"
#include "foundation/HashEscape.h"
#include "foundation/LnStreamReader.h"
#include "foundation/MemoryStream.h"
#include "foundation/StreamUtils.h"
#include "foundation/TextEscape.h"
#include "foundation/TextUtils.h"

const std::string& TRecentFiles::GetRecentFilesFileHeader() {
  static const std::string header = "Q-Brontavex Recent Files File VER #1.00";
  return header;
}

void TRecentFiles::LoadRecentFiles(const std::string& AFileName) {
  FEntries.clear();
  try {
    TFileStream file(AFileName, fmOpenRead | fmShareDenyWrite);
    TLnStreamReaderEx reader(file, teUTF8);
    const std::string& header = GetRecentFilesFileHeader();
    std::string line;
    if (!reader.ReadLnStrMaxBytes(static_cast<int>(3 * header.size()), line) || !SameTextAscii(line, header)) return;
    while (FEntries.size() < kMaxEntries && reader.ReadLnStr(line))
      if (!line.empty()) FEntries.push_back(HashUnescape(line));
  } catch (const std::exception&) {
    // A missing or unreadable file is an empty list; what was read so far is kept.
  }
}

void TRecentFiles::SaveRecentFiles(const std::string& AFileName) const {
  if (FCommandLineMode) return;
  try {
    TMemoryStream data;
    StreamWriteLnA(data, GetRecentFilesFileHeader());
    for (const std::string& entry : FEntries) StreamWriteLnA(data, HashEscape(entry));
    std::string error;
    SaveStreamToFile(AFileName, data, error, 0600);
  } catch (const std::exception&) {
  }
}

void TRecentFiles::AddToRecentFiles(const std::string& AFileName) {
  if (FCommandLineMode || AFileName.empty()) return;
  std::erase(FEntries, AFileName);
  FEntries.insert(FEntries.begin(), AFileName);
  if (FEntries.size() > kMaxEntries) FEntries.resize(kMaxEntries);
}

std::vector<TRecentFiles::TMenuItem> TRecentFiles::MenuItems() const {
  std::vector<TMenuItem> items;
  for (std::size_t k = 0; k < FEntries.size(); ++k)
    items.push_back({kFirstTag + static_cast<int>(k), std::to_string(k + 1) + ". " + DoubleChar(FEntries[k], '&'),
                     !FCommandLineMode});
  return items;
}

bool TRecentFiles::EntryOfTag(int ATag, std::string& AFileName) const {
  const long index = static_cast<long>(ATag) - kFirstTag;
  if (index < 0 || index >= static_cast<long>(FEntries.size())) return false;
  AFileName = FEntries[static_cast<std::size_t>(index)];
  return true;
}
