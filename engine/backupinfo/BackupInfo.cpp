/*
 * Saves, finds and loads the info file of a backup folder. Saving waits for the content files to
 * reach their recorded sizes if asked to, builds the text, runs it through the parser and checker
 * in memory, and writes it only when both accept it. Loading runs the same parser and checker over
 * the bytes read from a storage. The overloads without a storage use the local one, and those
 * without a failure kind drop it.
 */
#include "engine/backupinfo/BackupInfo.h"

#include <chrono>
#include <thread>
#include <vector>

#include "engine/backupinfo/BackupInfoCheck.h"
#include "engine/backupinfo/BackupInfoReader.h"
#include "engine/backupinfo/BackupInfoWriter.h"
#include "engine/backupinfo/FolderListing.h"
#include "foundation/FileSave.h"
#include "foundation/FileUtils.h"
#include "foundation/MemoryStream.h"
#include "foundation/TextUtils.h"
#include "records/VMInfo.h"
#include "storage/vio/VirtualIOLocal.h"

namespace {

// Must stay above kTooLarge, which is built from it: constants like these are initialised from top
// to bottom. The bare form serves the save message, which brings its own lead-in.
const std::string kLargerThanLimit = "larger than " + std::to_string(TBackupInfo::MaxFileSizeB) + " bytes";
const std::string kTooLarge = "Invalid file : " + kLargerThanLimit;

// A memory stream that refuses to grow past its limit, so a file that grows (or a storage that
// under-reports its size) cannot make the read unbounded.
class TBoundedMemoryStream : public TMemoryStream {
 public:
  explicit TBoundedMemoryStream(std::int64_t ALimit) : FLimit(ALimit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // Measures where this write would end, not the bytes already held: at position 100 a write of
    // 50 needs 150. The test comes before the base call, so the stream does not grow for a refused
    // write.
    Refuse(Position() + Count);
    return TMemoryStream::Write(Buffer, Count);
  }
  void SetSize(int64_t NewSize) override {
    Refuse(NewSize);
    TMemoryStream::SetSize(NewSize);
  }
  bool Exceeded() const { return FExceeded; }

