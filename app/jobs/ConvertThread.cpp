/*
 * Converts the disks of a stored backup in four stages that must run in order: prepare the
 * folders, measure the disks and name their results, move the data, save the VM's own files. A
 * failure in the first two stages ends the run before a container is written. FResults runs
 * parallel to DiskInfo and carries the options and file names chosen while measuring to the
 * conversion itself. Each converted disk is added to one list, which the OVF descriptor is later
 * written from.
 */
#include "app/jobs/ConvertThread.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/jobs/ConversionFormat.h"
#include "app/jobs/DiskChainPrep.h"
#include "engine/BackupVMXFiles.h"
#include "engine/ConvertVMDisk.h"
#include "engine/ConvertedOVF.h"
#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "platform/SysError.h"
#include "records/DatastorePath.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadVirtualDisk.h"

namespace fs = std::filesystem;

namespace {

// Strips every trailing slash, so "/out" and "/out//" count as one folder in the prepared set. A
// path of slashes alone comes back empty, which PrepareFolders rejects as undefined.
std::string WithoutTrailingDelim(std::string AFolder) {
  while (!AFolder.empty() && AFolder.back() == '/') AFolder.pop_back();
  return AFolder;
}

std::string WithTrailingDelim(const std::string& AFolder) {
  return !AFolder.empty() && AFolder.back() == '/' ? AFolder : AFolder + "/";
}

// Creates AFolder with its parents unless the run prepared it already. Folders compare
// exactly: local paths are case-sensitive.
bool PrepareFolder(const std::string& AFolder, std::set<std::string>& APrepared, std::string& AErrorDesc) {
  if (APrepared.count(AFolder)) return true;
  std::error_code ec;
  fs::create_directories(AFolder, ec);
  // A folder that is already there leaves ec clear, so only a real failure ends up here.
  if (ec) {
    AErrorDesc = "Can't prepare output folder \"" + AFolder + "\" : " +
                 SysErrorText(static_cast<std::uint32_t>(ec.value()));
    return false;
  }
  APrepared.insert(AFolder);
  return true;
}

}  // namespace

TConvertJob::TConvertJob(TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig,
                         TProgressCallbackFnc AProgressCallbackFnc,
                         TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback)
    : TDiskChainJob("ConvertThread", AAppLog, ARestoreConfig, std::move(AProgressCallbackFnc),
                    std::move(ASetProgressCaptionCallback)) {}

bool TConvertJob::Execute() {
  if (!PrepareFolders()) return false;
  std::vector<std::unique_ptr<TChangedDiskAreasList>> usedAreas;
  std::int64_t grandTotal = 0;
  if (!PrepareDisks(usedAreas, grandTotal)) return false;
  TRestoredFiles converted;
  ConvertDisks(usedAreas, grandTotal, converted);
  // The area lists serve the conversion alone, so they are released before the files are saved.
  usedAreas.clear();
  SaveVMFiles(converted);
  // True even after a failed disk: RunJob sets djrDone only while the main code is still
  // djrNotDone, so a code left by ConvertDisks stands.
  return true;
}

bool TConvertJob::PrepareFolders() {
  std::set<std::string> prepared;
  std::string err;
  // OutputFolder matters only for the VMX and OVF files; each disk brings its own DestFolder,
  // checked in the loop below.
  if (RestoreConfig.RestoreVMX || RestoreConfig.RestoreOVF) {
    const std::string folder = WithoutTrailingDelim(RestoreConfig.OutputFolder);
    if (folder.empty()) {
      Fail(djrCritical, "Undefined output folder");
      return false;
    }
    if (!PrepareFolder(folder, prepared, err)) {
      Fail(djrCritical, err);
      return false;
    }
  }
  for (std::size_t i = 0; i < RestoreConfig.DiskInfo.size(); ++i) {
    const TRestoreDiskInfo& disk = RestoreConfig.DiskInfo[i];
    TVMDiskConversionResult& result = FResults[i];
    const std::string folder = WithoutTrailingDelim(disk.DestFolder);
    // A prepared folder is the one way on to the next disk. The other branches leave their text in
    // err and drop into the failure below, which is recorded both for the disk and for the run.
    if (disk.DestName.empty()) err = "Undefined disk name";
    else if (folder.empty()) err = "Undefined output folder";
    else if (PrepareFolder(folder, prepared, err)) continue;
    result.ConversionResult = djrCritical;
    result.ConversionErrorDesc = err;
    Fail(djrCritical, err);
    return false;
  }
  return true;
}

