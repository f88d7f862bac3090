#pragma once
// The backup-info file: the one file by which a backup folder describes itself ("Brontavex" +
// file-name id + ".bin"). The engine writes it when a VM backup has completed; the rotation, the
// restore side and the changed-area queries find and read it, locally or on an SFTP storage.
//
// All functions are stateless and thread-safe; none throws. They answer a success flag and a
// text. Finding and loading also say what kind of failure it was, because a folder whose file is
// missing, ambiguous or invalid is not a usable backup, while one whose storage could not be
// listed or read may still be: callers that delete or mark backups act only on the former.
//
// Names the file records for the container files (a disk's main file, its parent's main file and
// every produced file) are bare names inside the backup folder; a file naming anything else is
// refused. Datastore paths and folders it records are returned as stored.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/backupinfo/BackupInfoFormat.h"
#include "records/BackupDetails.h"
#include "records/FileForBackup.h"

class TVirtualIO;

// Waits the given milliseconds; tests pass their own to avoid real pauses.
using TBackupInfoPause = std::function<void(std::int32_t AMilliseconds)>;

class TBackupInfo {
 public:
  // A file larger than this is refused without being read.
  static constexpr std::int64_t MaxFileSizeB = kBackupInfoMaxFileSizeB;
  // The name pattern; the file-name id replaces "%s" (empty for a simple backup).
  static constexpr const char* FileNamePattern = "Brontavex%s.bin";

  // The pattern with "*" for the id: the mask every backup-info file name matches.
  static std::string FileNameMask();


  // Deletes a backup folder with everything below it (the storage's DeleteDir): its info files go
  // before anything else, and one that cannot be deleted keeps the rest, so wherever the deletion
  // stops, a folder that still holds an info file is whole.
  static bool DeleteBackupFolder(TVirtualIO* VirtualIO, const std::string& BackupFolder);
  // The same, with the storage's reason where the deletion met one of its bounds (the storage's
  // DeleteDir with ErrorDesc); empty otherwise.
  static bool DeleteBackupFolder(TVirtualIO* VirtualIO, const std::string& BackupFolder, std::string& ErrorDesc);

  // Writes the local file BackupInfoFileName (a full path) atomically: a crash leaves the old file
  // or none, and never a second file matching the name pattern. When BackupFolder is not empty
  // and BackupDetails.CheckDiskFilesOnLoad is set, every recorded content file in BackupFolder
  // must first have its recorded size; a file still being flushed is given up to ten reads a
  // second apart (APause replaces the real pause). A missing file never has its size, whatever
  // was recorded. Only a file LoadBackupInfo takes back is written: records it would refuse
  // (larger than MaxFileSizeB once escaped, more entries than it reads, incomplete or invalid)
  // fail with a text naming the file, and whatever was at the name stays as it was.
  static bool SaveBackupInfo(const std::string& BackupFolder, const std::string& BackupInfoFileName,
                             const TFilesForBackup& BackupFiles, const TBackupDetails& BackupDetails,
                             std::string& ErrorDesc, const TBackupInfoPause& APause = {});

  // The single file of BackupFolder matching Mask (the name pattern when empty). On success
  // ResultOrErrorDesc is the folder, the storage's delimiter and the name.
  static bool GetBackupInfoFileNameEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                                      const std::string& Mask, std::string& ResultOrErrorDesc,
                                      TBackupInfoFailure& Failure);
  static bool GetBackupInfoFileNameEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                                      const std::string& Mask, std::string& ResultOrErrorDesc);
  // The same over the local storage.
  static bool GetBackupInfoFileName(const std::string& BackupFolder, const std::string& Mask,
                                    std::string& ResultOrErrorDesc, TBackupInfoFailure& Failure);
  static bool GetBackupInfoFileName(const std::string& BackupFolder, const std::string& Mask,
                                    std::string& ResultOrErrorDesc);

  // Reads and validates BackupInfoFileName (a full path in the storage). An empty BackupFolder
  // skips the comparison of the content files' sizes. The snapshot configuration stays XML text.
  // On failure BackupFiles is empty and BackupDetails cleared.
  static bool LoadBackupInfoEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                               const std::string& BackupInfoFileName, TFilesForBackup& BackupFiles,
                               TBackupDetails& BackupDetails, std::string& ErrorDesc,
                               TBackupInfoFailure& Failure);
  static bool LoadBackupInfoEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                               const std::string& BackupInfoFileName, TFilesForBackup& BackupFiles,
                               TBackupDetails& BackupDetails, std::string& ErrorDesc);
  // The same over the local storage.
  static bool LoadBackupInfo(const std::string& BackupFolder, const std::string& BackupInfoFileName,
                             TFilesForBackup& BackupFiles, TBackupDetails& BackupDetails,
                             std::string& ErrorDesc, TBackupInfoFailure& Failure);
  static bool LoadBackupInfo(const std::string& BackupFolder, const std::string& BackupInfoFileName,
                             TFilesForBackup& BackupFiles, TBackupDetails& BackupDetails,
                             std::string& ErrorDesc);
};
