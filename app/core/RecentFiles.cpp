/*
 * Keeps a short list of paths in memory, most recent first, and moves it to and from a text file
 * with a header line and one escaped path per line. Loading replaces the list, adding moves a path
 * to the front, and the menu functions translate between list positions and item tags. The same
 * path check guards both loading and adding.
 */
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
#include "foundation/Utf8.h"

const std::string& TRecentFiles::GetRecentFilesFileHeader() {
  static const std::string header = "Q-Brontavex Recent Files File VER #1.00";
  return header;
}

bool TRecentFiles::IsPath(std::string_view AName) {
  return !AName.empty() && AName.size() <= kMaxPathBytes && AName.find('\0') == std::string_view::npos;
}

void TRecentFiles::LoadRecentFiles(const std::string& AFileName) {
  FEntries.clear();
  try {
    TFileStream file(AFileName, fmOpenRead | fmShareDenyWrite);
    TLnStreamReaderEx reader(file, teUTF8);
    const std::string& header = GetRecentFilesFileHeader();
    std::string line;
    if (!reader.ReadLnStrMaxBytes(static_cast<int>(3 * header.size()), line) || !SameTextAscii(line, header)) return;
    // The lines are read as the bytes they are: a path is no text.
    while (FEntries.size() < kMaxEntries) {
      // Escaping lengthens a path, so a line may be three times the path limit; IsPath checks the
      // real length after unescaping.
      if (!reader.ReadLnStrMaxBytesAnsi(static_cast<int>(3 * kMaxPathBytes), line)) {
        // An overlong line is skipped and costs only its own entry; if there is none to skip,
        // reading ends.
        if (reader.SkipLongLine()) continue;
        break;
      }
      if (line.empty()) continue;
      std::string path = HashUnescapeBytes(line);
      if (IsPath(path)) FEntries.push_back(std::move(path));
    }
  } catch (const std::exception&) {
    // A missing or unreadable file is an empty list; what was read so far is kept.
  }
}

bool TRecentFiles::SaveRecentFiles(const std::string& AFileName, std::string& AErrorText) const {
  AErrorText.clear();
  if (FCommandLineMode) return true;
  try {
    // The content is built in memory first, so an exception while building it leaves the existing
    // file untouched.
    TMemoryStream data;
    StreamWriteLnA(data, GetRecentFilesFileHeader());
    for (const std::string& entry : FEntries) StreamWriteLnA(data, HashEscapeBytes(entry));
    return SaveStreamToFile(AFileName, data, AErrorText, 0600);
  } catch (const std::exception& e) {
    AErrorText = e.what();
    return false;
  }
}

void TRecentFiles::AddToRecentFiles(const std::string& AFileName) {
  if (FCommandLineMode || !IsPath(AFileName)) return;
  // Erasing before inserting moves a known path instead of repeating it: adding C to A, B, C gives
  // C, A, B. AFileName must not refer to an element of FEntries, which this line may change.
  std::erase(FEntries, AFileName);
  FEntries.insert(FEntries.begin(), AFileName);
  if (FEntries.size() > kMaxEntries) FEntries.resize(kMaxEntries);
}

std::vector<TRecentFiles::TMenuItem> TRecentFiles::MenuItems() const {
  std::vector<TMenuItem> items;
  for (std::size_t k = 0; k < FEntries.size(); ++k)
    items.push_back({kFirstTag + static_cast<int>(k),
                     std::to_string(k + 1) + ". " + Utf8ForDisplay(DoubleChar(FEntries[k], '&')), !FCommandLineMode});
  return items;
}

bool TRecentFiles::EntryOfTag(int ATag, std::string& AFileName) const {
  // Tag 100 is the first entry, captioned "1.", and tag 102 the third. A tag outside the list
  // leaves AFileName unchanged.
  const long index = static_cast<long>(ATag) - kFirstTag;
  if (index < 0 || index >= static_cast<long>(FEntries.size())) return false;
  AFileName = FEntries[static_cast<std::size_t>(index)];
  return true;
}
