#pragma once
// Opening a storage from its settings, and the wizard's connection test. Either may be called
// from any thread; the caller owns the storage it gets. Neither raises: a failure is no storage
// or false, with the text.
#include <string>

#include "storage/vio/StorageSettings.h"
#include "storage/vio/VirtualIO.h"
#include "storage/vio/VirtualIOSFTP.h"

// A new storage for Settings, or none with ErrorText. An SFTP storage is connected at once and
// accepts only the host key of the stored fingerprint (unattended runs ask nobody). Folder and
// transfer limit are the caller's to apply.
TVirtualIOPtr CreateStorageIO(const TStorageSettings& Settings, std::string& ErrorText);

// Connects once and logs in. AHostKeyCheck is shown every host key (no fingerprint is
// expected) before any secret is sent; AFingerPrint receives the server's on success.
bool TestSFTPConnection(const std::string& AHost, const std::string& APort, const std::string& AUser,
                        const std::string& APass, bool UsePrivateKeyAuth, const std::string& APrivateKeyFile,
                        const TSFTPHostKeyCheck& AHostKeyCheck, std::string& AFingerPrint, std::string& AErrorText);
