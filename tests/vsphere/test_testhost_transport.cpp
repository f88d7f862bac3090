#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/MemoryStream.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "vsphere/HTTPRIO.h"
#include "vsphere/WebUtils.h"
#include "vsphere/data/Builders.h"

namespace {

TDataObject LoginRequest(const std::string& User, const std::string& Password) {
  TDataObject r;
  r.Set("_this", TManagedObjectReference{"SessionManager", "ha-sessionmgr"});
  r.SetText("userName", User);
  r.SetText("password", Password);
  return r;
}

TDataObject ServiceInstanceRequest() {
  TDataObject r;
  r.Set("_this", TManagedObjectReference{"ServiceInstance", "ServiceInstance"});
  return r;
}

class TestHostTransport : public ::testing::Test {
 protected:
  TestHostTransport() {
    FRIO.HTTPWebNode().ExpectedSha1Thumbprint = FHost.Thumbprint();
    FRIO.SetURL(FHost.Url());
    FRIO.OnHttpSessionClosed = [this](THTTPRIO&) { ++FSessionClosed; };
  }
  // The fault a call raises; a default one when it succeeds.
  EHttpException CallFault(const std::string& Operation, const TDataObject& Request) {
    try {
      FRIO.Call(Operation, Request);
    } catch (const EHttpException& e) {
      return e;
    }
    ADD_FAILURE() << Operation << " succeeded";
    return EHttpException("", 0, 0);
  }

  TTestHost FHost;
  THTTPRIO FRIO;
  int FSessionClosed = 0;
};

}  // namespace

TEST_F(TestHostTransport, LoginCarriesTheSessionByItsCookie) {
  const TDataObject sc = FRIO.Call("RetrieveServiceContent", ServiceInstanceRequest());
  const TDataObject* content = sc.GetObject("returnval");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->TypeName(), "ServiceContent");
  ASSERT_NE(content->GetReference("propertyCollector"), nullptr);
  EXPECT_EQ(FRIO.HTTPWebNode().GetSSLThumbprintSHA1(), FHost.Thumbprint());

  TDataObject retrieve;
  retrieve.Set("_this", *content->GetReference("propertyCollector"));
  TDataObject vmProps = vim25::PropertySpec::CreateEx3("VirtualMachine", false, {"name", "parent", "summary"});
  TDataObject toVms = vim25::TraversalSpec::CreateEx2("Folder", "childEntity");
  TDataObject dcToVmFolder = vim25::TraversalSpec::CreateEx3("Datacenter", "vmFolder", {});
  toVms.SetText("name", "toVms");
  toVms.Add("selectSet", vim25::SelectionSpec::CreateEx("toVms"));
  dcToVmFolder.Add("selectSet", vim25::SelectionSpec::CreateEx("toVms"));
  toVms.Add("selectSet", dcToVmFolder);
  TDataObject objSpec = vim25::ObjectSpec::CreateEx3(*content->GetReference("rootFolder"), false, {toVms});
  retrieve.Add("specSet", vim25::PropertyFilterSpec::CreateEx2({vmProps}, {objSpec}));
  retrieve.Set("options", vim25::RetrieveOptions::CreateEx2(0, false));

  // No session yet: the host answers NotAuthenticated, which ends the session for the caller.
  EHttpException noSession = CallFault("CurrentTime", ServiceInstanceRequest());
  EXPECT_EQ(noSession.FaultType, "NotAuthenticated") << noSession.what();
  EXPECT_EQ(FSessionClosed, 1);

  EHttpException wrong = CallFault("Login", LoginRequest(FHost.User(), FHost.Password() + "x"));
  EXPECT_EQ(ExceptionText(wrong),
            "EHttpException : httpPOST / SC[500] Internal Server Error : Login failure");
  EXPECT_EQ(wrong.FaultType, "InvalidLogin");

  const TDataObject login = FRIO.Call("Login", LoginRequest(FHost.User(), FHost.Password()));
  ASSERT_NE(login.GetObject("returnval"), nullptr);
  EXPECT_EQ(login.GetObject("returnval")->GetText("userName"), FHost.User());
  const std::string cookie = FRIO.HTTPWebNode().HttpCli()->Cookie();
  EXPECT_TRUE(cookie.starts_with("vmware_soap_session=")) << cookie;
  EXPECT_EQ(cookie.find(';'), std::string::npos) << cookie;

  pugi::xml_document doc;
  const pugi::xml_node answer = FRIO.CallXml("RetrievePropertiesEx", retrieve, doc);
  const TRetrieveResult result = FRIO.Converter().ConvertRetrieveResult(doc.document_element(), answer.child("returnval"));
  ASSERT_FALSE(result.objects.empty());
  for (const TObjectContent& vm : result.objects) {
    ASSERT_EQ(vm.propSet.size(), 3u);
    for (const TDynamicProperty& p : vm.propSet) {
      const TDynamicPropertyClass want = p.name == "name"     ? TDynamicPropertyClass::String
                                         : p.name == "parent" ? TDynamicPropertyClass::ManagedObjectReference
                                                              : TDynamicPropertyClass::VirtualMachineSummary;
      EXPECT_EQ(p.Class, want) << p.name;
    }
  }
  EXPECT_EQ(FSessionClosed, 1);
}

TEST_F(TestHostTransport, DatastoreDownloadNeedsThePassword) {
  const std::string content = "config.version = \"8\"\nvirtualHW.version = \"19\"\n";
  const auto& ds = FHost.Datastores().front();
  std::filesystem::create_directories(ds.Folder + "/vm1");
  WriteWholeFile(ds.Folder + "/vm1/vm1.vmx", content);
  TMemoryStream file;
  std::string error;
  ASSERT_TRUE(HttpGetByRIO(&FRIO, FHost.User(), FHost.Password(), FHost.FolderUrl("vm1/vm1.vmx"), file, error)) << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Memory()), static_cast<size_t>(file.Size())), content);

  EXPECT_FALSE(HttpGetByRIO(&FRIO, FHost.User(), "wrong", FHost.FolderUrl("vm1/vm1.vmx"), file, error));
  EXPECT_EQ(error, "HttpGet FAIL : EHttpException : httpGET / SC[401] Unauthorized");
  EXPECT_EQ(file.Size(), 0);
}

TEST_F(TestHostTransport, HostCertificateIsVerifiedOrPinned) {
  struct Case {
    const char* Name;
    std::string Pin, Trusted;
    bool Ok;
  } cases[] = {
      {"no pin, not trusted", "", "", false},
      {"pinned", FHost.Thumbprint(), "", true},
      {"trusted certificate", "", FHost.CertificatePem(), true},
  };
  for (const Case& c : cases) {
    THTTPRIO rio;
    rio.HTTPWebNode().ExpectedSha1Thumbprint = c.Pin;
    rio.HTTPWebNode().AdditionalTrustedCertsPEM = c.Trusted;
    rio.SetURL(FHost.Url());
    std::string error;
    try {
      rio.Call("RetrieveServiceContent", ServiceInstanceRequest());
    } catch (const EHttpException& e) {
      error = e.what();
    }
    EXPECT_EQ(error.empty(), c.Ok) << c.Name << ": " << error;
    if (!c.Ok) {
      EXPECT_NE(error.find(FHost.Thumbprint()), std::string::npos) << c.Name << ": " << error;
    }
    EXPECT_EQ(rio.HTTPWebNode().GetSSLThumbprintSHA1(), FHost.Thumbprint()) << c.Name;
  }
}
