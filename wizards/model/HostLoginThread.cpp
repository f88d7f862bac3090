/*
 * Runs a login, one inventory read and a logout in a fixed sequence, with the read left to a
 * virtual method so that each derived class picks its own inventory. Execute turns failures and
 * standard exceptions into ErrorDesc, with one heading for the login and another for the read.
 */
#include "wizards/model/HostLoginThread.h"

#include <exception>

#include "engine/RestoreVM.h"
#include "foundation/Exception.h"
#include "vsphere/VMWServer.h"

namespace {
const std::string kReadFail = "Retrieving information's from vCenter / ESX(i) server fail.\r\n\r\n";
}  // namespace

THostLoginThread::THostLoginThread(std::string AServerAddr, std::string AUserName, std::string APassword,
                                   std::string APinnedThumbprint)
    : ServerAddr(std::move(AServerAddr)),
      UserName(std::move(AUserName)),
      Password(std::move(APassword)),
      PinnedThumbprint(std::move(APinnedThumbprint)) {}

void THostLoginThread::Execute() {
  try {
    TVMWServer server(nullptr);
    server.SetPinnedThumbprint(PinnedThumbprint);
    std::string reason;
    if (!server.Connect(ServerAddr, UserName, Password, reason)) {
      // The refusal details live in server, which goes out of scope with the return below.
      CertificateRefused = server.CertificateRefused();
      PresentedThumbprint = server.SSLThumbprint();
      ErrorDesc = kHostLoginFail + reason;
      return;
    }
    IsVirtualCenter = server.IsVirtualCenter();
    APIVersionDecimal = server.APIVersionDecimal();
    try {
      // Fills List through the derived class. A false result and an exception end alike, with
      // SuccDone false and the logout still attempted.
      SuccDone = ReadInventory(server, reason);
      if (!SuccDone) ErrorDesc = kReadFail + reason;
    } catch (const std::exception& e) {
      SuccDone = false;
      ErrorDesc = kReadFail + ExceptionText(e);
    }
    // The logout has a text of its own, so ErrorDesc keeps the retrieval's.
    std::string logoutError;
    server.Disconnect(logoutError);
  } catch (const std::exception& e) {
    SuccDone = false;
    ErrorDesc = kHostLoginFail + ExceptionText(e);
  }
  // The override may have filled part of List before it failed, so the rest is dropped.
  if (!SuccDone) List.clear();
}

bool TInitTreeThread::ReadInventory(TVMWServer& Server, std::string& Reason) { return Server.GetVMTree(List, Reason); }

bool TGetDataFromESXThread::ReadInventory(TVMWServer& Server, std::string& Reason) {
  // VMVersion is fixed at construction, so it is set before Execute can run.
  return Server.GetResoucePoolTree(VMVersion, List, Reason);
}

std::string BackupVMVersion(const TRestoreBackupInfo* ABackup) {
  if (!ABackup) return {};
  try {
    TDataObject config;
    // A configuration that does not parse and one that throws both give an empty version.
    if (!VMConfigInfoFromXML(ABackup->BackupDetails.SnapshotVMConfigXML, config)) return {};
    return config.GetText("version");
  } catch (const std::exception&) {
    return {};
  }
}
