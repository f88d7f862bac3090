#pragma once
// The restore wizard's login: connects to the host over the pinned certificate (or the
// system's trust), reads the resource-pool inventory and logs out. Execute runs on a worker the
// wizard waits for (and joins); the wizard reads the results only after Execute has returned.
// Execute never throws: every failure ends in ErrorDesc. The password is never logged.
#include <cstdint>
#include <string>

#include "vsphere/InventoryTree.h"
#include "wizards/model/RestoreBackupInfo.h"

class TGetDataFromESXThread {
 public:
  TGetDataFromESXThread(std::string AServerAddr, std::string AUserName, std::string APassword,
                        std::string AVMVersion, std::string APinnedThumbprint)
      : ServerAddr(std::move(AServerAddr)),
        UserName(std::move(AUserName)),
        Password(std::move(APassword)),
        VMVersion(std::move(AVMVersion)),
        PinnedThumbprint(std::move(APinnedThumbprint)) {}
  void Execute();

  const std::string ServerAddr, UserName, Password, VMVersion, PinnedThumbprint;
  TObjContentInfoList List;  // the wizard takes the objects
  std::string ErrorDesc;
  bool IsVirtualCenter = false;
  std::int64_t APIVersionDecimal = -1;
  bool SuccDone = false;
  // The host's certificate was refused before any request: the thumbprint it presented.
  bool CertificateRefused = false;
  std::string PresentedThumbprint;
};

// The hardware version ("vmx-13") of the VM configuration stored with ABackup; empty when there
// is no backup or the configuration does not parse.
std::string BackupVMVersion(const TRestoreBackupInfo* ABackup);
