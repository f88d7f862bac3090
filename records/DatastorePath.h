#pragma once
// Datastore paths: "[datastore] dir/file". Delimiters are "\", "/" and "]"; the blank after
// "]" belongs to the datastore part. Functions of their arguments only; none raises.
#include <string>

// The part after the last delimiter (without the blank after a final "]"); the whole text
// when there is no delimiter.
std::string ExtractDSFileName(const std::string& Path);
// The part up to and including the last delimiter (with the blank after a final "]"); empty
// when there is no delimiter.
std::string ExtractDSFilePath(const std::string& Path);
// Drops one final "/" or "\".
std::string ExcludeTrailingDSPathDelim(const std::string& Path);

// The file-name parts of two datastore paths are equal, ASCII letter case ignored.
bool SameVMPath(const std::string& A, const std::string& B);
bool SameDiskFileName(const std::string& A, const std::string& B);
// A lookup key, equal for two disks exactly when their root files' names are the same by
// SameDiskFileName and their uuids are equal with ASCII case ignored.
std::string DiskFileAndUUIDKey(const std::string& RootFileName, const std::string& DiskUUID);
