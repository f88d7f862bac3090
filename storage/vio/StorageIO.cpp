/*
 * Builds the storage object that matches the settings' kind, or a short-lived SFTP one for the
 * connection test, and turns a std::exception thrown on the way into an error text.
 */
#include "storage/vio/StorageIO.h"

#include "storage/vio/VirtualIOLocal.h"

TVirtualIOPtr CreateStorageIO(const TStorageSettings& Settings, std::string& ErrorText) {
  // Stays in place on success too, so callers must judge by the returned pointer, not by an empty
  // text.
  ErrorText = "Unknown error";
  try {
    switch (Settings.Kind) {
      case skNone:
        ErrorText = "Undefined storage settings";
        return nullptr;
      case skWinPath:
        return std::make_unique<TVirtualIOWindows>();
      case skSFTP:
        return std::make_unique<TVirtualIOSFTP>(Settings.Host, Settings.Port, Settings.User, Settings.Pass,
                                                Settings.PrivateKeyFile, Settings.ServerFingerprint, 10, 3000);
    }
    // Reached only by a Kind outside the enumerators, such as the value 3.
    ErrorText = "Unsupported storage settings";
    return nullptr;
  } catch (const std::exception& e) {
    ErrorText = ExceptionText(e);
    return nullptr;
  }
}

bool TestSFTPConnection(const std::string& AHost, const std::string& APort, const std::string& AUser,
                        const std::string& APass, bool UsePrivateKeyAuth, const std::string& APrivateKeyFile,
                        const TSFTPHostKeyCheck& AHostKeyCheck, std::string& AFingerPrint, std::string& AErrorText) {
  // Cleared before connecting, so a failed test leaves no earlier fingerprint behind.
  AFingerPrint.clear();
  AErrorText = "Unknown Error";
  try {
    auto io = TVirtualIOSFTP::CreateEx(AHost, APort, AUser, APass, UsePrivateKeyAuth, APrivateKeyFile, "", 1, 1000,
                                       AHostKeyCheck);
    AFingerPrint = io->CurrServerFingerPrint();
    return true;
  } catch (const std::exception& e) {
    AErrorText = std::string("SFTP Connection Fail : ") + e.what();
    return false;
  }
}
