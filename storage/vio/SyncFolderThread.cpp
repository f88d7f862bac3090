#include "storage/vio/SyncFolderThread.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "foundation/Compare.h"
#include "foundation/Crc32.h"
#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "foundation/TickCount.h"
#include "storage/vio/FileMask.h"
#include "storage/vio/SyncWriter.h"
#include "storage/vio/TransferLimit.h"

namespace {
constexpr std::int32_t kPieceSize = 524288;
constexpr std::int32_t kWriterBuffers = 8;
constexpr std::int64_t kWriteBehindThreshold = 10485760;
constexpr std::int64_t kFreeSpaceReserve = 10485760;
constexpr int kWaitMs = 5000;
const char* const kEndOfQueue = "*";
const char* const kPartSuffix = ".part";
const char* const kLogSource = "SyncFolderThread";

constexpr std::size_t kMaxNameBytes = 255;  // a name's limit on the file systems of both storages

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Removes the link itself: a storage deletes a link to a folder as a folder that is a link,
// and one to anything else (or nothing) as a file.
bool RemoveLink(TVirtualIO& AIO, const std::string& APath) {
  if (AIO.DirectoryExists(APath) ? !AIO.DeleteDir(APath) : !AIO.DeleteFile(APath)) return false;
  return !AIO.IsLink(APath);
}

// The temporary name of a copied file: the name + ".part" where that fits the name limit and
// names no other file of the folder (ATaken: the folder's files and the temporary names given
// so far, which gains the answer). Otherwise a dot name, as the safe saves' temporaries, so no
// listing mask of the program matches it: the name cut to fit (never inside a UTF-8
// character), told apart by the CRC of the whole name.
std::string PartName(const std::string& AName, std::set<std::string>& ATaken) {
  std::string part = AName + kPartSuffix;
  if (part.size() <= kMaxNameBytes && !ATaken.count(part)) {
    ATaken.insert(part);
    return part;
  }
  constexpr std::size_t kTagBytes = 1 + 8;  // "." + 8 hex digits
  std::size_t keep = std::min(AName.size(), kMaxNameBytes - 1 - kTagBytes - std::char_traits<char>::length(kPartSuffix));
  while (keep > 0 && keep < AName.size() && (static_cast<unsigned char>(AName[keep]) & 0xC0) == 0x80) --keep;
  std::string tagged = AName;
  for (;;) {
    char tag[kTagBytes + 1];
    std::snprintf(tag, sizeof tag, ".%08X", CalcCRC32(tagged.data(), static_cast<std::int64_t>(tagged.size())));
    part = "." + AName.substr(0, keep) + tag + kPartSuffix;
    if (!ATaken.count(part)) break;
    tagged += '+';
  }
  ATaken.insert(part);
  return part;
}
}  // namespace

TSyncFolderThread::TSyncFolderThread(TAppLog* AAppLog, const std::string& AThreadDescription,
                                     std::int32_t AThreadFailErrorCode, TVirtualIO* ASrcVirtualIO,
                                     TVirtualIO* ADstVirtualIO, const std::string& ASrcBaseFolder,
                                     const std::string& ADstBaseFolder, std::int64_t ACopyLimitBps_x64,
                                     const std::string& ALastFilesMask)
    : ThreadDescription(AThreadDescription),
      ThreadFailErrorCode(AThreadFailErrorCode),
      AppLog(AAppLog),
      SrcVirtualIO(ASrcVirtualIO),
      DstVirtualIO(ADstVirtualIO),
      SrcBaseFolder(ASrcBaseFolder),
      DstBaseFolder(ADstBaseFolder),
      CopyLimitBps_x64(ACopyLimitBps_x64),
      LastFilesMask(ALastFilesMask) {
  FThread = std::thread([this] {
    Execute();
    hEnded.Set();
  });
}

// A copy still running when its owner lets go is aborted rather than awaited to its end.
TSyncFolderThread::~TSyncFolderThread() {
  bool running;
  {
    std::lock_guard<std::mutex> g(Lock);
    running = !FFinished;
  }
  if (running) Abort();
  Terminate();
  WaitFor();
}

