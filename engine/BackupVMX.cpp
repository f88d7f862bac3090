/*
 * Fetches a VM's configuration file and its ".vmxf" companion from the host over HTTPS and settles
 * them in the backup folders. The "[datastore] folder/name" path is split first, then each file
 * goes through the same steps: name and folder checks, URL, local download, and SettleBackupFile,
 * which copies and lists the file or deletes it. Failures travel back as text in ErrorDesc, and
 * the step that failed first decides the text.
 */
#include "engine/BackupVMX.h"

#include <exception>
#include <memory>

#include "engine/BackupVMXFiles.h"
#include "engine/URLPath.h"

namespace {

std::string DownloadURL(const std::string& AServer, const std::string& ADatastoreName, const std::string& AFolderPart,
                        const std::string& AFileName, const std::string& ADatacenterPathName) {
  std::string url = "https://" + AServer + "/folder/" + EncodeURLPath(AFolderPart) + EncodeURLPath(AFileName) + "?";
  if (!ADatacenterPathName.empty()) url += "dcPath=" + EncodeURLPath(ADatacenterPathName) + "&";
  return url + "dsName=" + EncodeURLPath(ADatastoreName);
}

// A ".." segment would take the download out of the VM's folder once the host resolves it.
bool HasParentSegment(const std::string& AFolderPart) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = AFolderPart.find('/', from);
    // Whole segments are compared, so "a/../b/" is caught at its second segment while "a..b/"
    // passes. Without a further "/" the rest of the text is the last segment.
    if (AFolderPart.compare(from, slash == std::string::npos ? std::string::npos : slash - from, "..") == 0)
      return true;
    if (slash == std::string::npos) return false;
    from = slash + 1;
  }
}

// The name with its extension (from the last "." on) replaced; appended when it has none.
std::string ChangeFileExt(const std::string& AName, const std::string& AExt) {
  // Only the last "." counts: "vm.1.vmx" with ".vmxf" becomes "vm.1.vmxf".
  const std::size_t dot = AName.rfind('.');
  return (dot == std::string::npos ? AName : AName.substr(0, dot)) + AExt;
}

// Downloads into ALocal; false with the text of the step that failed. ACreated tells whether
// a file of this run now stands at ALocal.
bool DownloadToFile(TVMWServer& Server, const std::string& AURL, const std::string& AName, const std::string& ALocal,
                    bool& ACreated, std::string& ErrorDesc) {
  // Stays false when the stream cannot be opened, so the caller does not delete a file that this
  // run did not make.
  ACreated = false;
  std::unique_ptr<TBackupFileStream> file;
  try {
    file = std::make_unique<TBackupFileStream>(ALocal);
  } catch (const std::exception& e) {
    ErrorDesc = "Save \"" + ALocal + "\" fail : " + ExceptionText(e);
    return false;
  }
  // From here on a failure leaves a partial file behind; the stream closes on return, and
  // SettleBackupFile then deletes the file.
  ACreated = true;
  std::string error;
  bool done = false;
  try {
    done = Server.GetInetFile(AURL, kMaxDatastoreFileBytes, *file, error);
  } catch (const std::exception& e) {
    error = ExceptionText(e);
  }
  if (!done) {
    ErrorDesc = "Download " + AName + " fail : " + error;
    return false;
  }
  // Closed explicitly so that a write error which only shows at close fails the download instead
  // of passing unnoticed.
  try {
    file->Close();
  } catch (const std::exception& e) {
    ErrorDesc = "Save \"" + ALocal + "\" fail : " + ExceptionText(e);
    return false;
  }
  return true;
}

}  // namespace

bool DownloadDatastoreFile(TVMWServer& Server, const std::string& ADatastoreName, const std::string& AFolderPart,
                           const std::string& AFileName, const std::string& ADatacenterPathName,
                           const std::string& ADiskBackupFolder, const std::string& ABackupFolder,
                           std::vector<std::string>& CreatedFiles, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // The name serves both the URL and the local path; a "/" in it would place the local file
  // outside ADiskBackupFolder.
  if (!IsSafeFileNameComponent(AFileName)) {
    ErrorDesc = "Invalid file name \"" + AFileName + "\"";
    return false;
  }
  if (HasParentSegment(AFolderPart)) {
    ErrorDesc = "Download " + AFileName + " fail : Datastore path \"" + AFolderPart + AFileName +
                "\" leaves its folder (\"..\")";
    return false;
  }
  const std::string local = BackupFilePath(ADiskBackupFolder, AFileName);
  const std::string url = DownloadURL(Server.Server(), ADatastoreName, AFolderPart, AFileName, ADatacenterPathName);
  bool created = false;
  const bool written = DownloadToFile(Server, url, AFileName, local, created, ErrorDesc);
  std::string copy, error;
  // Called after a failed download too, because this is where the partial local file is removed.
  const bool result = SettleBackupFile(written, created, local, ABackupFolder, CreatedFiles, copy, error);
  // Only a failed copy sets its text here; after a failed download the text from DownloadToFile
  // must stay.
  if (written && !result) ErrorDesc = "Copy \"" + AFileName + "\" to \"" + copy + "\" fail : " + error;
  return result;
}

bool BackupVMX(TVMWServer& Server, const TVMInfo& VMInfo, const std::string& DatacenterPathName,
               const std::string& DiskBackupFolder, const std::string& BackupFolder,
               std::vector<std::string>& CreatedFiles, std::string& ErrorDesc) {
  if (!BackupFolderGiven(DiskBackupFolder, ErrorDesc)) return false;
  const std::string& path = VMInfo.VMPath;
  if (path.empty()) {
    ErrorDesc = "Undefined virtual machine path";
    return false;
  }
  const std::size_t close = path.find(']');
  if (path[0] != '[' || close == std::string::npos) {
    ErrorDesc = "Unknown virtual machine path format";
    return false;
  }
  // For "[ds1] vm/vm.vmx" the bracket closes at index 4, which gives datastore "ds1", folder "vm/"
  // and name "vm.vmx".
  const std::string datastore = path.substr(1, close - 1);
  if (datastore.empty()) {
    ErrorDesc = "Datastore not specified";
    return false;
  }
  std::size_t start = close + 1;
  while (start < path.size() && static_cast<unsigned char>(path[start]) >= 1 &&
         static_cast<unsigned char>(path[start]) <= 32)
    ++start;
  const std::string inside = path.substr(start);
  const std::size_t slash = inside.rfind('/');
  // The folder keeps its trailing "/", because DownloadURL joins folder and name without adding
  // one. A file at the datastore's root has an empty folder.
  const std::string folder = slash == std::string::npos ? std::string() : inside.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? inside : inside.substr(slash + 1);
  if (name.empty()) {
    ErrorDesc = "FileName not specified";
    return false;
  }
  if (!DownloadDatastoreFile(Server, datastore, folder, name, DatacenterPathName, DiskBackupFolder, BackupFolder,
                             CreatedFiles, ErrorDesc))
    return false;
  // The companion's error goes into a throwaway string, so ErrorDesc stays empty when the ".vmx"
  // file arrived. If the companion arrives as well, it is still added to CreatedFiles.
  std::string ignored;
  DownloadDatastoreFile(Server, datastore, folder, ChangeFileExt(name, ".vmxf"), DatacenterPathName,
                        DiskBackupFolder, BackupFolder, CreatedFiles, ignored);
  return true;
}
