#pragma once
// The local files a backup keeps beside its disks (".vmx"/".vmxf" copies, the OVF file): their
// names come from the host, so each is checked to be one plain file-name component, and each is
// written and copied without ever following a link planted at its name.
#include <string>
#include <vector>

#include "foundation/FileStream.h"

// Not empty, not "." or "..", and without "/" or NUL: a name that stays inside its folder.
bool IsSafeFileNameComponent(const std::string& AName);

// Clears ErrorDesc; false with its text when ADiskBackupFolder is empty: the opening check of
// every backup of a VM's own files.
bool BackupFolderGiven(const std::string& ADiskBackupFolder, std::string& ErrorDesc);

// Folder + "/" + name (no second "/" when Folder already ends with one).
std::string BackupFilePath(const std::string& AFolder, const std::string& AName);

// Creates or truncates a backup file. A link at the name is refused (EFCreateError), never
// followed. Close reports a lost write (EWriteError).
class TBackupFileStream : public TFileStream {
 public:
  explicit TBackupFileStream(const std::string& AFileName);
  void Close() { CloseHandle(); }
};

// Copies ASrc over ADst unless ADst itself is the file ASrc (then nothing is done and ACopied
// is false); a link at ADst, even to ASrc, is refused. False with the system's error text.
bool CopyBackupFile(const std::string& ASrc, const std::string& ADst, bool& ACopied, std::string& ErrorDesc);

// Settles a backup file at ALocal once its writing ended: when AWritten and ABackupFolder is
// not empty, copies it to ABackupFolder under the same name (CopyBackupFile). On success the
// copy (when made) and ALocal are appended to CreatedFiles; otherwise ALocal is deleted when
// ACreated says this run made it. False when AWritten was false or the copy failed, with the
// copy's path and error text in ACopy and ACopyError.
bool SettleBackupFile(bool AWritten, bool ACreated, const std::string& ALocal, const std::string& ABackupFolder,
                      std::vector<std::string>& CreatedFiles, std::string& ACopy, std::string& ACopyError);