void TSyncFolderThread::Terminate() {
  FTerminated = true;
  hDataAvailable.Set();
}

void TSyncFolderThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

bool TSyncFolderThread::WaitFor(int ATimeoutMs) {
  if (!hEnded.WaitFor(ATimeoutMs)) return false;
  WaitFor();
  return true;
}

void TSyncFolderThread::AddFolderToQueue(const std::string& ASrcFolder) {
  std::int64_t size = 0;
  if (ASrcFolder != kEndOfQueue) size = std::max<std::int64_t>(0, SrcVirtualIO ? SrcVirtualIO->GetFilesSize(ASrcFolder, "*") : 0);
  std::lock_guard<std::mutex> g(Lock);
  SrcFolders.push_back(ASrcFolder);
  FProgressData.GrandTotalBytes = AddSaturated(FProgressData.GrandTotalBytes, size);
  hDataAvailable.Set();
}

void TSyncFolderThread::AddEOLToQueue() { AddFolderToQueue(kEndOfQueue); }

bool TSyncFolderThread::IsNotRunning() {
  std::lock_guard<std::mutex> g(Lock);
  return FFinished || FTerminated;
}

bool TSyncFolderThread::IsFailed(std::string& AErrorDesc) {
  std::lock_guard<std::mutex> g(Lock);
  AErrorDesc = ErrorDesc;
  return Failed;
}

void TSyncFolderThread::Abort(const std::string& AErrDesc) {
  std::lock_guard<std::mutex> g(Lock);
  Failed = true;
  ErrorDesc = AErrDesc.empty() ? "Aborted" : AErrDesc;
  hDataAvailable.Set();
}

TSyncFolderProgressData TSyncFolderThread::GetCurrentProgressData() {
  std::lock_guard<std::mutex> g(Lock);
  return FProgressData;
}

void TSyncFolderThread::LogMessage(TAppLogMsgType AKind, const std::string& AText) {
  if (AppLog) AppLog->LogMsg(AKind, kLogSource, AText);
}

std::string TSyncFolderThread::GetFailedDesc() {
  std::lock_guard<std::mutex> g(Lock);
  return Failed ? ErrorDesc : std::string();
}

bool TSyncFolderThread::UpdateProgress(std::int64_t ADone, std::int64_t AGrandDone) {
  std::lock_guard<std::mutex> g(Lock);
  FProgressData.DoneBytes = ADone;
  FProgressData.GrandDoneBytes = AGrandDone;
  return Failed;
}

bool TSyncFolderThread::StartFileProgress(std::int64_t ADone, std::int64_t ATotal, std::int64_t AGrandDone,
                                          const std::string& ADesc) {
  std::lock_guard<std::mutex> g(Lock);
  FProgressData.DoneBytes = ADone;
  FProgressData.TotalBytes = ATotal;
  FProgressData.GrandDoneBytes = AGrandDone;
  FProgressData.ProgressDesc = ADesc;
  return Failed;
}

void TSyncFolderThread::Execute() {
  {
    std::lock_guard<std::mutex> g(Lock);
    const char* why = !SrcVirtualIO            ? "SrcVirtualIO not assigned"
                      : !DstVirtualIO          ? "DstVirtualIO not assigned"
                      : SrcBaseFolder.empty()  ? "SrcBaseFolder not specified"
                      : DstBaseFolder.empty()  ? "DstBaseFolder not specified"
                                               : nullptr;
    if (why && !Failed) ErrorDesc = why;
    if (why) Failed = true;
    if (Failed) {
      FFinished = true;
      return;
    }
  }
  while (!FTerminated) {
    if (!hDataAvailable.WaitFor(kWaitMs)) {
      std::lock_guard<std::mutex> g(Lock);
      if (Failed) break;
      continue;
    }
    if (FTerminated) break;
    std::string folder;
    {
      std::lock_guard<std::mutex> g(Lock);
      if (Failed) break;
      if (!SrcFolders.empty()) {
        folder = SrcFolders.front();
        SrcFolders.pop_front();
      }
      if (SrcFolders.empty()) hDataAvailable.Reset();
    }
    if (folder == kEndOfQueue) break;
    if (folder.empty()) continue;
    std::string err;
    bool copied = false;
    try {
      copied = CopyFolder(folder, err);
    } catch (const std::exception& e) {  // an exception would end the process from this thread
      err = ExceptionText(e);
    } catch (...) {
      err = "Unknown exception";
    }
    if (!copied) {
      std::lock_guard<std::mutex> g(Lock);
      if (!Failed) ErrorDesc = err;  // an abort keeps its own text
      Failed = true;
      break;
    }
  }
  std::lock_guard<std::mutex> g(Lock);
  FFinished = true;
}

