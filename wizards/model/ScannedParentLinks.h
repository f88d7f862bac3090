#pragma once
// Links the differential and incremental backups of one scan to the scanned backups they rest
// on. For each such backup X in list order whose info file names a parent folder P, the first
// other backup Y in list order qualifies when its folder's last name equals P's (without case;
// so does a P equal to Y's folder), Y is of the same VM, Y's number is not above X's, and the
// links made so far do not lead from Y back to X (which would close a cycle). X rests on it.
//
// Work: O(n log^2 n) for n backups whatever the info files name (each query looks at one
// backup; re-labelling on joining two linked groups moves the smaller one). ASteps counts the
// backups looked at and re-labelled. One thread; nothing raises but std::bad_alloc.
#include <cstdint>
#include <vector>

class TRestoreBackupInfo;

void LinkScannedParents(const std::vector<TRestoreBackupInfo*>& ABackups, std::uint64_t& ASteps);
