#pragma once
// Stored backups the restore wizard tests walk over: QCOW2 chains made by qemu-img with real
// info files, and what a walk must leave unchanged.
#include <QString>
#include <string>
#include <vector>

#include "records/FileForBackup.h"

class QTreeWidget;
class QTreeWidgetItem;

constexpr int StoredDiskBytes = 1024 * 1024;

// StoredDiskBytes of zeros with A at the start and B in the middle.
std::string Pattern(char A, char B);
// The record of disk ARoot ("web" or "web_1") of VM "web", stored as AFile.
TFileForBackup StoredDisk(const std::string& ARoot, const std::string& AFile);
// <root>/backups/web/full (two QCOW2 disks) and <root>/backups/web/incr (the first disk's
// child, relative backing "../full/web.qcow2"; the second again in full). The frozen data
// sits in <root>/frozen: web0.raw and web1.raw the full's, web.raw the incremental's disk 1.
// The VM's stored OVF descriptor names both containers.
void MakeBackups(const std::string& ARoot);
// Every file below AFolder with its size and modification time: a walk must leave it as it was.
std::vector<std::string> FolderState(const std::string& AFolder);
// The first item whose text holds Contains, in tree order; null when none does.
QTreeWidgetItem* FindItem(QTreeWidget* Tree, const QString& Contains);