// Goes through every disk before any data moves, so the grand total is complete when the progress
// tally is made from it, and a disk that cannot be measured stops the run early.
bool TConvertJob::PrepareDisks(std::vector<std::unique_ptr<TChangedDiskAreasList>>& AUsedAreas,
                                  std::int64_t& AGrandTotal) {
  LogMsg(almtInfo, "Started disks used space calculation");
  // Sized up front so that one index means the same disk in AUsedAreas, FResults and DiskInfo.
  AUsedAreas.resize(RestoreConfig.DiskInfo.size());
  const TJobLogFnc log = [this](TAppLogMsgType k, const std::string& t) { LogMsg(k, t); };
  for (std::size_t i = 0; i < RestoreConfig.DiskInfo.size(); ++i) {
    const TRestoreDiskInfo& disk = RestoreConfig.DiskInfo[i];
    TVMDiskConversionResult& result = FResults[i];
    std::string err;
    // Has to come before the result file is named, because the extension is taken from the format
    // chosen here.
    if (!ChooseConversionFormat(disk.ConversionSettings, RestoreConfig.CreateMountableEmptyDisk, result))
      err = "Unknown disk file format";
    else if (disk.Disk.empty() || !disk.Disk.front()) err = "Source disk is not initialized";
    if (err.empty()) {
      TReadVirtualDisk& top = *disk.Disk.front();
      result.SourceFileName = top.FileName;
      // An extension in DestName gives way to that of the format: "disk.old" in "/out" becomes
      // "/out/disk." plus the new extension.
      result.ResultFileName = WithTrailingDelim(disk.DestFolder) + WithoutFileExt(disk.DestName) + "." +
                              DiskFileFormatExt(result.Options.Format);
      if (PrepareStoredDisk(top, log, AUsedAreas[i], AGrandTotal, err)) continue;
    }
    result.ConversionResult = djrCritical;
    result.ConversionErrorDesc = err;
    Fail(djrCritical, err);
    return false;
  }
  LogMsg(almtInfo, "Disks used space calculated");
  return true;
}

