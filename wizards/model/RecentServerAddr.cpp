/*
 * Holds the address list in memory; loading replaces it from the file, and AddRecentServerAddr
 * reorders it and saves at once. SaveRecentServerAddrs writes the header that
 * LoadRecentServerAddrs demands and escapes what it unescapes, so the two must change together.
 */
#include "wizards/model/RecentServerAddr.h"

#include <algorithm>

#include "foundation/FileSave.h"
#include "foundation/FileStream.h"
#include "foundation/HashEscape.h"
#include "foundation/LnStreamReader.h"
#include "foundation/MemoryStream.h"
#include "foundation/StreamUtils.h"
#include "foundation/TextUtils.h"

const std::string& TRecentServerAddrs::GetRecentServerAddrFileHeader() {
  static const std::string header = "Q-Brontavex Recent Server Addrs File VER #1.00";
  return header;
}

void TRecentServerAddrs::LoadRecentServerAddrs() {
  FAddrs.clear();
  if (FFileName.empty()) return;
  try {
    TFileStream file(FFileName, fmOpenRead | fmShareDenyWrite);
    TLnStreamReaderEx reader(file, teUTF8);
    const std::string& header = GetRecentServerAddrFileHeader();
    std::string line;
    // Without a matching header nothing more is read and the list stays empty.
    if (!reader.ReadLnStrMaxBytes(static_cast<int>(3 * header.size()), line) || !SameTextAscii(line, header)) return;
    while (FAddrs.size() < kMaxAddrs) {
      if (!reader.ReadLnStrMaxBytes(static_cast<int>(3 * kMaxAddrBytes), line)) {
        // An over-long line that could be skipped costs only itself; otherwise reading ends here.
        if (reader.SkipLongLine()) continue;
        break;
      }
      if (line.empty()) continue;
      std::string addr = HashUnescape(line);
      // The limit applies to the unescaped address, so it is tested again here.
      if (addr.size() <= kMaxAddrBytes) FAddrs.push_back(std::move(addr));
    }
  } catch (const std::exception&) {
    // A missing or unreadable file ends the list where reading stopped.
  }
}

void TRecentServerAddrs::SaveRecentServerAddrs() const {
  if (FFileName.empty()) return;
  try {
    // The content is built in memory first, so an exception while building it leaves the file
    // untouched.
    TMemoryStream data;
    StreamWriteLnA(data, GetRecentServerAddrFileHeader());
    for (const std::string& a : FAddrs) StreamWriteLnA(data, HashEscape(a));
    std::string error;
    SaveStreamToFile(FFileName, data, error);
  } catch (const std::exception&) {
  }
}

void TRecentServerAddrs::GetRecentServerAddrs(std::vector<std::string>& Items) const {
  // Appends, so entries already in Items stay in front.
  Items.insert(Items.end(), FAddrs.begin(), FAddrs.end());
}

bool TRecentServerAddrs::AddRecentServerAddr(const std::string& Addr) {
  if (Addr.empty() || Addr.size() > kMaxAddrBytes) return false;
  if (!FAddrs.empty() && SameTextAscii(FAddrs.front(), Addr)) return false;
  // Erasing first turns a repeated address into a move: A, B, C and then "c" gives c, A, B. Only a
  // new address lengthens the list, and a 21st entry drops the oldest.
  std::erase_if(FAddrs, [&](const std::string& a) { return SameTextAscii(a, Addr); });
  FAddrs.insert(FAddrs.begin(), Addr);
  if (FAddrs.size() > kMaxAddrs) FAddrs.resize(kMaxAddrs);
  SaveRecentServerAddrs();
  return true;
}
