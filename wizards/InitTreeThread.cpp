/*
 * Runs one login, inventory read and logout on a local TVMWServer, and leaves the outcome in the
 * object's public fields.
 */
#include "wizards/InitTreeThread.h"

#include <exception>

#include "foundation/Exception.h"
#include "vsphere/VMWServer.h"

void TInitTreeThread::Execute() {
  try {
    TVMWServer server(nullptr);
    server.SetPinnedThumbprint(PinnedThumbprint);
    std::string reason;
    if (!server.Connect(ServerAddr, UserName, Password, reason)) {
      CertificateRefused = server.CertificateRefused();
      PresentedThumbprint = server.SSLThumbprint();
      ErrorDesc = "Login to vCenter / ESX(i) server fail.\r\n\r\n" + reason;
      return;
    }
    SuccDone = server.GetVMTree(List, reason);
    if (!SuccDone) ErrorDesc = "Retrieving information's from vCenter / ESX(i) server fail.\r\n\r\n" + reason;
    std::string ignored;
    server.Disconnect(ignored);
  } catch (const std::exception& e) {
    // An exception after GetVMTree, for instance from Disconnect, would otherwise leave SuccDone
    // true beside an error text.
    SuccDone = false;
    List.clear();
    ErrorDesc = "Login to vCenter / ESX(i) server fail.\r\n\r\n" + ExceptionText(e);
  }
}