// Returns nothing: the outcome lies in FResults, the main code and AConverted. An abort or a
// critical code ends the loop and leaves later disks at djrNotDone, while another error moves on
// to the next disk. If the second of three disks fails that way, the first and third can still
// reach AConverted, and the main code stays that of the second.
void TConvertJob::ConvertDisks(std::vector<std::unique_ptr<TChangedDiskAreasList>>& AUsedAreas,
                                  std::int64_t AGrandTotal, TRestoredFiles& AConverted) {
  const std::size_t n = RestoreConfig.DiskInfo.size();
  // One tally serves all disks, since its total is the sum over them.
  TTransferTally tally{ProgressCallbackFnc, AGrandTotal, 0};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < n; ++i) {
    const TRestoreDiskInfo& disk = RestoreConfig.DiskInfo[i];
    TVMDiskConversionResult& result = FResults[i];
    TReadVirtualDisk* top = disk.Disk.front().get();
    const std::string name = fs::path(result.SourceFileName).filename().string();
    LogMsg(almtUnknown, "");
    LogMsg(almtInfo, FormatText("Started conversion of \"%s\"", top->FileName));
    bool aborted = false;
    if (ProgressCallbackFnc) ProgressCallbackFnc({.Operation = poResetProgress, .Phase = ppInit});
    const std::string counts = std::to_string(i + 1) + "/" + std::to_string(n);
    if (SetProgressCaptionCallback)
      SetProgressCaptionCallback("Disk " + std::to_string(i + 1) + " of " + std::to_string(n) + " : " + name,
                                 "[" + counts + "]", aborted);
    const auto started = std::chrono::steady_clock::now();
    // The vector is reused, so it is emptied here to keep an earlier disk's files out of this
    // disk's log lines and size.
    files.clear();
    // An abort answered to the caption ends the run before this disk's conversion is begun; the
    // common branch below supplies the text "Aborted".
    if (aborted) result.ConversionResult = djrAborted;
    else
      result.ConversionResult = ConvertVMDisk(top, AUsedAreas[i].get(), disk.BackupInfo.MetaDatas,
                                              result.ResultFileName, result.Options, AppLog, tally, files,
                                              result.ResultDiskOVFFormat, result.ConversionErrorDesc);

    const std::int32_t code = result.ConversionResult;
    if (code == djrAborted) {
      if (result.ConversionErrorDesc.empty()) result.ConversionErrorDesc = "Aborted";
      FMainResultCode = djrAborted;
      FMainErrorDesc = result.ConversionErrorDesc;
      LogMsg(almtError, "Conversion aborted");
      return;
    }
    if (code != djrDone) {
      const bool critical = IsCriticalDiskJobResult(code);
      if (result.ConversionErrorDesc.empty())
        result.ConversionErrorDesc = critical ? "Unknown Critical Error" : "Unknown Error";
      FMainResultCode = code;
      FMainErrorDesc = result.ConversionErrorDesc;
      LogMsg(almtError, FormatText(critical ? "Conversion of \"%s\" fail with critical error : %s"
                                        : "Conversion of \"%s\" fail with error : %s",
                               name, result.ConversionErrorDesc));
      if (critical) return;
      continue;
    }
    LogMsg(almtInfo, FormatText("Conversion of \"%s\" done successfuly", name));
    LogMsg(almtInfo, FormatText("Converted disk file \"%s\"", result.ResultFileName));
    for (std::size_t k = 0; k < files.size(); ++k) {
      LogMsg(almtInfo, "  File[" + std::to_string(k + 1) + "] : \"" + files[k] + "\"");
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(files[k], ec);
      // A file whose size cannot be read is still logged but adds nothing to the sum.
      if (!ec) result.ResultDiskSize = AddSaturated(result.ResultDiskSize, static_cast<std::int64_t>(size));
    }
    LogMsg(almtInfo, "Converted disk size " + FormatByteSizeDec(result.ResultDiskSize, 2));
    LogMsg(almtInfo, "Conversion time " + FormatElapsedTime(std::chrono::steady_clock::now() - started));
    // Reached by finished disks only, so failed ones never get into the OVF descriptor's list.
    AConverted.push_back({disk.BackupInfo.BackupFileName, result.ResultFileName, result.ResultDiskOVFFormat});
  }
}

