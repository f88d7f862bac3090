#pragma once
// The settings wizard's login: connects to the host, reads the whole inventory and logs out, on
// a worker thread the dialog waits for (controls/NestedWait.h). Shares nothing with the dialog
// while it runs; the dialog reads the results after Execute has returned. Execute never
// throws: every failure ends in ErrorDesc.
#include <string>

#include "vsphere/InventoryTree.h"

class TInitTreeThread {
 public:
  TInitTreeThread(std::string AServerAddr, std::string AUserName, std::string APassword, std::string APinnedThumbprint)
      : ServerAddr(std::move(AServerAddr)),
        UserName(std::move(AUserName)),
        Password(std::move(APassword)),
        PinnedThumbprint(std::move(APinnedThumbprint)) {}
  void Execute();

  const std::string ServerAddr, UserName, Password, PinnedThumbprint;
  TObjContentInfoList List;
  std::string ErrorDesc;
  bool SuccDone = false;
  // The host's certificate was refused before any request: the thumbprint it presented.
  bool CertificateRefused = false;
  std::string PresentedThumbprint;
};