bool TSyncFolderThread::CopyFolder(const std::string& ASrcFolder, std::string& ErrorDesc) {
  ErrorDesc.clear();
  const std::string srcBase = SrcVirtualIO->IncludeTrailingPathDelim(SrcBaseFolder);
  if (!TextStartsWith(srcBase, ASrcFolder)) {
    ErrorDesc = "Invalid folder " + Quoted(ASrcFolder) + " - not in base folder " + Quoted(SrcBaseFolder);
    return false;
  }
  const std::string rel = ASrcFolder.substr(srcBase.size());
  std::string dstFolder = DstVirtualIO->IncludeTrailingPathDelim(DstBaseFolder) + DstVirtualIO->AdjustPathDelim(rel);
  const std::string srcFolder = SrcVirtualIO->IncludeTrailingPathDelim(ASrcFolder);
  const std::string shown = "\"" + SrcVirtualIO->ExcludeTrailingPathDelim(srcFolder) + "\" to \"" +
                            DstVirtualIO->ExcludeTrailingPathDelim(dstFolder);
  LogMessage(almtInfo, "Copying " + shown);

  bool prepared = false, createdFolder = false;
  std::vector<std::string> written;  // final names this run put in place
  std::string currentPart;
  auto copy = [&]() -> bool {
    std::string why;
    if (!SrcVirtualIO->Reconnect(why)) {
      ErrorDesc = "Can't connect to source storage";
      AppendNonEmptyWithSep(ErrorDesc, why, " : ");
      return false;
    }
    if (!DstVirtualIO->Reconnect(why)) {
      ErrorDesc = "Can't connect to destination storage";
      AppendNonEmptyWithSep(ErrorDesc, why, " : ");
      return false;
    }
    createdFolder = !DstVirtualIO->DirectoryExists(dstFolder);
    if (!DstVirtualIO->ForceDirectories(dstFolder, why)) {
      ErrorDesc = "Can't prepare destination folder " + Quoted(dstFolder);
      AppendNonEmptyWithSep(ErrorDesc, why, " : ");
      return false;
    }
    prepared = true;
    dstFolder = DstVirtualIO->IncludeTrailingPathDelim(dstFolder);
    std::int64_t freeSpace = 0;
    const bool haveFree = DstVirtualIO->GetFreeSpaceInt64(dstFolder, freeSpace, why);

    std::vector<std::string> names;
    if (!SrcVirtualIO->GetFileNames(srcFolder, "*", names)) {
      // The local storage answers false for a folder without files, which counts as copied;
      // a folder that is missing or cannot be listed fails.
      if (!SrcVirtualIO->DirectoryExists(srcFolder)) {
        ErrorDesc = "Source folder " + Quoted(SrcVirtualIO->ExcludeTrailingPathDelim(srcFolder)) + " not found";
        return false;
      }
      if (SrcVirtualIO->GetFilesSize(srcFolder, "*") < 0) {
        ErrorDesc = "Can't list source folder " + Quoted(SrcVirtualIO->ExcludeTrailingPathDelim(srcFolder));
        AppendNonEmptyWithSep(ErrorDesc, SrcVirtualIO->LastListBoundText(), " : ");
        return false;
      }
      return true;
    }
    // Each file takes its final name right after its copy: the files that complete a folder go
    // last, so none of them is in place before every other file is.
    if (!LastFilesMask.empty())
      std::stable_partition(names.begin(), names.end(),
                            [&](const std::string& N) { return !MatchesFileMask(N, LastFilesMask); });
    std::set<std::string> taken(names.begin(), names.end());
    for (const auto& name : names) {
      const std::string src = srcFolder + name, dst = dstFolder + name;
      const std::int64_t srcSize = SrcVirtualIO->GetFileSizeInt64(src);
      if (srcSize < 0) {
        ErrorDesc = "Get file size " + Quoted(src) + " fail";
        return false;
      }
      // Listings report a link by its target: a link planted in a backup folder would carry an
      // outside file along, so only regular files go.
      if (!SrcVirtualIO->IsRegularFile(src)) {
        LogMessage(almtWarning, "Skipped " + Quoted(src) + ": not a regular file (links are not copied)");
        continue;
      }
      // Only a regular file of the source's size counts as copied: size queries follow links,
      // and a link at the name (whatever it points to) or a folder is no copy.
      const bool dstFile = DstVirtualIO->IsRegularFile(dst);
      const bool dstLink = !dstFile && DstVirtualIO->IsLink(dst);
      const std::int64_t dstSize = dstFile ? DstVirtualIO->GetFileSizeInt64(dst) : -1;
      if (dstFile && dstSize == srcSize) {
        FGrandSavedBytes_x64 = AddSaturated(FGrandSavedBytes_x64, srcSize);
        StartFileProgress(srcSize, srcSize, FGrandSavedBytes_x64, name);
        continue;
      }
      if (!dstFile && !dstLink && DstVirtualIO->DirectoryExists(dst)) {
        ErrorDesc = "Destination " + Quoted(dst) + " is not a regular file";
        return false;
      }
      // Sizes and free space as a server states them: the sums stop at the largest size.
      if (haveFree) {
        freeSpace = AddSaturated(freeSpace, std::max<std::int64_t>(dstSize, 0));
        if (freeSpace < AddSaturated(srcSize, kFreeSpaceReserve)) {
          ErrorDesc = "Not enought free space";
          return false;
        }
        freeSpace -= srcSize;
      }
      const std::string partName = PartName(name, taken), part = dstFolder + partName;
      // Whatever a stale temporary name holds (a link above all) goes rather than being written through.
      DstVirtualIO->DeleteFile(part);
      currentPart = part;
      const bool copied = srcSize < kWriteBehindThreshold ? CopyFileDirect(src, part, ErrorDesc)
                                                          : CopyFileBuffered(src, part, ErrorDesc);
      if (!copied) return false;
      std::int64_t modTime = 0;
      if (!SrcVirtualIO->GetFileModTime(src, modTime) || !DstVirtualIO->SetFileModTime(part, modTime)) {
        ErrorDesc = "Setting the modification time of " + Quoted(part) + " fail";
        return false;
      }
      // An older copy of another size, or a link at the name, gives way only once the new one
      // is complete; the rename itself never replaces. A link goes as a link, never followed.
      if (dstFile && !DstVirtualIO->DeleteFile(dst)) {
        ErrorDesc = "Deleting file " + Quoted(dst) + " fail";
        return false;
      }
      if (dstLink && !RemoveLink(*DstVirtualIO, dst)) {
        ErrorDesc = "Deleting link " + Quoted(dst) + " fail";
        return false;
      }
      if (!DstVirtualIO->RenameFile(part, dst)) {
        ErrorDesc = "Renaming file " + Quoted(partName) + " -> " + Quoted(name) + " fail";
        return false;
      }
      currentPart.clear();
      written.push_back(dst);
    }
    return true;
  };
  // A storage that throws rather than answering fails the folder with the reason, and the
  // clean-up below still runs.
  bool result = false;
  try {
    result = copy();
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
  }
  if (!result && prepared) {
    // Nothing half-copied stays behind, and nothing this run did not write is touched. What it
    // put in place goes newest first, so the files that complete a folder go before the rest,
    // and a file that stays keeps the older ones with it.
    std::string ignored;
    DstVirtualIO->Reconnect(ignored);
    bool removed = true;
    for (auto file = written.rbegin(); removed && file != written.rend(); ++file)
      removed = DstVirtualIO->DeleteFile(*file);
    if (removed && !currentPart.empty()) DstVirtualIO->DeleteFile(currentPart);
    if (removed && createdFolder) DstVirtualIO->DeleteDir(dstFolder, LastFilesMask);
  }
  if (result)
    LogMessage(almtInfo, "Copy " + shown + " OK");
  else
    LogMessage(almtError, "Copy " + shown + " fail : " + ErrorDesc);
  return result;
}

