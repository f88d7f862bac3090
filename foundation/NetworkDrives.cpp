/*
 * Picks the network mounts out of the kernel's mount table and reports mount point, source and
 * user for each. GetMappedNetworkDrives reads the table and passes it to ParseMappedNetworkDrives,
 * which splits each line into fields, keeps the listed filesystem types and undoes the octal
 * escapes. Splitting has to come before unescaping, because an unescaped path may contain blanks.
 */
#include "foundation/NetworkDrives.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace {

constexpr std::array<std::string_view, 14> NetworkFsTypes = {
    "cifs",      "smb3",           "smbfs",      "nfs",         "nfs4",  "ceph",  "afs",
    "glusterfs", "fuse.glusterfs", "fuse.sshfs", "fuse.davfs2", "davfs", "ncpfs", "fuse.rclone"};

bool IsNetworkFs(std::string_view Type) {
  for (auto T : NetworkFsTypes)
    if (T == Type) return true;
  return false;
}

// mountinfo writes blank, tab, newline and backslash as a backslash and three octal digits.
std::string UnescapeOctal(std::string_view S) {
  std::string R;
  R.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    auto Oct = [](char c) { return c >= '0' && c <= '7'; };
    // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal digits after
    // it is kept as it is.
    if (S[i] == '\\' && i + 3 < S.size() && Oct(S[i + 1]) && Oct(S[i + 2]) && Oct(S[i + 3])) {
      R += static_cast<char>(((S[i + 1] - '0') << 6) | ((S[i + 2] - '0') << 3) | (S[i + 3] - '0'));
      i += 3;
      continue;
    }
    R += S[i];
  }
  return R;
}

// The fields are views into Line, so its text must outlive them. Runs of blanks give no empty
// fields.
std::vector<std::string_view> SplitFields(std::string_view Line) {
  std::vector<std::string_view> F;
  std::size_t p = 0;
  while (p < Line.size()) {
    while (p < Line.size() && Line[p] == ' ') ++p;
    std::size_t e = Line.find(' ', p);
    if (e == std::string_view::npos) e = Line.size();
    if (e > p) F.push_back(Line.substr(p, e - p));
    p = e;
  }
  return F;
}

// A URL's user info may hold "user:password"; only the user part is kept.
std::string StripUrlPassword(const std::string& Source) {
  auto Scheme = Source.find("://");
  if (Scheme == std::string::npos) return Source;
  auto HostStart = Scheme + 3;
  auto End = Source.find('/', HostStart);
  // Searching back from the first "/" keeps an "@" in the path out of it, and taking the last one
  // covers a password that itself holds "@": "u:p@q@h/x" after the scheme becomes "u@h/x".
  auto At = Source.rfind('@', End == std::string::npos ? std::string::npos : End);
  if (At == std::string::npos || At < HostStart) return Source;
  auto Colon = Source.find(':', HostStart);
  // A colon behind the "@" introduces a port, not a password.
  if (Colon == std::string::npos || Colon > At) return Source;
  return Source.substr(0, Colon) + Source.substr(At);
}

std::string UrlUser(const std::string& Source) {
  auto Scheme = Source.find("://");
  if (Scheme == std::string::npos) return {};
  auto HostStart = Scheme + 3;
  auto End = Source.find('/', HostStart);
  auto At = Source.rfind('@', End == std::string::npos ? std::string::npos : End);
  if (At == std::string::npos || At < HostStart) return {};
  // With no colon, find gives npos, the largest value, so min falls back to the "@".
  auto UserEnd = std::min(At, Source.find(':', HostStart));
  return Source.substr(HostStart, UserEnd - HostStart);
}

std::string OptionValue(std::string_view Options, std::string_view Key) {
  std::size_t p = 0;
  while (p <= Options.size()) {
    std::size_t e = Options.find(',', p);
    if (e == std::string_view::npos) e = Options.size();
    auto Opt = Options.substr(p, e - p);
    // Requiring "=" right after the key stops "user" from matching "username=x".
    if (Opt.size() > Key.size() && Opt.substr(0, Key.size()) == Key && Opt[Key.size()] == '=')
      return UnescapeOctal(Opt.substr(Key.size() + 1));
    p = e + 1;
  }
  return {};
}

// The mount options come first, then the user part of a URL, then the sshfs form: "u@h:/d" gives
// u, while in "h:/a@b" the "@" belongs to the path and gives nothing.
std::string MountUser(const std::string& Type, const std::string& Source, std::string_view Options) {
  std::string User = OptionValue(Options, "username");
  if (User.empty()) User = OptionValue(Options, "user");
  if (!User.empty()) return User;
  if (Source.find("://") != std::string::npos) return UrlUser(Source);
  if (Type == "fuse.sshfs") {
    auto At = Source.find('@');
    auto Colon = Source.find(':');
    if (At != std::string::npos && (Colon == std::string::npos || At < Colon)) return Source.substr(0, At);
  }
  return {};
}

}  // namespace

bool ParseMappedNetworkDrives(std::string_view MountInfo, TNetPaths& Paths) {
  Paths.clear();
  std::size_t p = 0;
  while (p < MountInfo.size()) {
    std::size_t e = MountInfo.find('\n', p);
    if (e == std::string_view::npos) e = MountInfo.size();
    auto F = SplitFields(MountInfo.substr(p, e - p));
    // Advanced before the checks, because each continue below would otherwise repeat the same
    // line.
    p = e + 1;
    // id parent dev root mountpoint options [optional...] - type source superoptions
    std::size_t Sep = 6;
    while (Sep < F.size() && F[Sep] != "-") ++Sep;
    // The number of optional fields varies, so type and source are found relative to the "-". A
    // line without it, or without both fields after it, is skipped.
    if (F.size() < 5 || Sep + 2 >= F.size()) continue;
    std::string Type(F[Sep + 1]);
    if (!IsNetworkFs(Type)) continue;
    std::string Source = UnescapeOctal(F[Sep + 2]);
    if (Source.empty()) continue;
    std::string_view Super = Sep + 3 < F.size() ? F[Sep + 3] : std::string_view();
    // MountUser gets the unstripped Source, but only the stripped form is stored.
    Paths.push_back({UnescapeOctal(F[4]), StripUrlPassword(Source), MountUser(Type, Source, Super)});
  }
  return !Paths.empty();
}

bool GetMappedNetworkDrives(TNetPaths& Paths) {
  Paths.clear();
  try {
    std::ifstream In("/proc/self/mountinfo", std::ios::binary);
    if (!In) return false;
    std::ostringstream Text;
    Text << In.rdbuf();
    return ParseMappedNetworkDrives(Text.str(), Paths);
  } catch (...) {
    // A failure halfway must not leave a partial list beside the false result.
    Paths.clear();
    return false;
  }
}
