/*
 * Turns small key=value text files into structs and maps a datastore path to a file name on this
 * machine. ReadKeyValueFile yields trimmed pairs in file order, from which LoadMap and
 * LoadDescriptor pick the keys they know and skip the rest. ResolveDatastorePath looks folders up
 * in the map, so LoadMap has to fill it first. The loaders and the resolver return false with the
 * reason in AError; a descriptor that fails may already be partly filled.
 */
#include "vddk/StandInFiles.h"

#include <cctype>
#include <charconv>
#include <fstream>

namespace vddkstandin {

namespace {

// The unsigned cast keeps UTF-8 bytes from comparing as negative and being cut; a trailing
// carriage return does go. Blank input gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The whole text must be a number: "12x" fails because parsing stops at the x, yet v has already
// become 12.
bool ParseU64(const std::string& s, std::uint64_t& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool IsBareName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

}  // namespace

bool SameTextNoCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
      return false;
  return true;
}

bool ReadKeyValueFile(const std::string& AFileName,
                      std::vector<std::pair<std::string, std::string>>& ALines) {
  std::ifstream in(AFileName);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first "=" splits the line, so "password=a=b" gives the value "a=b".
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    ALines.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  return true;
}

bool LoadMap(const std::string& AFileName, TMap& AMap, std::string& AError) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (!ReadKeyValueFile(AFileName, lines)) {
    AError = "cannot read the map " + AFileName;
    return false;
  }
  for (const auto& [k, v] : lines) {
    if (k == "server") AMap.Server = v;
    else if (k == "thumbprint") AMap.Thumbprint = v;
    else if (k == "user") AMap.User = v;
    else if (k == "password") AMap.Password = v;
    else if (k.rfind("datastore.", 0) == 0) AMap.Datastores[k.substr(10)] = v;
    else if (k == "failread" || k == "failwrite") {
      // Parsed into a local first, so a malformed number leaves the map's sector as it was.
      std::uint64_t s = 0;
      if (ParseU64(v, s)) (k == "failread" ? AMap.FailReadSector : AMap.FailWriteSector) = s;
    } else if (k == "holdread") {
      std::uint64_t s = 0;
      if (ParseU64(v, s)) AMap.HoldReadSector = s;
    } else if (k == "holdsocket") {
      AMap.HoldSocket = v;
    }
  }
  return true;
}

bool LoadDescriptor(const std::string& AFileName, TDescriptor& ADesc, std::string& AError) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (!ReadKeyValueFile(AFileName, lines)) {
    AError = "cannot read the disk " + AFileName;
    return false;
  }
  bool haveCapacity = false;
  for (const auto& [k, v] : lines) {
    if (k == "capacity") haveCapacity = ParseU64(v, ADesc.Capacity);
    else if (k == "adapter") ADesc.Adapter = v;
    else if (k == "uuid") ADesc.Uuid = v;
    else if (k == "parent") ADesc.Parent = v;
    else if (k == "data") ADesc.Data = v;
    else if (k.rfind("frozen.", 0) == 0) ADesc.Frozen[k.substr(7)] = v;
    else if (k.rfind("meta.", 0) == 0) ADesc.Meta.emplace_back(k.substr(5), v);
  }
  // Checked after the loop because keys may come in any order. A descriptor without a data line
  // fails here too, as an empty name isn't bare.
  if (!haveCapacity || !IsBareName(ADesc.Data)) {
    AError = "not a disk descriptor: " + AFileName;
    return false;
  }
  for (const auto& [snap, file] : ADesc.Frozen)
    if (!IsBareName(file)) {
      AError = "bad frozen data name in " + AFileName;
      return false;
    }
  return true;
}

bool ResolveDatastorePath(const TMap& AMap, const std::string& APath, std::string& ALocal,
                          std::string& AError) {
  size_t close = APath.find(']');
  if (APath.empty() || APath[0] != '[' || close == std::string::npos) {
    AError = "not a datastore path: " + APath;
    return false;
  }
  // For "[LocalDS_0] vm/disk.vmdk" the bracket is at 10, so nine characters from 1 give
  // "LocalDS_0".
  std::string ds = APath.substr(1, close - 1);
  std::string rel = Trim(APath.substr(close + 1));
  auto it = AMap.Datastores.find(ds);
  if (it == AMap.Datastores.end()) {
    AError = "unknown datastore " + ds;
    return false;
  }
  size_t start = 0;
  // With <=, the empty part after a trailing slash is still checked: "vm/" reaches start 3, equal
  // to its size, and is refused, as is an empty path.
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") {
      AError = "bad datastore path: " + APath;
      return false;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  ALocal = it->second + "/" + rel;
  return true;
}

}  // namespace vddkstandin
