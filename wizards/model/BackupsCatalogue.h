#pragma once
// The restore wizard's catalogue of a backups folder: every readable backup-info file in the
// folder and two levels below it, linked to the backups they rest on and sorted by VM and
// number, with the tree the wizard shows as plain nodes. In conversion mode a folder without
// backups yields its folders of loose disk files instead. Local folders only; nothing raises.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "wizards/model/RestoreBackupInfo.h"

// Image indexes of the wizard's tree pictures.
enum TBackupsTreeImage : int {
  btiUnknownKind = 0,
  btiFolder = 2,
  btiFolderOpen = 3,
  btiVM = 7,
  btiInvalid = 10,
  btiFull = 23,
  btiDiffIncr = 24,
};

struct TBackupsTreeNode {
  std::string Text;
  int ImageIndex = 0;
  int SelectedIndex = 0;
  int ExpandedIndex = 0;
  bool Expanded = false;
  TRestoreBackupInfo* Data = nullptr;  // owned by the catalogue's list; none for a VM node
  std::vector<TBackupsTreeNode> Children;
};

// What one scan did, for tests and benchmarks that check the scan grows with its input and not
// with what the info files claim: info files loaded, candidates looked at while linking
// parents among the scanned backups, and parents walked while reading chains from disk.
struct TCatalogueWork {
  std::uint64_t InfoReads = 0;
  std::uint64_t LinkSteps = 0;
  std::uint64_t ChainSteps = 0;
};

struct TBackupsCatalogue {
  std::vector<std::unique_ptr<TRestoreBackupInfo>> BackupsObjects;
  // The parents read from disk for the scanned backups, shared by the backups resting on them.
  std::vector<std::unique_ptr<TRestoreBackupInfo>> ReadParents;
  TCatalogueWork Work;
  std::vector<TBackupsTreeNode> Tree;
  bool ConvertStandAloneDisk = false;
  // Child indexes from the top level down to the node selected first; empty for none.
  std::vector<std::size_t> SelectedPath;
  // The folders the current walk has listed, by device and inode: links may lead to a folder
  // again (even to one of its parents), which is walked only where it is first reached.
  std::set<std::pair<std::uint64_t, std::uint64_t>> WalkedFolders;

  void Clear();
  const TBackupsTreeNode* SelectedNode() const;
};

// Scans AFolder (already expanded) into ACatalogue. ARestoreToESX false: conversion mode, which
// falls back to loose disk files. On false ErrorDesc says why and the catalogue is empty.
bool ScanBackupsFolder(const std::string& AFolder, bool ARestoreToESX, TBackupsCatalogue& ACatalogue,
                       std::string& ErrorDesc);
// The two walks: backups from info files, and folders of loose disk files below AParent (the
// tree's top level when null). ALevel 0 is the chosen folder; levels up to 2 are searched. A
// folder in ACatalogue.WalkedFolders is passed over; a walk starts with it empty.
void CollectFolderBackups(const std::string& AFolder, int ALevel, TBackupsCatalogue& ACatalogue);
void CollectStandAloneDisks(TBackupsTreeNode* AParent, const std::string& AFolder, int ALevel,
                            TBackupsCatalogue& ACatalogue);
// The catalogue's order: VM path without case, then number, then date-time (to the millisecond).
int CompareRestoreBackups(const TRestoreBackupInfo& A, const TRestoreBackupInfo& B);
// A backup node's text: "YYYY.MM.DD / HH:NN, Full, 1.2 GB" or "... - INVALID".
std::string BackupNodeText(const TRestoreBackupInfo& ABackup);