bool TSyncFolderThread::OpenFiles(const std::string& ASrcFile, const std::string& ADstFile, std::int64_t& ASize,
                                  TVirtualIOFileHandlePtr& ASrc, TVirtualIOFileHandlePtr& ADst,
                                  std::string& ErrorDesc) {
  ErrorDesc.clear();
  ASize = SrcVirtualIO->GetFileSizeInt64(ASrcFile);
  if (ASize < 0) {
    ErrorDesc = "Get file size fail " + Quoted(ASrcFile);
    return false;
  }
  std::string why;
  ASrc = SrcVirtualIO->OpenFileForRead(ASrcFile, why);
  if (!ASrc) {
    ErrorDesc = "Open file " + Quoted(ASrcFile) + " fail";
    AppendNonEmptyWithSep(ErrorDesc, why, " : ");
    return false;
  }
  ADst = DstVirtualIO->CreateFile(ADstFile, ASize, why);
  if (!ADst) {
    ErrorDesc = "Create file " + Quoted(ADstFile) + " fail";
    AppendNonEmptyWithSep(ErrorDesc, why, " : ");
    return false;
  }
  return true;
}

namespace {
// A destination that cannot be closed may not hold all its data.
bool CloseDestination(TVirtualIOFileHandle& ADst, const std::string& ADstFile, std::string& ErrorDesc) {
  std::string why;
  if (ADst.Close(why)) return true;
  ErrorDesc = "Close file " + Quoted(ADstFile) + " fail";
  AppendNonEmptyWithSep(ErrorDesc, why, " : ");
  return false;
}

std::string ShrankText(const std::string& AFile, std::int64_t APosition, std::int64_t ASize) {
  return "ReadBuffer fail : " + Quoted(AFile) + " ended at " + std::to_string(APosition) + " of " +
         std::to_string(ASize) + " bytes (the file shrank during the copy)";
}

// The next piece of ASrcFile (ASize bytes, ARemaining of them from APosition on) into ABuffer:
// its byte count, or -1 with the reason, also when the file ends early.
std::int32_t ReadPiece(TVirtualIOFileHandle& ASrc, const std::string& ASrcFile, std::int64_t APosition,
                       std::int64_t ARemaining, std::int64_t ASize, std::uint8_t* ABuffer, std::string& ErrorDesc) {
  std::string why;
  const std::int32_t n =
      ASrc.ReadBytes(APosition, ABuffer, static_cast<std::int32_t>(std::min<std::int64_t>(kPieceSize, ARemaining)), why);
  if (n < 0) {
    ErrorDesc = "ReadBuffer fail";
    AppendWithSep(ErrorDesc, why, " : ");
    return -1;
  }
  if (n == 0) {
    ErrorDesc = ShrankText(ASrcFile, APosition, ASize);
    return -1;
  }
  return n;
}
}  // namespace

