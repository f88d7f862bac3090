#pragma once
#include <cstdint>
#include <string>

// Bytes of the folder's filesystem available to the calling user. FreeBytes is 0 unless the
// result is true; an empty Folder gives false.
bool GetFolderFreeSpace(const std::string& Folder, int64_t& FreeBytes);