 private:
  // A size equal to the limit passes. The flag outlives the exception, so LoadBackupInfoEx can
  // still ask Exceeded when all it gets back from the read is false.
  void Refuse(int64_t ASize) {
    if (ASize <= FLimit) return;
    FExceeded = true;
    throw EWriteError(kTooLarge);
  }
  std::int64_t FLimit;
  bool FExceeded = false;
};

// Up to ten reads of a content file's local size, pausing a second after each one that differs.
bool WaitForContentSize(const std::string& AFileName, const TBackupFileInfo& AFile, const TBackupInfoPause& APause,
                        std::string& ErrorDesc) {
  constexpr int kReads = 10;
  // The loop ends only through the returns inside. The pause comes before the test for the last
  // read, so a file that keeps differing costs ten pauses, about ten seconds, before it fails.
  for (int read = 1;; ++read) {
    const std::int64_t size = GetFileSize64(AFileName);
    // A missing file reads as -1, so a negative recorded size matches nothing.
    if (size >= 0 && size == AFile.FileSize_x64) return true;
    // Waiting cannot help a negative recorded size, so it fails after one read and without a
    // pause.
    const bool never = AFile.FileSize_x64 < 0;
    if (!never) {
      if (APause) APause(1000);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    if (never || read == kReads) {
      ErrorDesc = "Size of backup content file \"" + AFile.FileName + "\" " + std::to_string(size) +
                  " <> required file size " + std::to_string(AFile.FileSize_x64);
      return false;
    }
  }
}

// Why the reader would not take back what the writer makes of the records; empty when it would.
// An index past the reader's bound would be skipped, so the records would come back short.
std::string ReadBackRefusal(const TFilesForBackup& AFiles, const TBackupDetails& ADetails, std::string& AContent) {
  // Indexes start at zero, so a highest index of 9 would admit 10 entries; hence the added one.
  constexpr std::size_t kMaxEntries = static_cast<std::size_t>(kMaxIndexedKey) + 1;
  const std::string most = "more than " + std::to_string(kMaxEntries) + " ";
  if (AFiles.size() > kMaxEntries) return most + "disk files";
  for (std::size_t i = 0; i < AFiles.size(); ++i) {
    const std::string disk = " for disk file [" + std::to_string(i) + "]";
    if (AFiles[i].Files.size() > kMaxEntries) return most + "content files" + disk;
    if (AFiles[i].MetaDatas.size() > kMaxEntries) return most + "metadata pairs" + disk;
  }
  if (!BackupInfoContent(AFiles, ADetails, AContent)) return kLargerThanLimit;
  // What is parsed back is thrown away; only the text in AContent goes on to the save.
  TParsedBackupInfo parsed;
  TFilesForBackup files;
  std::string error;
  TBackupInfoFailure kind = bifNone;
  // The empty folder switches off the comparison of content sizes, so the local storage is passed
  // along but not asked about any file.
  if (!ParseBackupInfo(AContent, parsed, error) || !CheckBackupInfo(parsed, LocalVirtualIO(), "", files, error, kind))
    return error;
  return {};
}

}  // namespace

std::string TBackupInfo::FileNameMask() {
  std::string mask = FileNamePattern;
  // Overwrites the two characters "%s", which gives "Brontavex*.bin". The pattern must keep its
  // "%s": without it find returns npos and replace throws std::out_of_range.
  return mask.replace(mask.find("%s"), 2, "*");
}

bool TBackupInfo::DeleteBackupFolder(TVirtualIO* VirtualIO, const std::string& BackupFolder) {
  std::string ignored;
  return DeleteBackupFolder(VirtualIO, BackupFolder, ignored);
}

bool TBackupInfo::DeleteBackupFolder(TVirtualIO* VirtualIO, const std::string& BackupFolder, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // The mask tells DeleteDir which files are the info files. A null storage gives false with
  // ErrorDesc left empty.
  return VirtualIO && VirtualIO->DeleteDir(BackupFolder, FileNameMask(), ErrorDesc);
}

bool TBackupInfo::SaveBackupInfo(const std::string& BackupFolder, const std::string& BackupInfoFileName,
                                 const TFilesForBackup& BackupFiles, const TBackupDetails& BackupDetails,
                                 std::string& ErrorDesc, const TBackupInfoPause& APause) {
  ErrorDesc.clear();
  if (BackupInfoFileName.empty()) {
    ErrorDesc = "Undefined backup info file name";
    return false;
  }
  // The files are waited for one after another, each with its own ten reads, and the first that
  // never matches ends the save before anything is written.
  if (!BackupFolder.empty() && BackupDetails.CheckDiskFilesOnLoad) {
    const std::string folder = LocalVirtualIO().IncludeTrailingPathDelim(BackupFolder);
    for (const TFileForBackup& disk : BackupFiles)
      for (const TBackupFileInfo& file : disk.Files)
        if (!WaitForContentSize(folder + file.FileName, file, APause, ErrorDesc)) return false;
  }
  // A file its own reader refuses would stand for a backup that cannot be used: nothing is written.
  std::string content;
  if (const std::string why = ReadBackRefusal(BackupFiles, BackupDetails, content); !why.empty()) {
    ErrorDesc = "Backup info file \"" + BackupInfoFileName + "\" not saved : " + why;
    return false;
  }
  // Writes the very text that was parsed back above, not a second rendering of the records.
  return SaveAnsiStrToFile(BackupInfoFileName, content, ErrorDesc);
}

bool TBackupInfo::GetBackupInfoFileNameEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                                          const std::string& Mask, std::string& ResultOrErrorDesc,
                                          TBackupInfoFailure& Failure) {
  // Each failure leaves through here, so the kind and the text are set together.
  const auto fail = [&](TBackupInfoFailure AKind, std::string AText) {
    Failure = AKind;
    ResultOrErrorDesc = std::move(AText);
    return false;
  };
  Failure = bifNone;
  if (BackupFolder.empty()) return fail(bifArguments, "Backup folder not specified");
  if (!VirtualIO) return fail(bifArguments, "VirtualIO not specified");
  std::vector<std::string> names;
  // A failed listing must not look like an empty one: it gives bifStorage, which leaves open
  // whether the info file exists, while a listing without a match gives bifNotFound.
  if (!ListFolderFiles(*VirtualIO, BackupFolder, Mask.empty() ? FileNameMask() : Mask, names)) {
    std::string text = "Can't list backup folder \"" + BackupFolder + "\"";
    AppendNonEmptyWithSep(text, VirtualIO->LastListBoundText(), " : ");
    return fail(bifStorage, std::move(text));
  }
  if (names.empty()) return fail(bifNotFound, "Backup info file not found");
  if (names.size() > 1) return fail(bifMultiple, "Multiple backup info files found");
  // Exactly one name is left at this point, so front is the answer and not a pick among several.
  ResultOrErrorDesc = VirtualIO->IncludeTrailingPathDelim(BackupFolder) + names.front();
  return true;
}

bool TBackupInfo::GetBackupInfoFileNameEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                                          const std::string& Mask, std::string& ResultOrErrorDesc) {
  TBackupInfoFailure failure;
  return GetBackupInfoFileNameEx(VirtualIO, BackupFolder, Mask, ResultOrErrorDesc, failure);
}

bool TBackupInfo::GetBackupInfoFileName(const std::string& BackupFolder, const std::string& Mask,
                                        std::string& ResultOrErrorDesc, TBackupInfoFailure& Failure) {
  return GetBackupInfoFileNameEx(&LocalVirtualIO(), BackupFolder, Mask, ResultOrErrorDesc, Failure);
}