bool TSyncFolderThread::CopyFileDirect(const std::string& ASrcFile, const std::string& ADstFile,
                                       std::string& ErrorDesc) {
  std::int64_t size = 0;
  TVirtualIOFileHandlePtr src, dst;  // dst is released first
  if (!OpenFiles(ASrcFile, ADstFile, size, src, dst, ErrorDesc)) return false;
  if (size == 0) return CloseDestination(*dst, ADstFile, ErrorDesc);
  if (StartFileProgress(0, size, FGrandSavedBytes_x64, SrcVirtualIO->ExtractFileName(ASrcFile))) {
    ErrorDesc = GetFailedDesc();
    return false;
  }
  std::vector<std::uint8_t> buf(kPieceSize);
  const std::uint32_t startTick = GetTickCountNonZero();
  std::int64_t position = 0, remaining = size, done = 0;
  while (remaining > 0) {
    const std::int32_t n = ReadPiece(*src, ASrcFile, position, remaining, size, buf.data(), ErrorDesc);
    if (n < 0) return false;
    std::string why;
    if (dst->WriteBytes(position, buf.data(), n, why) != n) {
      ErrorDesc = "WriteBuffer fail";
      AppendWithSep(ErrorDesc, why, " : ");
      return false;
    }
    FGrandSavedBytes_x64 = AddSaturated(FGrandSavedBytes_x64, n);
    done += n;
    if (UpdateProgress(done, FGrandSavedBytes_x64)) {
      ErrorDesc = GetFailedDesc();
      return false;
    }
    position += n;
    remaining -= n;
    if (remaining > 0 && !ApplyTransferLimit(startTick, done, CopyLimitBps_x64, [this] {
          std::string ignored;
          return IsFailed(ignored);
        })) {
      IsFailed(ErrorDesc);
      return false;
    }
  }
  return CloseDestination(*dst, ADstFile, ErrorDesc);
}

