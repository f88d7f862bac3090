#pragma once
// The wizards' host login: a worker that connects to a vCenter or ESX(i) server over the pinned
// certificate (or the system's trust), reads one inventory and logs out. The settings wizard
// reads the whole VM inventory (TInitTreeThread), the restore wizard the resource pools
// (TGetDataFromESXThread); both log in, fail and log out the same way.
//
// Execute runs on a worker the wizard waits for and joins (wizards/WorkerWait.h); it shares
// nothing with the wizard meanwhile, and the wizard reads the results only after Execute has
// returned. Execute never throws: every failure ends in ErrorDesc, and the logout's own status
// never replaces it. No application log: nothing of the login, the password least of all, is
// written.
#include <cstdint>
#include <string>

#include "vsphere/InventoryTree.h"
#include "wizards/model/RestoreBackupInfo.h"

class TVMWServer;

// The head of every failed login's text, in both wizards.
inline const std::string kHostLoginFail = "Login to vCenter / ESX(i) server fail.\r\n\r\n";

class THostLoginThread {
 public:
  virtual ~THostLoginThread() = default;
  void Execute();

  const std::string ServerAddr, UserName, Password, PinnedThumbprint;
  TObjContentInfoList List;  // the wizard takes the objects; empty unless SuccDone
  std::string ErrorDesc;
  bool SuccDone = false;
  // The server logged in to (set once the login succeeded).
  bool IsVirtualCenter = false;
  std::int64_t APIVersionDecimal = -1;
  // The host's certificate was refused before any request: the thumbprint it presented.
  bool CertificateRefused = false;
  std::string PresentedThumbprint;

 protected:
  THostLoginThread(std::string AServerAddr, std::string AUserName, std::string APassword,
                   std::string APinnedThumbprint);
  // Reads the inventory into List once logged in; false with the reason.
  virtual bool ReadInventory(TVMWServer& Server, std::string& Reason) = 0;
};

// The settings wizard's login: the whole VM inventory.
class TInitTreeThread : public THostLoginThread {
 public:
  TInitTreeThread(std::string AServerAddr, std::string AUserName, std::string APassword, std::string APinnedThumbprint)
      : THostLoginThread(std::move(AServerAddr), std::move(AUserName), std::move(APassword),
                         std::move(APinnedThumbprint)) {}

 protected:
  bool ReadInventory(TVMWServer& Server, std::string& Reason) override;
};

// The restore wizard's login: the resource-pool inventory, each pool with the disk kinds its
// hosts offer a VM of hardware version VMVersion ("vmx-13"; empty: not asked for one).
class TGetDataFromESXThread : public THostLoginThread {
 public:
  TGetDataFromESXThread(std::string AServerAddr, std::string AUserName, std::string APassword,
                        std::string AVMVersion, std::string APinnedThumbprint)
      : THostLoginThread(std::move(AServerAddr), std::move(AUserName), std::move(APassword),
                         std::move(APinnedThumbprint)),
        VMVersion(std::move(AVMVersion)) {}

  const std::string VMVersion;

 protected:
  bool ReadInventory(TVMWServer& Server, std::string& Reason) override;
};

// The hardware version ("vmx-13") of the VM configuration stored with ABackup; empty when there
// is no backup or the configuration does not parse.
std::string BackupVMVersion(const TRestoreBackupInfo* ABackup);
