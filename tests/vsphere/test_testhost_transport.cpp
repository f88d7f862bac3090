/*
 * Runs the SOAP client THTTPRIO against a TTestHost and checks how logins, downloads, certificate
 * checks and malformed or missing answers end. The fixture gives each test its own host and a
 * client that already pins the host's certificate. Tests that expect a failure turn the exception
 * into a value, through CallFault when the fault's fields matter or ServiceContentFails when its
 * text is enough, and compare that. Tests of bad answers first tell the host how to pad
 * RetrieveServiceContent and then make that call, so the padding has to be in place beforehand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "foundation/MemoryStream.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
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
    // The pin must be set before the first call connects: with neither a pin nor a trusted
    // certificate the call fails, as the first case of HostCertificateIsVerifiedOrPinned shows.
    FRIO.HTTPWebNode().ExpectedSha1Thumbprint = FHost.Thumbprint();
    FRIO.SetURL(FHost.Url());
    // Counting the closings lets a test tell a lost session from a fault that leaves the session
    // state alone.
    FRIO.OnHttpSessionClosed = [this](THTTPRIO&) { ++FSessionClosed; };
  }
  // The fault a call raises; a default one when it succeeds.
  EHttpException CallFault(const std::string& Operation, const TDataObject& Request) {
    // Only EHttpException is caught here; an exception of another type leaves the method and
    // GoogleTest reports it as a failure of the test.
    try {
      FRIO.Call(Operation, Request);
    } catch (const EHttpException& e) {
      return e;
    }
    // ADD_FAILURE records the failure without leaving the method, so a value still has to be
    // returned.
    ADD_FAILURE() << Operation << " succeeded";
    return EHttpException("", 0, 0);
  }
  // The text of the exception RetrieveServiceContent raises; "" when it succeeds.
  std::string ServiceContentFails(TDataObject* Answer = nullptr) {
    try {
      TDataObject a = FRIO.Call("RetrieveServiceContent", ServiceInstanceRequest());
      // Written only on success, so after a failed call the caller's object is unchanged.
      if (Answer) *Answer = std::move(a);
    } catch (const std::exception& e) {
      // ExceptionText puts the class name before the message, as in "EHttpException : httpPOST /
      // ...", so comparing the text also checks the exception's type.
      return ExceptionText(e);
    }
    return std::string();
  }

  // Declared before FRIO so that the host is built first and destroyed last; the client then has a
  // host for its whole life.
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
  // The two traversals reach VMs at any depth: a Folder leads to its children, a Datacenter to its
  // vmFolder, and both go on with the selection named "toVms". That name must match the one set on
  // the Folder traversal, or the recursion has nothing to refer to.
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
  // The counter is compared again at the end of the test, where it must still be 1: neither the
  // refused login nor the calls after it may count as a closed session.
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
  // The client keeps just the name=value pair; attributes after a ';' in the host's Set-Cookie
  // must not be sent back.
  EXPECT_EQ(cookie.find(';'), std::string::npos) << cookie;

  // The document owns the nodes that answer points into, so it has to live until the conversion is
  // done.
  pugi::xml_document doc;
  const pugi::xml_node answer = FRIO.CallXml("RetrievePropertiesEx", retrieve, doc);
  const TRetrieveResult result = FRIO.Converter().ConvertRetrieveResult(doc.document_element(), answer.child("returnval"));
  ASSERT_FALSE(result.objects.empty());
  for (const TObjectContent& vm : result.objects) {
    // Three paths were asked for, so a property the host left out shows up here as a smaller
    // count, before the classes are compared.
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
  // The same stream serves both downloads, so the second one starts with the 46 bytes of the first
  // still in it.
  TMemoryStream file;
  std::string error;
  ASSERT_TRUE(HttpGetByRIO(&FRIO, FHost.User(), FHost.Password(), FHost.FolderUrl("vm1/vm1.vmx"), 1 << 20, file,
                           error))
      << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Memory()), static_cast<size_t>(file.Size())), content);

  EXPECT_FALSE(HttpGetByRIO(&FRIO, FHost.User(), "wrong", FHost.FolderUrl("vm1/vm1.vmx"), 1 << 20, file, error));
  EXPECT_EQ(error, "HttpGet FAIL : EHttpException : httpGET / SC[401] Unauthorized");
  // A refused download must leave the stream empty rather than holding the earlier file.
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
    // A client of its own for each case keeps a connection or setting of one case from deciding
    // the next.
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
      // The refusal names the thumbprint the host presented, which is the value a user would need
      // for pinning it.
      EXPECT_NE(error.find(FHost.Thumbprint()), std::string::npos) << c.Name << ": " << error;
    }
    // Checked for the refused case too: the thumbprint has to be recorded even when the connection
    // is not accepted.
    EXPECT_EQ(rio.HTTPWebNode().GetSSLThumbprintSHA1(), FHost.Thumbprint()) << c.Name;
  }
}

// Answers no real host sends: oversized, attribute-heavy, not UTF-8. Each fails its call with a
// clear error, early, and is never held whole.
TEST_F(TestHostTransport, OversizedAnswersStopWhileTheyStreamIn) {
  constexpr long long Limit = 1 << 20;
  FRIO.XmlLimits.MaxBytes = Limit;
  // One unit is 35 bytes: 5 for the opening tag, 24 letters and 6 for the closing tag. 8,000,000
  // units make 280,000,000 bytes, while 20,000 make 700,000 and stay under the limit of 1,048,576.
  const std::string unit = "<pad>abcdefghijklmnopqrstuvwx</pad>";
  // About 280 MB, with and without an announced length.
  for (const bool withLength : {false, true}) {
    SCOPED_TRACE(withLength ? "announced length" : "chunked");
    TestHostPadAnswer(FHost, "RetrieveServiceContent", "<returnval>", unit, 8000000, withLength);
    EXPECT_EQ(ServiceContentFails(), "EHttpException : httpPOST / RDE[63] Answer larger than 1048576 bytes");
    // The host could send little more than the limit and the connection's buffers before the
    // client stopped reading.
    const long long written = TestHostPadWritten(FHost);
    EXPECT_GE(written, 0);
    // 64 MB is 67,108,864 bytes, under a quarter of the padding, so the check leaves room for
    // buffers but fails if the client reads on to the end.
    EXPECT_LT(written, 64ll << 20);
  }
  // Within the limit the same shape is read whole.
  TestHostPadAnswer(FHost, "RetrieveServiceContent", "<returnval>", unit, 20000);
  TDataObject answer;
  ASSERT_EQ(ServiceContentFails(&answer), "");
  ASSERT_NE(answer.GetObject("returnval"), nullptr);
  EXPECT_EQ(answer.GetObject("returnval")->GetAll("pad").size(), 20000u);
  // The padding is added to the real content, so a reference from that content must still be
  // readable beside it.
  EXPECT_NE(answer.GetObject("returnval")->GetReference("rootFolder"), nullptr);
}

TEST_F(TestHostTransport, AttributeHeavyElementsAreRefusedAtOnce) {
  // The marker passed below is "<returnval" without its closing bracket, so the units land inside
  // the start tag as attributes. The {n} in each unit keeps the names distinct, since XML forbids
  // repeating an attribute on one element.
  const struct {
    const char* Name;
    const char* Unit;
  } shapes[] = {
      {"prefixed type attributes", " p{n}:type=\"x\""},
      {"namespace declarations", " xmlns:p{n}=\"urn:p{n}\""},
      {"plain attributes", " a{n}=\"\""},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    // 40,000 of them (about 0.6 MB) on one element.
    TestHostPadAnswer(FHost, "RetrieveServiceContent", "<returnval", shape.Unit, 40000);
    EXPECT_EQ(ServiceContentFails(), "ESOAPHTTPException : XML element with more than 256 attributes");
    // As many as the limit allows are read.
    TestHostPadAnswer(FHost, "RetrieveServiceContent", "<returnval", shape.Unit, 256);
    TDataObject answer;
    EXPECT_EQ(ServiceContentFails(&answer), "");
    EXPECT_NE(answer.GetObject("returnval"), nullptr);
  }
}

TEST_F(TestHostTransport, TextThatIsNotUtf8IsRefused) {
  // A Latin-1 "é", a lone continuation byte, an overlong "/", a surrogate, a truncated sequence.
  for (const std::string bad : {"caf\xE9", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"}) {
    TestHostPadAnswer(FHost, "RetrieveServiceContent", "<returnval>", "<pad>" + bad + "</pad>", 1);
    const std::string error = ServiceContentFails();
    // Only the start of the text is compared, because the offset differs with the bad bytes.
    EXPECT_TRUE(error.starts_with("ESOAPHTTPException : XML text is not valid UTF-8 (at offset ")) << error;
  }
}

TEST_F(TestHostTransport, AHostGoneSilentOnAKeptConnectionIsCutAfterTheTimeout) {
  FRIO.HTTPWebNode().ReceiveTimeout = 5000;
  // This call has to succeed first: it opens the connection that the second call finds silent.
  ASSERT_EQ(ServiceContentFails(), "");
  FHost.StopAnswering();
  // Left uncut, the call ends when the host answers again, long after the time-out.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread wake([&] {
    std::unique_lock<std::mutex> g(lock);
    // The predicate covers a spurious wake-up and a notification sent before the wait began. If 60
    // seconds pass without done, the host is released, so a client that does not time out fails
    // the test instead of hanging it.
    if (!ended.wait_for(g, std::chrono::seconds(60), [&] { return done; })) FHost.ContinueAnswering();
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string error = ServiceContentFails();
  const auto took = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard<std::mutex> g(lock);
    done = true;
  }
  ended.notify_all();
  // A std::thread must be joined before it is destroyed, and the thread uses lock, ended and done
  // by reference. ServiceContentFails turns exceptions into text, so a failing call still gets
  // here.
  wake.join();
  FHost.ContinueAnswering();
  EXPECT_EQ(error, "EHttpException : httpPOST / RDE[28] Request aborted on timeout");
  // The limit lies between the client's time-out and the 60-second release, so a call ended by the
  // release cannot pass.
  EXPECT_LT(took, std::chrono::seconds(30));
}