bool TSyncFolderThread::WaitForFreeBuffer(TSyncWriter& AWriter, TSyncWriterBuffer*& ABuffer, std::int64_t ADone,
                                          std::string& ErrorDesc) {
  for (;;) {
    auto writerGone = [&] {
      if (AWriter.IsFailed(ErrorDesc)) return true;
      if (AWriter.IsNotRunning()) {
        ErrorDesc = "TSyncWriter not running";
        return true;
      }
      return false;
    };
    if (writerGone()) return false;
    if (!AWriter.WaitForFreeAvailable(kWaitMs)) {
      if (UpdateProgress(ADone, FGrandSavedBytes_x64)) {
        ErrorDesc = GetFailedDesc();
        return false;
      }
      continue;
    }
    if (writerGone()) return false;
    ABuffer = AWriter.GetFreeBuffer();
    if (!ABuffer) {
      ErrorDesc = "TSyncWriter.GetFreeBuffer = nil";
      return false;
    }
    return true;
  }
}

bool TSyncFolderThread::CopyFileBuffered(const std::string& ASrcFile, const std::string& ADstFile,
                                         std::string& ErrorDesc) {
  std::int64_t size = 0;
  TVirtualIOFileHandlePtr src, dst;
  if (!OpenFiles(ASrcFile, ADstFile, size, src, dst, ErrorDesc)) return false;
  if (size == 0) return CloseDestination(*dst, ADstFile, ErrorDesc);
  if (StartFileProgress(0, size, FGrandSavedBytes_x64, SrcVirtualIO->ExtractFileName(ASrcFile))) {
    ErrorDesc = GetFailedDesc();
    return false;
  }
  bool result;
  {
    // The writer uses dst alone until it has ended; its destructor waits for that.
    TSyncWriter writer(dst.get(), kWriterBuffers, kPieceSize, CopyLimitBps_x64);
    auto copy = [&]() -> bool {
      TSyncWriterBuffer* buffer = nullptr;
      std::int64_t position = 0, remaining = size, done = 0;
      while (remaining > 0) {
        if (!buffer && !WaitForFreeBuffer(writer, buffer, done, ErrorDesc)) return false;
        const std::int32_t n = ReadPiece(*src, ASrcFile, position, remaining, size, buffer->Data.data(), ErrorDesc);
        if (n < 0) return false;
        buffer->Offset_x64 = position;
        buffer->Count = n;
        writer.AddWriteBuffer(buffer);
        buffer = nullptr;
        FGrandSavedBytes_x64 = AddSaturated(FGrandSavedBytes_x64, n);
        done += n;
        if (UpdateProgress(done, FGrandSavedBytes_x64)) {
          ErrorDesc = GetFailedDesc();
          return false;
        }
        position += n;
        remaining -= n;
      }
      writer.AddEOFWriteBuffer();
      writer.WaitFor();
      return !writer.IsFailed(ErrorDesc);
    };
    result = copy();
    if (!result) writer.Abort();
    writer.WaitFor();
  }
  return result && CloseDestination(*dst, ADstFile, ErrorDesc);
}
