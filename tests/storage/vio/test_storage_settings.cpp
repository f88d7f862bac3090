/*
 * Sets settings to values that all differ from the cleared state, so a field that
 * ClearStorageSettings leaves alone fails its check.
 */
#include "storage/vio/StorageSettings.h"

#include <gtest/gtest.h>

TEST(StorageSettings, ClearResetsEveryField) {
  TStorageSettings s{skSFTP, "/bk", "h", 22, "u", "p", "/k", "(MD5):00", 5, tlukbitps};
  ClearStorageSettings(s);
  EXPECT_EQ(s.Kind, skNone);
  EXPECT_TRUE(s.Folder.empty() && s.Host.empty() && s.User.empty() && s.Pass.empty() &&
              s.PrivateKeyFile.empty() && s.ServerFingerprint.empty());
  // The cleared port is -1, not 0.
  EXPECT_EQ(s.Port, -1);
  EXPECT_EQ(s.TransferLimitValue, 0);
  EXPECT_EQ(s.TransferLimitUnit, tluMBps);
}
