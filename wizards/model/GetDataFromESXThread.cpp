/*
 * Runs one server session from login to logout and leaves its outcome in the object's fields, and
 * separately reads the hardware version out of a backup's stored configuration. A failed login
 * ends the session early, while a failed inventory read still goes on to the logout.
 */
#include "wizards/model/GetDataFromESXThread.h"

#include <exception>

#include "engine/RestoreVM.h"
#include "foundation/Exception.h"
#include "vsphere/VMWServer.h"

void TGetDataFromESXThread::Execute() {
  try {
    // No application log: nothing of the login, the password least of all, is written.
    TVMWServer server(nullptr);
    server.SetPinnedThumbprint(PinnedThumbprint);
    std::string reason;
    if (!server.Connect(ServerAddr, UserName, Password, reason)) {
      // Copied out now, because server is destroyed when this block is left.
      CertificateRefused = server.CertificateRefused();
      PresentedThumbprint = server.SSLThumbprint();
      ErrorDesc = "Login to vCenter / ESX(i) server fail.\r\n\r\n" + reason;
      return;
    }
    IsVirtualCenter = server.IsVirtualCenter();
    APIVersionDecimal = server.APIVersionDecimal();
    // The inner try keeps a throwing read from skipping the logout below.
    try {
      SuccDone = server.GetResoucePoolTree(VMVersion, List, reason);
      if (!SuccDone) ErrorDesc = "Retrieving information's from vCenter / ESX(i) server fail.\r\n\r\n" + reason;
    } catch (const std::exception& e) {
      SuccDone = false;
      ErrorDesc = "Retrieving information's from vCenter / ESX(i) server fail.\r\n\r\n" + ExceptionText(e);
    }
    // The logout has a text of its own, so ErrorDesc keeps the retrieval's.
    std::string logoutError;
    server.Disconnect(logoutError);
  } catch (const std::exception& e) {
    SuccDone = false;
    ErrorDesc = "Login to vCenter / ESX(i) server fail.\r\n\r\n" + ExceptionText(e);
  }
  // A read that failed halfway must not leave a partial inventory behind.
  if (!SuccDone) List.clear();
}

std::string BackupVMVersion(const TRestoreBackupInfo* ABackup) {
  if (!ABackup) return {};
  try {
    TDataObject config;
    if (!VMConfigInfoFromXML(ABackup->BackupDetails.SnapshotVMConfigXML, config)) return {};
    return config.GetText("version");
  } catch (const std::exception&) {
    return {};
  }
}
