#pragma once
// Opens a stored container with every parent it rests on.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "storage/disks/ReadVirtualDisk.h"

// The files a chain's readers hold (containers and what they refer to, a VMDK's extents), by
// identity: no file may belong to two links. Were one named by every link, each would load its
// tables again: a 101-link chain naming one 8 MB sparse file took 10 s and 800 MB to scan.
class TChainFiles {
 public:
  void Add(const TReadVirtualDisk& AReader);
  // A file of AReader that the chain already holds, else empty.
  std::string Shared(const TReadVirtualDisk& AReader) const;

 private:
  std::set<TFileIdentity> FFiles;
};

// A new, unopened reader of the right class for a container file (chosen by its name).
// nullptr when no reader handles the file.
using TReadVirtualDiskFactory =
    std::function<std::unique_ptr<TReadVirtualDisk>(const std::string& AFileName)>;

// Fills AChain with the opened readers, the container first, then its parent, and so on; each
// reader's Parent points at the next one (the array keeps them alive). A parent reference is
// tried as the container stores it (a relative one from the container's folder), then by its
// file name in each search folder in order;
// a candidate becomes the parent only when the child's identity checks (SetParentDisk)
// accept it. The chain stops with an error at MaxChainLinks readers and on a file that is
// already in it, as a container or as a file a container refers to (a VMDK's extents): no
// file belongs to two links. On failure AChain is empty.
TOpenReadDiskResult OpenReadDiskChain(const std::string& AFileName, const std::string& APassword,
                                      const std::vector<std::string>& ASearchFolders,
                                      const TReadVirtualDiskFactory& AFactory,
                                      std::vector<std::shared_ptr<TReadVirtualDisk>>& AChain,
                                      std::string& ErrorDesc);