// True when ATarget exists in the backup's folder or a folder of a source chain (also through a
// link at its name): those files are the backup's own and are never replaced.
bool TConvertJob::WouldReplaceSource(const std::string& ATarget) const {
  std::error_code ec;
  // symlink_status does not follow links, so a link that leads nowhere still counts as an existing
  // target.
  if (!fs::exists(fs::symlink_status(ATarget, ec))) return false;
  std::vector<fs::path> folders;
  if (!RestoreConfig.BackupFolder.empty()) folders.emplace_back(RestoreConfig.BackupFolder);
  for (const TRestoreDiskInfo& disk : RestoreConfig.DiskInfo)
    for (const auto& reader : disk.Disk)
      if (reader) folders.push_back(fs::path(reader->FileName).parent_path());
  // Two folders are checked: the one holding the target's name and the one it resolves to. With
  // "/out/a.vmx" linked to "/backup/a.vmx", the second is what gives the match. If the link cannot
  // be resolved, the first is checked alone.
  std::vector<fs::path> targetFolders{fs::path(ATarget).parent_path()};
  const fs::path real = fs::canonical(ATarget, ec);
  if (!ec) targetFolders.push_back(real.parent_path());
  for (const fs::path& t : targetFolders)
    for (const fs::path& f : folders) {
      std::error_code e2;
      // Compares the folders on disk rather than their spelling, so a folder and a link to it
      // match. An empty parent path stands for the current folder, and a folder that cannot be
      // examined counts as no match.
      if (fs::equivalent(t.empty() ? "." : t, f.empty() ? "." : f, e2)) return true;
    }
  return false;
}

// Failures go to the log only; neither the main result nor a disk's result changes.
void TConvertJob::CopyVMFile(const std::string& AFileName, const std::string& AKind, bool AReportMissing) {
  const std::string source = WithTrailingDelim(RestoreConfig.BackupFolder) + AFileName;
  const std::string target = WithTrailingDelim(WithoutTrailingDelim(RestoreConfig.OutputFolder)) + AFileName;
  std::error_code ec;
  if (!fs::exists(source, ec)) {
    if (AReportMissing) LogMsg(almtError, FormatText(AKind + " file \"%s\" not found", source));
    return;
  }
  std::string err;
  bool copied = false;
  // Done already only where the entry itself is the backup's file: a link there is no copy.
  const bool same = !fs::is_symlink(fs::symlink_status(target, ec)) && fs::equivalent(source, target, ec);
  // The same-file case must be kept out of this test: such a target lies in the backup's folder,
  // so WouldReplaceSource would refuse it. It is reported as saved without a copy.
  if (!same && WouldReplaceSource(target)) err = "The file belongs to the converted backup";
  else if (same || CopyBackupFile(source, target, copied, err)) {
    LogMsg(almtInfo, FormatText(AKind + " file \"%s\" save OK", target));
    return;
  }
  LogMsg(almtError, FormatText("Saving " + AKind + " file \"%s\" fail : %s", target, err));
}

void TConvertJob::SaveVMFiles(const TRestoredFiles& AConverted) {
  const std::string vmx = ExtractDSFileName(RestoreConfig.BackupDetails.VMInfo.VMPath);
  if (vmx.empty()) return;
  LogMsg(almtUnknown, "");
  // The name comes from the backup's stored VM path and is joined to folder names below, so it has
  // to be a plain file name before a path is built from it.
  if (!IsSafeFileNameComponent(vmx)) {
    LogMsg(almtError, "Invalid file name \"" + vmx + "\"");
    return;
  }
  if (RestoreConfig.RestoreVMX) {
    CopyVMFile(vmx, "VMX", true);
    // Unlike the ".vmx", a missing ".vmxf" is passed over without a log line.
    CopyVMFile(WithoutFileExt(vmx) + ".vmxf", "VMXF", false);
  }
  if (RestoreConfig.RestoreOVF) {
    const std::string target =
        WithTrailingDelim(WithoutTrailingDelim(RestoreConfig.OutputFolder)) + WithoutFileExt(vmx) + ".ovf";
    std::string err;
    // No same-file case as in CopyVMFile: the descriptor is written anew, so an existing target in
    // a backup folder is always refused.
    if (WouldReplaceSource(target)) err = "The file belongs to the converted backup";
    else if (SaveConvertedOVF(RestoreConfig.BackupDetails.VMInfo.OVFDesc, target, AConverted, err)) {
      LogMsg(almtInfo, FormatText("OVF file \"%s\" save OK", target));
      return;
    }
    LogMsg(almtError, FormatText("Saving OVF file \"%s\" fail : %s", target, err));
  }
}
