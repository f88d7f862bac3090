// The restore wizard's login against the test host: the certificate is never taken unchecked,
// the texts of a refused login, and an inventory whose pools yield a complete storage record.
#include <gtest/gtest.h>

#include "tests/support/TestHost.h"
#include "wizards/model/HostLoginThread.h"
#include "wizards/model/StorageGrid.h"

namespace {

// Each test runs once per host model, with a fresh host built from the parameter.
class GetDataFromESX : public ::testing::TestWithParam<TTestHostModel> {
 protected:
  GetDataFromESX() : FHost(GetParam()) {}
  TTestHost FHost;
};

const std::string kLoginFail = "Login to vCenter / ESX(i) server fail.\r\n\r\n";

TEST_P(GetDataFromESX, TheCertificateIsCheckedBeforeTheLogin) {
  // The last argument is the expected thumbprint. With none given the login is refused, yet the
  // presented thumbprint is still reported.
  TGetDataFromESXThread unpinned(FHost.HostPort(), FHost.User(), FHost.Password(), "", "");
  // Execute is called directly on the test's own thread, so its result fields can be read as soon
  // as it returns.
  unpinned.Execute();
  EXPECT_FALSE(unpinned.SuccDone);
  EXPECT_TRUE(unpinned.CertificateRefused);
  EXPECT_EQ(unpinned.PresentedThumbprint, FHost.Thumbprint());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(unpinned.ErrorDesc.rfind(kLoginFail, 0), 0u) << unpinned.ErrorDesc;
  EXPECT_TRUE(unpinned.List.empty());

  std::string other = FHost.Thumbprint();
  // Picks a replacement that differs from the first character whatever that was, so the thumbprint
  // is sure to be wrong.
  other[0] = other[0] == 'A' ? 'B' : 'A';
  TGetDataFromESXThread wrongPin(FHost.HostPort(), FHost.User(), FHost.Password(), "", other);
  wrongPin.Execute();
  EXPECT_FALSE(wrongPin.SuccDone);
  EXPECT_TRUE(wrongPin.CertificateRefused);

  // The thumbprint is right here, so the failure comes from the password and CertificateRefused
  // must stay false.
  TGetDataFromESXThread wrongPassword(FHost.HostPort(), FHost.User(), FHost.Password() + "x", "", FHost.Thumbprint());
  wrongPassword.Execute();
  EXPECT_FALSE(wrongPassword.SuccDone);
  EXPECT_FALSE(wrongPassword.CertificateRefused);
  EXPECT_EQ(wrongPassword.ErrorDesc.rfind(kLoginFail, 0), 0u) << wrongPassword.ErrorDesc;
  EXPECT_GT(wrongPassword.ErrorDesc.size(), kLoginFail.size());
  // The error text may be shown or logged, so it must not contain the password.
  EXPECT_EQ(wrongPassword.ErrorDesc.find(wrongPassword.Password), std::string::npos);
  EXPECT_EQ(wrongPassword.APIVersionDecimal, -1);
}

TEST_P(GetDataFromESX, PoolsYieldTheStorageOfTheirDatastores) {
  // No hardware version (a backup whose configuration does not read): the hosts' defaults.
  EXPECT_EQ(BackupVMVersion(nullptr), "");
  TGetDataFromESXThread t(FHost.HostPort(), FHost.User(), FHost.Password(), "", FHost.Thumbprint());
  t.Execute();
  ASSERT_TRUE(t.SuccDone) << t.ErrorDesc;
  EXPECT_EQ(t.IsVirtualCenter, GetParam() == TTestHostModel::VCenter);
  EXPECT_GT(t.APIVersionDecimal, 0);
  TObjContentInfo* pool = nullptr;
  for (auto& o : t.List)
    if (o->PRPI && !o->PRPI->CompRes->Hosts.empty() && !o->PRPI->CompRes->Hosts[0].DataStores.empty()) {
      // The pointer is borrowed from t.List, so t has to outlive its use by the grid.
      pool = o.get();
      break;
    }
  ASSERT_NE(pool, nullptr);
  TStorageGrid g;
  g.Fill(pool, "", false);
  TRestoreStorage s;
  // Filling the grid with an empty name selects nothing; a storage is available only after a radio
  // row is toggled.
  EXPECT_FALSE(g.GetSelectedStorage(s));
  int radio = -1;
  for (int r = 0; r < static_cast<int>(g.Rows.size()) && radio < 0; ++r)
    if (g.Rows[r].Button == bbsRadioNormal) radio = r;
  ASSERT_GE(radio, 0);
  EXPECT_TRUE(g.ToggleKey(radio).Toggled);
  ASSERT_TRUE(g.GetSelectedStorage(s));
  // A row's text starts with the datastore name and a tab, which ties the returned record to the
  // toggled row.
  EXPECT_EQ(g.Rows[radio].Text.rfind(s.DSName + "\t", 0), 0u);
  EXPECT_FALSE(s.VMFolderText.empty());
  EXPECT_EQ(s.VMFolderType, "Folder");
  EXPECT_EQ(s.DataCenterType, "Datacenter");
  EXPECT_FALSE(s.DataCenterPathName.empty());
  EXPECT_FALSE(s.RPText.empty());
  EXPECT_FALSE(s.HostText.empty());
  EXPECT_FALSE(s.EnvBrowserText.empty());
  EXPECT_GT(s.TotalSize_x64, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, GetDataFromESX, ::testing::Values(TTestHostModel::Esx, TTestHostModel::VCenter),
                         [](const auto& I) { return I.param == TTestHostModel::Esx ? "Esx" : "VCenter"; });

}  // namespace
