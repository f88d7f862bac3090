/*
 * Builds a chain of readers from a container down to the disk that names no parent.
 * OpenReadDiskChain opens the top container, then repeatedly turns the last reader's parent name
 * into a list of candidate paths, opens them in turn and attaches the first that passes the
 * checks. InChain rejects a container already in the chain before it is opened, while TChainFiles
 * compares the files a reader holds once it is open. An unusable candidate only leaves its reason
 * in lastError.
 */
#include "storage/disks/ReadDiskChain.h"

#include <filesystem>
#include <system_error>

namespace {
// Compares the files themselves rather than the path text, so two spellings or a link to one file
// count as the same. A path that cannot be examined counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool InChain(const std::vector<std::shared_ptr<TReadVirtualDisk>>& chain, const std::string& f) {
  for (const auto& r : chain)
    if (SameFile(r->FileName, f)) return true;
  return false;
}

// Splits at both separators, because a stored name may come from Windows: "C:\disks\base.qcow2"
// gives "base.qcow2". A name ending in a separator gives an empty string, which the folder search
// skips.
std::string BareName(const std::string& path) {
  std::string p = path;
  const std::size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

void TChainFiles::Add(const TReadVirtualDisk& AReader) {
  TFileIdentity id;
  for (const std::string& f : AReader.OpenedFiles())
    if (GetFileIdentity(f, id)) FFiles.insert(id);
}

std::string TChainFiles::Shared(const TReadVirtualDisk& AReader) const {
  TFileIdentity id;
  for (const std::string& f : AReader.OpenedFiles())
    if (GetFileIdentity(f, id) && FFiles.count(id) != 0) return f;
  return {};
}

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
  TChainFiles chainFiles;
  chainFiles.Add(*top);

  while (!parentName.empty()) {
    TReadVirtualDisk& child = *AChain.back();
    // Checked before the next parent is opened, so a chain that names parents endlessly stops
    // here.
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
      // A wrong password ends the whole search instead of moving on to the next candidate, so the
      // caller can tell it from a missing parent.
      if (r == ordInvalidPassword) {
        ErrorDesc = err;
        AChain.clear();
        return r;
      }
      if (r != ordOK) {
        lastError = "\"" + candidate + "\" : " + err;
        continue;
      }
      // This must come before SetParentDisk, which makes the child point at the reader. A
      // candidate rejected afterwards would be destroyed at the end of this pass and leave the
      // child with a dangling Parent.
      if (const std::string shared = chainFiles.Shared(*reader); !shared.empty()) {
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
      // The message is built before AChain is cleared, because child is owned by the chain.
      ErrorDesc = "Parent disk \"" + parentName + "\" of \"" + child.FileName + "\" not found";
      if (!lastError.empty()) ErrorDesc += " (" + lastError + ")";
      AChain.clear();
      return ordError;
    }
    AChain.push_back(parent);
    chainFiles.Add(*parent);
    parentName = nextName;
  }
  return ordOK;
}