bool TBackupInfo::GetBackupInfoFileName(const std::string& BackupFolder, const std::string& Mask,
                                        std::string& ResultOrErrorDesc) {
  return GetBackupInfoFileNameEx(&LocalVirtualIO(), BackupFolder, Mask, ResultOrErrorDesc);
}

bool TBackupInfo::LoadBackupInfoEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                                   const std::string& BackupInfoFileName, TFilesForBackup& BackupFiles,
                                   TBackupDetails& BackupDetails, std::string& ErrorDesc,
                                   TBackupInfoFailure& Failure) {
  // Empties both outputs as well, because CheckBackupInfo fills BackupFiles disk by disk: with a
  // fault in the third disk, the first two are already in it.
  const auto fail = [&](TBackupInfoFailure AKind, std::string AText) {
    BackupFiles.clear();
    ClearBackupDetails(BackupDetails);
    Failure = AKind;
    ErrorDesc = std::move(AText);
    return false;
  };
  ErrorDesc.clear();
  Failure = bifNone;
  BackupFiles.clear();
  ClearBackupDetails(BackupDetails);
  if (BackupInfoFileName.empty()) return fail(bifArguments, "Undefined backup info file name");
  if (!VirtualIO) return fail(bifArguments, "VirtualIO not specified");
  // The checker joins folder and file name by plain concatenation, so the delimiter has to be
  // added here. An empty folder stays empty, since that is what tells the checker to skip the
  // sizes.
  const std::string checkFolder = BackupFolder.empty() ? "" : VirtualIO->IncludeTrailingPathDelim(BackupFolder);

  // An unknown size (-1) is left to the read to explain.
  const std::int64_t size = VirtualIO->GetFileSizeInt64(BackupInfoFileName);
  // Refuses by the stated size before any data is transferred; a file of exactly MaxFileSizeB
  // passes. The bounded stream below holds the same limit when the stated size is unknown or too
  // low.
  if (size > MaxFileSizeB) return fail(bifInvalid, kTooLarge);
  if (size == 0) return fail(bifInvalid, "Empty file");
  TBoundedMemoryStream data(MaxFileSizeB);
  std::string readError;
  if (!VirtualIO->ReadStreamFromFile(BackupInfoFileName, &data, readError)) {
    // Asked first, because an oversized file is bad content and makes the backup invalid, while
    // any other failed read says nothing about the backup and stays bifStorage.
    if (data.Exceeded()) return fail(bifInvalid, kTooLarge);
    return fail(bifStorage, readError.empty() ? "Can't read \"" + BackupInfoFileName + "\"" : readError);
  }

  TParsedBackupInfo parsed;
  std::string error;
  // The view borrows the stream's memory, so data has to outlive the parse.
  if (!ParseBackupInfo(std::string_view(reinterpret_cast<const char*>(data.Memory()),
                                        static_cast<std::size_t>(data.Size())),
                       parsed, error))
    return fail(bifInvalid, error);
  TBackupInfoFailure kind = bifNone;
  if (!CheckBackupInfo(parsed, *VirtualIO, checkFolder, BackupFiles, error, kind)) return fail(kind, error);
  // The checker moves the disks out of parsed but only reads Details, so these are still whole
  // here. They are handed over last, once nothing can fail any more.
  BackupDetails = std::move(parsed.Details);
  return true;
}

bool TBackupInfo::LoadBackupInfoEx(TVirtualIO* VirtualIO, const std::string& BackupFolder,
                                   const std::string& BackupInfoFileName, TFilesForBackup& BackupFiles,
                                   TBackupDetails& BackupDetails, std::string& ErrorDesc) {
  TBackupInfoFailure failure;
  return LoadBackupInfoEx(VirtualIO, BackupFolder, BackupInfoFileName, BackupFiles, BackupDetails, ErrorDesc,
                          failure);
}

bool TBackupInfo::LoadBackupInfo(const std::string& BackupFolder, const std::string& BackupInfoFileName,
                                 TFilesForBackup& BackupFiles, TBackupDetails& BackupDetails,
                                 std::string& ErrorDesc, TBackupInfoFailure& Failure) {
  // The address of the local storage is never null, so bifArguments from this call can only mean
  // an empty file name.
  return LoadBackupInfoEx(&LocalVirtualIO(), BackupFolder, BackupInfoFileName, BackupFiles, BackupDetails,
                          ErrorDesc, Failure);
}

bool TBackupInfo::LoadBackupInfo(const std::string& BackupFolder, const std::string& BackupInfoFileName,
                                 TFilesForBackup& BackupFiles, TBackupDetails& BackupDetails,
                                 std::string& ErrorDesc) {
  return LoadBackupInfoEx(&LocalVirtualIO(), BackupFolder, BackupInfoFileName, BackupFiles, BackupDetails,
                          ErrorDesc);
}
