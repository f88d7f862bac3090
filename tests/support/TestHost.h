#pragma once
// The vSphere test host (tests/testhost/, a Go program on the govmomi simulator) as a test
// fixture: started on 127.0.0.1 with its own TMPDIR, stopped (and its datastore folders
// removed) on destruction. Start-up waits at most a deadline and throws on failure.
//
// The host checks the generated password on Login and on datastore transfers (basic
// authentication or the session cookie), and answers an InvalidRequest fault to any SOAP
// request whose elements are out of their type's order.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

enum class TTestHostModel { Esx, VCenter };

// What the host serves. The vCenter model is a datacenter with a cluster of three hosts and a
// standalone host; its VMs lie in VM folders (Production/Web, Production/Database, Test, an
// empty Templates, the datacenter's own), in name order round the folders, and in name order
// powered on, off and suspended in turn (tests/testhost/inventory.go).
struct TTestHostOptions {
  TTestHostModel Model = TTestHostModel::Esx;
  int VMCount = 0;  // 0: the model's own, 2 on ESX and 4 on vCenter
  int DiskKiB = 0;  // every VM disk's capacity; 0: 1024
  int Disks = 0;       // disks of every VM, the added ones beside the first; 0: one
  int Datastores = 0;  // file-backed datastores, announced in name order; 0: one
};

struct TTestHostDatastore {
  std::string Name;
  std::string Datacenter;  // the dcPath of its /folder URLs
  std::string Folder;      // where its files lie on this machine
};

// The first line the test host prints: where it serves, its credentials and certificate, its
// datastores. Parsing throws std::runtime_error on a line that is not one.
struct TTestHostAnnouncement {
  std::string Url, User, Password, Thumbprint, CertificatePem;
  std::vector<TTestHostDatastore> Datastores;
  // "127.0.0.1:PORT"
  std::string HostPort() const;
  // The map the disk library stand-in reads (vddk/StandInFiles.h) for this host.
  std::string VixMapText() const;
};
TTestHostAnnouncement ParseTestHostAnnouncement(const std::string& ALine);

class TTestHost {
 public:
  explicit TTestHost(TTestHostModel AModel = TTestHostModel::Esx);
  explicit TTestHost(const TTestHostOptions& AOptions);
  ~TTestHost();
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  // "https://127.0.0.1:PORT/sdk"
  const TTestHostAnnouncement& Info() const { return FInfo; }
  const std::string& Url() const { return FInfo.Url; }
  // "127.0.0.1:PORT"
  std::string HostPort() const;
  const std::string& User() const { return FInfo.User; }
  const std::string& Password() const { return FInfo.Password; }
  // SHA-1 of the certificate's DER form, "AA:BB:..." (59 characters).
  const std::string& Thumbprint() const { return FInfo.Thumbprint; }
  const std::string& CertificatePem() const { return FInfo.CertificatePem; }
  // The certificate in a PEM file, for use as the one trusted CA.
  std::string CertificateFile() const { return *FTemp / "host-cert.pem"; }
  const std::vector<TTestHostDatastore>& Datastores() const { return FInfo.Datastores; }
  // Where a datastore path ("[ds] dir/name") of this host lies on this machine; empty for a
  // datastore the host does not have.
  std::string LocalPath(const std::string& ADatastorePath) const;
  // "https://127.0.0.1:PORT/folder/APath?dcPath=...&dsName=..." of the first datastore.
  // APath is used as given (already URL-encoded).
  std::string FolderUrl(const std::string& APath) const;
  // The map the disk library stand-in reads (vddk/StandInFiles.h): this host's address,
  // thumbprint and credentials and its datastore folders; written at start-up. Every VM disk
  // of the host has a uuid, its capacity and patterned data in the stand-in's layout.
  std::string VixMapFile() const { return *FTemp / "vix-map.ini"; }
  // The host's TMPDIR; its datastore folders lie below it.
  const std::string& TempDir() const { return FTemp->Path(); }

  // Stops the host; true when it ended on SIGTERM by itself with exit status 0 (its model
  // removed). Later calls return false.
  bool Stop();
  // Stops (SIGSTOP) the host, a host gone silent: its connections stay open, nothing answers.
  // ContinueAnswering or Stop end it.
  void StopAnswering();
  void ContinueAnswering();

 private:
  std::unique_ptr<TTempFolder> FTemp;
  std::unique_ptr<TChildProcess> FProcess;
  TTestHostAnnouncement FInfo;
  bool FSilent = false;
};
