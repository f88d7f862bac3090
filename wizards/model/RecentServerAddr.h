#pragma once
// The server addresses the user logged in to, most recent first (at most 20, no two equal with
// ASCII letter case folded), kept in the recent-server-addresses file: a header line, then one
// hash-escaped address per line, UTF-8, CR LF. Both wizards fill their address box from it and
// add an address after each successful login. No failure reaches the user: a missing or
// foreign file is an empty list, a failed save keeps the list in memory. GUI thread only.
#include <string>
#include <vector>

class TRecentServerAddrs {
 public:
  static constexpr std::size_t kMaxAddrs = 20;
  // Far more than a host name (at most 253 characters, also in non-ASCII letters) with a port:
  // a longer address is neither read nor added.
  static constexpr std::size_t kMaxAddrBytes = 1024;
  // FileName empty: nothing is read or written.
  explicit TRecentServerAddrs(std::string AFileName = {}) : FFileName(std::move(AFileName)) {}

  static const std::string& GetRecentServerAddrFileHeader();
  const std::string& FileName() const { return FFileName; }
  void LoadRecentServerAddrs();
  // Replaces the file atomically.
  void SaveRecentServerAddrs() const;
  void GetRecentServerAddrs(std::vector<std::string>& Items) const;
  // Puts the address first and saves; false (nothing changed) for an empty or over-long address
  // or the address already first.
  bool AddRecentServerAddr(const std::string& Addr);
  const std::vector<std::string>& Addrs() const { return FAddrs; }

 private:
  std::string FFileName;
  std::vector<std::string> FAddrs;
};
