#pragma once
// The storage settings of a folder on the test SSH server, logging in as its test user with the
// ed25519 key and the host's ed25519 fingerprint pinned. Header-only: it ties the server fixture
// to the storage record, which only the folders that link the storage library need.
#include <string>

#include "storage/vio/StorageSettings.h"
#include "tests/support/SshServer.h"

inline TStorageSettings SftpStorage(const TTestSshServer& AServer, const std::string& AFolder) {
  TStorageSettings S;
  S.Kind = skSFTP;
  S.Host = "127.0.0.1";
  S.Port = AServer.Port();
  S.User = AServer.User();
  S.Pass = "unused";  // the key has no pass phrase, but a storage needs one set
  S.PrivateKeyFile = AServer.UserKey("ed25519");
  S.ServerFingerprint = AServer.HostFingerPrint("ed25519");
  S.Folder = AFolder;
  return S;
}
