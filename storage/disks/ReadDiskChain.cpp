#include "storage/disks/ReadDiskChain.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace {
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Device and inode, what SameFile compares, as a key: a chain's files are many (a VMDK's
// extents), so each is asked once rather than against every other.
using TFileID = std::pair<std::uint64_t, std::uint64_t>;

// Each link's files belong to it alone. A delta's file is never also its parent's; were one
// named by every link, each would load its tables again, and a 101-link chain naming one
// 8 MB sparse file took 10 s and 800 MB to scan. Answers a shared file, else empty.
std::string SharedFile(const TReadVirtualDisk& AReader, const std::set<TFileID>& AChainFiles) {
  for (const std::string& f : AReader.OpenedFiles()) {
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0 && AChainFiles.count({st.st_dev, st.st_ino}) != 0) return f;
  }
  return {};
}

void AddFiles(const TReadVirtualDisk& AReader, std::set<TFileID>& AChainFiles) {
  for (const std::string& f : AReader.OpenedFiles()) {
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0) AChainFiles.insert({st.st_dev, st.st_ino});
  }
}

bool InChain(const std::vector<std::shared_ptr<TReadVirtualDisk>>& chain, const std::string& f) {
  for (const auto& r : chain)
    if (SameFile(r->FileName, f)) return true;
  return false;
}

std::string BareName(const std::string& path) {
  std::string p = path;
  const std::size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

TOpenReadDiskResult OpenReadDiskChain(const std::string& AFileName, const std::string& APassword,
                                      const std::vector<std::string>& ASearchFolders,
                                      const TReadVirtualDiskFactory& AFactory,
                                      std::vector<std::shared_ptr<TReadVirtualDisk>>& AChain,
                                      std::string& ErrorDesc) {
  AChain.clear();
  ErrorDesc.clear();
  std::shared_ptr<TReadVirtualDisk> top = AFactory(AFileName);
  if (!top) {
    ErrorDesc = "Unsupported disk file \"" + AFileName + "\"";
    return ordError;
  }
  std::string parentName;
  TOpenReadDiskResult res = top->OpenDisk_x64(AFileName, APassword, parentName, ErrorDesc);
  if (res != ordOK) return res;
  AChain.push_back(top);
  std::set<TFileID> chainFiles;
  AddFiles(*top, chainFiles);

  while (!parentName.empty()) {
    TReadVirtualDisk& child = *AChain.back();
    if (static_cast<int>(AChain.size()) >= TReadVirtualDisk::MaxChainLinks) {
      ErrorDesc = "Too many parent disks (more than " +
                  std::to_string(TReadVirtualDisk::MaxChainLinks - 1) + ")";
      AChain.clear();
      return ordError;
    }
    // Readers list their candidates already joined to the child's folder; only a bare reference
    // is joined here. A relative reference is relative to the child's folder, never to the
    // current folder.
    std::vector<std::string> candidates = child.ParentFileNameCandidates();
    if (candidates.empty() && !parentName.empty()) {
      std::string c = parentName;
      if (c[0] != '/')
        c = (std::filesystem::path(child.FileName).parent_path() / c).lexically_normal().string();
      candidates.push_back(c);
    }
    const std::string bare = BareName(parentName);
    for (const std::string& folder : ASearchFolders)
      if (!folder.empty() && !bare.empty())
        candidates.push_back((std::filesystem::path(folder) / bare).string());

    std::shared_ptr<TReadVirtualDisk> parent;
    std::string nextName, lastError;
    for (const std::string& candidate : candidates) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(candidate, ec)) continue;
      if (InChain(AChain, candidate)) {
        lastError = "Parent disk \"" + candidate + "\" is already in the chain";
        continue;
      }
      std::shared_ptr<TReadVirtualDisk> reader = AFactory(candidate);
      if (!reader) {
        lastError = "Unsupported disk file \"" + candidate + "\"";
        continue;
      }
      std::string name, err;
      const TOpenReadDiskResult r = reader->OpenDisk_x64(candidate, APassword, name, err);
      if (r == ordInvalidPassword) {
        ErrorDesc = err;
        AChain.clear();
        return r;
      }
      if (r != ordOK) {
        lastError = "\"" + candidate + "\" : " + err;
        continue;
      }
      if (const std::string shared = SharedFile(*reader, chainFiles); !shared.empty()) {
        lastError = "Parent disk \"" + candidate + "\" uses \"" + shared + "\", a file already in the chain";
        continue;
      }
      if (!child.SetParentDisk(reader.get(), err)) {
        lastError = "\"" + candidate + "\" : " + err;
        continue;
      }
      parent = reader;
      nextName = name;
      break;
    }
    if (!parent) {
      ErrorDesc = "Parent disk \"" + parentName + "\" of \"" + child.FileName + "\" not found";
      if (!lastError.empty()) ErrorDesc += " (" + lastError + ")";
      AChain.clear();
      return ordError;
    }
    AChain.push_back(parent);
    AddFiles(*parent, chainFiles);
    parentName = nextName;
  }
  return ordOK;
}
