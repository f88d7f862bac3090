#include "wizards/model/ScannedParentLinks.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/RotatedBackupInfo.h"
#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "wizards/model/RestoreBackupInfo.h"

namespace {

constexpr std::int64_t NoNumber = std::numeric_limits<std::int64_t>::max();

// Backups that may rest on one another: the same last folder name and the same VM, compared as
// the linking compares them (ASCII without case; the instance ids decide when set, else the
// BIOS ids).
std::string LinkKey(const std::string& AFolderName, const TVMInfo& VM) {
  std::string k;
  auto part = [&k](const std::string& S) {
    k += std::to_string(S.size());
    k += ':';
    k += UpperCaseAscii(S);
  };
  part(AFolderName);
  part(VM.VMName);
  part(ExtractDSFileName(VM.VMPath));
  part(VM.VMInstanceID);
  part(VM.VMInstanceID.empty() ? VM.VMSMBIOSID : std::string());
  return k;
}

// One group's backups in list order, each with its number and the linked set it belongs to:
// finds the first one whose number is not above a limit and that lies outside a given set.
class TCandidates {
 public:
  explicit TCandidates(const std::vector<std::int32_t>& ANumbers, const std::vector<int>& ASets) {
    while (FSize < ANumbers.size()) FSize *= 2;
    FNodes.assign(2 * FSize, TNode());
    for (std::size_t i = 0; i < ANumbers.size(); ++i) FNodes[FSize + i] = {ANumbers[i], ASets[i], NoNumber};
    for (std::size_t n = FSize; n-- > 1;) FNodes[n] = Merge(FNodes[2 * n], FNodes[2 * n + 1]);
  }

  void SetSet(std::size_t APos, int ASet) {
    std::size_t n = FSize + APos;
    FNodes[n].Set = ASet;
    for (n /= 2; n >= 1; n /= 2) FNodes[n] = Merge(FNodes[2 * n], FNodes[2 * n + 1]);
  }

  // The leftmost position with a number at most ALimit in a set other than ASet, or npos.
  std::size_t First(std::int64_t ALimit, int ASet) const {
    if (!Fits(FNodes[1], ALimit, ASet)) return std::string::npos;
    std::size_t n = 1;
    while (n < FSize) n = Fits(FNodes[2 * n], ALimit, ASet) ? 2 * n : 2 * n + 1;
    return n - FSize;
  }

 private:
  // The smallest number below the node and its set, and the smallest number of any other set.
  struct TNode {
    std::int64_t Number = NoNumber;
    int Set = -1;
    std::int64_t Other = NoNumber;
  };

  static TNode Merge(const TNode& A, const TNode& B) {
    const TNode& best = A.Number <= B.Number ? A : B;
    const auto other = [&best](const TNode& C) { return C.Set != best.Set ? C.Number : C.Other; };
    return {best.Number, best.Set, std::min(other(A), other(B))};
  }

  static bool Fits(const TNode& N, std::int64_t ALimit, int ASet) {
    return (N.Set != ASet ? N.Number : N.Other) <= ALimit;
  }

  std::size_t FSize = 1;
  std::vector<TNode> FNodes;
};

}  // namespace

void LinkScannedParents(const std::vector<TRestoreBackupInfo*>& B, std::uint64_t& ASteps) {
  const std::size_t n = B.size();
  // The groups and each backup's place in its group.
  std::unordered_map<std::string, std::size_t> groupOf;
  std::vector<std::vector<std::size_t>> members;
  std::vector<std::size_t> group(n), pos(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [it, added] =
        groupOf.emplace(LinkKey(LastPathComponent(B[i]->Folder), B[i]->BackupDetails.VMInfo), members.size());
    if (added) members.emplace_back();
    group[i] = it->second;
    pos[i] = members[group[i]].size();
    members[group[i]].push_back(i);
  }
  // The links made so far form trees; each tree is a set knowing its members and its root (the
  // one backup of it without a parent yet). A backup not yet linked is the root of its set.
  std::vector<int> setOf(n);
  std::vector<std::vector<std::size_t>> setMembers(n);
  std::vector<std::size_t> rootOf(n);
  for (std::size_t i = 0; i < n; ++i) {
    setOf[i] = static_cast<int>(i);
    setMembers[i] = {i};
    rootOf[i] = i;
  }
  std::vector<TCandidates> trees;
  trees.reserve(members.size());
  for (const auto& m : members) {
    std::vector<std::int32_t> numbers;
    std::vector<int> sets;
    for (std::size_t i : m) {
      numbers.push_back(B[i]->BackupNumber);
      sets.push_back(setOf[i]);
    }
    trees.emplace_back(numbers, sets);
  }

  for (std::size_t x = 0; x < n; ++x) {
    const TBackupDetails& d = B[x]->BackupDetails;
    if (d.BackupKind != bckkDiff && d.BackupKind != bckkIncr) continue;
    const std::string p = WithoutTrailingDelimiter(d.ParentFolder);
    if (p.empty()) continue;
    const auto g = groupOf.find(LinkKey(LastPathComponent(p), d.VMInfo));
    if (g == groupOf.end()) continue;
    ++ASteps;
    // Y's links lead back to X exactly when Y is in the tree X is the root of.
    const int sx = setOf[x];
    const std::size_t at = trees[g->second].First(B[x]->BackupNumber, sx);
    if (at == std::string::npos) continue;
    const std::size_t y = members[g->second][at];
    B[x]->SetParent(B[y]);
    const int sy = setOf[y];
    const std::size_t root = rootOf[static_cast<std::size_t>(sy)];
    int into = sy, from = sx;
    if (setMembers[static_cast<std::size_t>(into)].size() < setMembers[static_cast<std::size_t>(from)].size())
      std::swap(into, from);
    for (std::size_t m : setMembers[static_cast<std::size_t>(from)]) {
      ++ASteps;
      setOf[m] = into;
      trees[group[m]].SetSet(pos[m], into);
      setMembers[static_cast<std::size_t>(into)].push_back(m);
    }
    setMembers[static_cast<std::size_t>(from)].clear();
    setMembers[static_cast<std::size_t>(from)].shrink_to_fit();
    rootOf[static_cast<std::size_t>(into)] = root;
  }
}
