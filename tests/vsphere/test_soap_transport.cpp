/*
 * Drives the SOAP client against a TLS server on loopback and checks both ends: the requests the
 * server recorded, and the result, exception text or log lines the client made of a prepared
 * answer. With the fixture, a test sets the server's answer first, then calls through FRIO, then
 * reads the recorded requests. The fixture pins the server's certificate and counts the
 * session-closed events. The header and timeout texts and the dump of large properties are checked
 * without a server, on objects of their own.
 */
#include <gtest/gtest.h>

#include "TlsTestServer.h"
#include "vsphere/HTTPRIO.h"
#include "vsphere/OPToSoapDomConvertVM.h"
#include "vsphere/SoapEnvelope.h"
#include "vsphere/WebUtils.h"
#include "vsphere/data/DataXml.h"

namespace {

// The size-limit test also measures this text and uses its length as the limit, so no length is
// written down anywhere.
const char* kServiceContentAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soapenv:Envelope xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
    "<RetrieveServiceContentResponse xmlns=\"urn:vim25\"><returnval><rootFolder type=\"Folder\">ha-folder-root"
    "</rootFolder></returnval></RetrieveServiceContentResponse></soapenv:Body></soapenv:Envelope>";

// Detail and Text are pasted in as they are, so both must already be well-formed XML with their
// special characters escaped. The envelope declares xsi, which lets a detail use xsi:type without
// declaring it again.
std::string FaultAnswer(const std::string& Detail, const std::string& Text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><soapenv:Fault>"
         "<faultcode>ServerFaultCode</faultcode><faultstring>" +
         Text + "</faultstring><detail>" + Detail + "</detail></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
}

// The members are built in the order they are declared: the server needs the certificate, and the
// constructor body needs both to set up FRIO. They go in reverse order, so the client is gone
// before the server it talks to.
class SoapTransport : public ::testing::Test {
 protected:
  SoapTransport() : FCert(MakeTestCert("esx.test", {"IP:127.0.0.1"})), FServer(FCert) {
    // The certificate is signed by no authority the client knows, so without this pin the
    // handshake would be refused. It has to be set before the first request.
    FRIO.HTTPWebNode().ExpectedSha1Thumbprint = FCert.Sha1Thumbprint();
    FRIO.SetURL(FServer.URL("/sdk"));
    FRIO.OnHttpSessionClosed = [this](THTTPRIO& Sender) {
      EXPECT_EQ(&Sender, &FRIO);
      ++FSessionClosed;
    };
  }
  // The handler holds copies of the arguments, so callers may pass temporaries. It stays in force
  // for all later requests until the next call replaces it.
  void Answer(int Status, const std::string& Reason, const std::string& Type, const std::string& Body,
              const std::vector<std::string>& Extra = {}) {
    FServer.SetHandler(
        [=](const TRecordedRequest&) { return TTlsTestServer::Answer(Status, Reason, Type, Body, Extra); });
  }
  // Message of the exception a call raises; "" when none.
  template <class E>
  std::string CallFails(E* Caught = nullptr) {
    pugi::xml_document doc;
    try {
      FRIO.Invoke("<RetrieveServiceContent xmlns=\"urn:vim25\"><_this type=\"ServiceInstance\">ServiceInstance"
                  "</_this></RetrieveServiceContent>",
                  doc);
    } catch (const E& e) {
      // The exception object ends with this handler, so a caller who wants its status or fault
      // type needs a copy.
      if (Caught) *Caught = e;
      return ExceptionText(e);
    }
    return std::string();
  }

  TTestCert FCert;
  TTlsTestServer FServer;
  THTTPRIO FRIO;
  // Runs on over all calls of one test; a test that checks several answers sets it back to 0
  // before each.
  int FSessionClosed = 0;
};

}  // namespace

TEST_F(SoapTransport, PostsTheEnvelopeAndReadsTheAnswer) {
  Answer(200, "OK", "text/xml; charset=utf-8", kServiceContentAnswer,
         {"Set-Cookie: vmware_soap_session=\"abc\"; Path=/; HttpOnly; Secure"});
  pugi::xml_document doc;
  const pugi::xml_node content = FRIO.Invoke(
      "<RetrieveServiceContent xmlns=\"urn:vim25\"><_this type=\"ServiceInstance\">ServiceInstance</_this>"
      "</RetrieveServiceContent>",
      doc);
  EXPECT_STREQ(content.name(), "RetrieveServiceContentResponse");
  EXPECT_STREQ(content.child("returnval").child_value("rootFolder"), "ha-folder-root");
  EXPECT_EQ(FRIO.HTTPWebNode().GetSSLThumbprintSHA1(), FCert.Sha1Thumbprint());
  // A second request on the same client: it alone can show that the cookie from the first answer
  // is sent back.
  FRIO.Invoke("<Logout xmlns=\"urn:vim25\"/>", doc);

  const auto reqs = FServer.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Method, "POST");
  EXPECT_EQ(reqs[0].Path, "/sdk");
  // The test sets no action, and a bare THTTPReqResp starts with an empty one, so this value is
  // supplied by FRIO.
  EXPECT_EQ(reqs[0].Header("SOAPAction"), "\"urn:vim25/6.5\"");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "text/xml; charset=\"utf-8\"");
  EXPECT_TRUE(reqs[0].Header("User-Agent").starts_with("BrontavexG2/"));
  pugi::xml_document sent;
  std::string error;
  ASSERT_TRUE(ParseXmlText(reqs[0].Body, sent, error)) << error;
  // Reading the sent body back as XML checks its meaning, not the way the client happened to write
  // it.
  EXPECT_STREQ(SoapBodyContent(sent).child_value("_this"), "ServiceInstance");
  EXPECT_FALSE(reqs[0].HasHeader("Cookie"));
  // Only the name and value go back, quotes included; Path, HttpOnly and Secure are instructions
  // to the client.
  EXPECT_EQ(reqs[1].Header("Cookie"), "vmware_soap_session=\"abc\"");

  // A new URL: new client, new handshake, no cookie.
  FRIO.SetURL(FServer.URL("/sdk"));
  // The thumbprint belongs to a handshake, so it is empty until the new client has made one and
  // cannot be mistaken for that of the new address.
  EXPECT_EQ(FRIO.HTTPWebNode().GetSSLThumbprintSHA1(), "");
  // The server has counted the earlier handshakes too, so only the difference of one is checked.
  const int handshakes = FServer.Handshakes();
  FRIO.Invoke("<Logout xmlns=\"urn:vim25\"/>", doc);
  EXPECT_EQ(FServer.Handshakes(), handshakes + 1);
  EXPECT_EQ(FRIO.HTTPWebNode().GetSSLThumbprintSHA1(), FCert.Sha1Thumbprint());
  EXPECT_FALSE(FServer.Requests().back().HasHeader("Cookie"));
  // Every answer closed its connection; that is no end of the session.
  EXPECT_EQ(FSessionClosed, 0);
}

TEST_F(SoapTransport, FaultsAreDecodedIntoTheText) {
  // Text is the status line followed by the fault string. The last body is no SOAP envelope, so
  // its text ends after the reason and its type stays empty.
  struct Case {
    std::string Body;
    // A prefix inside the attribute's value is dropped: x:FileAlreadyExists is expected as
    // FileAlreadyExists.
    std::string Type;
    std::string Text;
    // How often OnHttpSessionClosed must fire. Only NotAuthenticated does it; a refused login or a
    // file that exists says nothing about the session.
    int SessionClosed;
  } cases[] = {
      {FaultAnswer("<InvalidLoginFault xmlns=\"urn:vim25\" xsi:type=\"InvalidLogin\"></InvalidLoginFault>",
                   "Cannot complete login due to an incorrect user name or password."),
       "InvalidLogin",
       "EHttpException : httpPOST / SC[500] Internal Server Error : Cannot complete login due to an incorrect user "
       "name or password.",
       0},
      // The element name gives the type when xsi:type is missing; the session is gone.
      {FaultAnswer("<NotAuthenticatedFault xmlns=\"urn:vim25\"><object type=\"Folder\">group-d1</object>"
                   "<privilegeId>System.View</privilegeId></NotAuthenticatedFault>",
                   "The session is not authenticated."),
       "NotAuthenticated",
       "EHttpException : httpPOST / SC[500] Internal Server Error : The session is not authenticated.", 1},
      {FaultAnswer("<x:FileAlreadyExistsFault xmlns:x=\"urn:vim25\" xmlns:i=\"http://www.w3.org/2001/"
                   "XMLSchema-instance\" i:type=\"x:FileAlreadyExists\"><file>[ds] vm</file></x:FileAlreadyExistsFault>",
                   "Cannot complete the operation because the file or folder [ds] vm already exists"),
       "FileAlreadyExists",
       "EHttpException : httpPOST / SC[500] Internal Server Error : Cannot complete the operation because the file "
       "or folder [ds] vm already exists",
       0},
      {"<html>internal error</html>", "", "EHttpException : httpPOST / SC[500] Internal Server Error", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    FSessionClosed = 0;
    Answer(500, "Internal Server Error", "text/xml; charset=utf-8", c.Body);
    // Built with zeros, so a call that raises nothing also fails the check for status 500 below.
    EHttpException caught("", 0, 0);
    EXPECT_EQ(CallFails<EHttpException>(&caught), c.Text);
    EXPECT_EQ(caught.StatusCode(), 500);
    EXPECT_EQ(caught.FaultType, c.Type);
    EXPECT_EQ(FSessionClosed, c.SessionClosed);
  }
}

TEST_F(SoapTransport, EmptyAndNonXmlAnswersAreRefused) {
  // Status 200 does not make an answer good: without a body there is nothing to parse, and the
  // length is reported instead of an XML error.
  Answer(200, "OK", "text/xml", "");
  EXPECT_EQ(CallFails<ESOAPHTTPException>(), "ESOAPHTTPException : Invalid HTTP Response: Length is 0");
  // The bare type is refused by the Content-Type check, before the body is looked at.
  Answer(200, "OK", "text/html", "<html/>");
  EXPECT_EQ(CallFails<ESOAPHTTPException>(),
            "ESOAPHTTPException : Received content of invalid Content-Type setting: text/html - SOAP expects "
            "\"text/xml\"");
  // With a charset the content goes to the parser, which finds no envelope.
  Answer(200, "OK", "text/html; charset=utf-8", "<html/>");
  EXPECT_EQ(CallFails<ESOAPHTTPException>(), "ESOAPHTTPException : Answer is no SOAP envelope with a body");
  // The declaration alone is enough for the refusal; the entity e is never expanded into the
  // document.
  Answer(200, "OK", "text/xml", "<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>");
  EXPECT_EQ(CallFails<ESOAPHTTPException>(),
            "ESOAPHTTPException : XML with a document type declaration is refused");
}

TEST_F(SoapTransport, DatastoreDownloadUsesItsOwnClientAndTheNodesTrust) {
  Answer(200, "OK", "text/xml", kServiceContentAnswer, {"Set-Cookie: vmware_soap_session=\"abc\"; Path=/"});
  pugi::xml_document doc;
  // This call leaves a session cookie in FRIO's client. Without it, the missing Cookie header
  // checked below would prove nothing.
  FRIO.Invoke("<RetrieveServiceContent xmlns=\"urn:vim25\"/>", doc);
  Answer(200, "OK", "application/octet-stream", "config.version = \"8\"\n");
  TMemoryStream file;
  std::string error;
  // No pin is passed here, yet the server's certificate is accepted, so the trust must come from
  // FRIO's node. The user name and password go along in place of the session cookie.
  ASSERT_TRUE(HttpGetByRIO(&FRIO, "root", "pw", FServer.URL("/folder/vm/vm.vmx?dcPath=ha-datacenter&dsName=ds1"),
                           1 << 20, file, error))
      << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Memory()), static_cast<size_t>(file.Size())),
            "config.version = \"8\"\n");
  // A copy, so that the checks do not hang on the list Requests() returned.
  const TRecordedRequest get = FServer.Requests().back();
  EXPECT_EQ(get.Method, "GET");
  EXPECT_FALSE(get.HasHeader("Cookie"));
  EXPECT_TRUE(get.HasHeader("Authorization"));
  // A null client is answered with false and a text, before the empty URL matters.
  EXPECT_FALSE(HttpGetByRIO(nullptr, "", "", "", 1 << 20, file, error));
  EXPECT_EQ(error, "RIO not assigned");
}

TEST_F(SoapTransport, GetReadsTheUrlAndAFailureDropsTheClient) {
  THTTPReqResp& node = FRIO.HTTPWebNode();
  TMemoryStream rcv;
  node.Get(rcv);
  EXPECT_EQ(rcv.Size(), 5);  // the server's default answer "hello"
  EXPECT_EQ(FServer.Requests().back().Method, "GET");
  EXPECT_EQ(node.GetSSLThumbprintSHA1(), FCert.Sha1Thumbprint());
  // A failing status is raised as an exception and the client is given up, so HttpCli is null
  // afterwards and the next request has to start with a new one.
  Answer(404, "Not Found", "text/html", "<html/>");
  EXPECT_THROW(node.Get(rcv), EHttpException);
  EXPECT_EQ(node.HttpCli(), nullptr);
  // Without a URL the failure has another type than a bad status: ESOAPHTTPException, not
  // EHttpException.
  THTTPReqResp noUrl;
  EXPECT_THROW(noUrl.Get(rcv), ESOAPHTTPException);
}

TEST(HTTPReqResp, HeaderTextsAndTimeouts) {
  THTTPReqResp node;
  EXPECT_EQ(node.SoapActionHeaderLine(), "SOAPAction: \"\"");
  // The option changes only the empty action. It is still set when the action below is given, and
  // that one keeps its quotes.
  node.InvokeOptions = soNoValueForEmptySOAPAction;
  EXPECT_EQ(node.SoapActionHeaderLine(), "SOAPAction:");
  node.SetSoapAction("urn:vim25/6.5");
  EXPECT_EQ(node.SoapActionHeaderLine(), "SOAPAction: \"urn:vim25/6.5\"");
  EXPECT_EQ(node.RequestContentType(), "text/xml; charset=\"utf-8\"");
  node.UseUTF8InHeader = false;
  EXPECT_EQ(node.RequestContentType(), "text/xml");

  // Timeouts go in as milliseconds and come out as whole seconds. 7999 gives 7, as the rest is
  // dropped; 1200 gives 5, not 1, as a short positive time is raised to five seconds. All zero
  // stays 0, and all negative gives -1.
  struct Case {
    int Connect, Send, Receive, Want;
  } cases[] = {{0, 0, 0, 0}, {1200, 0, 0, 5}, {0, 60000, 0, 60}, {-1, -5, -1, -1}, {0, 0, 7999, 7}};
  for (const Case& c : cases) {
    node.ConnectTimeout = c.Connect;
    node.SendTimeout = c.Send;
    node.ReceiveTimeout = c.Receive;
    EXPECT_EQ(node.GetMaxTimeoutSec(), c.Want) << c.Connect << "/" << c.Send << "/" << c.Receive;
  }
  EXPECT_EQ(node.GetSSLThumbprintSHA1(), "");
}

TEST_F(SoapTransport, TypedCallsWriteInTableOrderAndReadBack) {
  // The answer spells the schema-instance prefix its own way.
  Answer(200, "OK", "text/xml",
         "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:XMLSchema-instance=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
         "<LoginResponse xmlns=\"urn:vim25\"><returnval><key>52a0</key><userName>ro&lt;ot</userName>"
         "<fullName>Administrator</fullName><loginTime>2026-12-16T12:00:00Z</loginTime>"
         "<lastActiveTime>2026-12-16T12:00:00Z</lastActiveTime><locale>en</locale><messageLocale>en</messageLocale>"
         "<extensionSession>false</extensionSession><ipAddress>127.0.0.1</ipAddress>"
         "<userAgent>x</userAgent><callCount>1</callCount></returnval></LoginResponse></soapenv:Body>"
         "</soapenv:Envelope>");
  // The values set below hold characters that XML reserves, among them the end mark of a CDATA
  // section. They must come out of the request unchanged once it is parsed.
  TDataObject login;
  // Set out of order: the request must follow the type's order anyway.
  login.SetText("password", "p&w]]>\"'");
  login.SetText("userName", "ro<ot");
  login.Set("_this", TManagedObjectReference{"SessionManager", "ha-sessionmgr"});
  const TDataObject answer = FRIO.Call("Login", login);
  const TDataObject* session = answer.GetObject("returnval");
  ASSERT_NE(session, nullptr);
  // The returnval element carries no type attribute, so the type name comes from what the client
  // knows about Login, not from the answer.
  EXPECT_EQ(session->TypeName(), "UserSession");
  EXPECT_EQ(session->GetText("userName"), "ro<ot");
  EXPECT_EQ(session->GetInt("callCount"), 1);

  pugi::xml_document sent;
  std::string error;
  ASSERT_TRUE(ParseXmlText(FServer.Requests().back().Body, sent, error)) << error;
  const pugi::xml_node op = SoapBodyContent(sent);
  EXPECT_STREQ(op.name(), "Login");
  // The element names in the order they were sent; a lookup by name would not notice a wrong
  // order.
  std::vector<std::string> order;
  for (pugi::xml_node c : op.children()) order.push_back(c.name());
  EXPECT_EQ(order, (std::vector<std::string>{"_this", "userName", "password"}));
  EXPECT_STREQ(op.child("_this").attribute("type").value(), "SessionManager");
  EXPECT_STREQ(op.child_value("userName"), "ro<ot");
  EXPECT_STREQ(op.child_value("password"), "p&w]]>\"'");

  // The client must know an operation to write its arguments in order, so an unknown name raises
  // an exception.
  EXPECT_THROW(FRIO.Call("NoSuchOperation", TDataObject()), ESOAPHTTPException);
}

namespace {

// Keeps log messages in the order they arrive. It also checks the level and source of each, so a
// message from elsewhere fails the test that uses it.
class TLines : public TAppLog {
 public:
  void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) override {
    EXPECT_EQ(AMsgType, almtDebug);
    EXPECT_EQ(ASrc, "OPToSoapDomConvertVM");
    Lines.push_back(AMsg);
  }
  std::vector<std::string> Lines;
};

}  // namespace

TEST_F(SoapTransport, ConverterTypesPropertiesAndDumpsTheUntyped) {
  Answer(200, "OK", "text/xml",
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<soapenv:Body><RetrievePropertiesExResponse xmlns=\"urn:vim25\"><returnval><token>t1</token>"
         "<objects><obj type=\"VirtualMachine\">vm-1</obj>"
         "<propSet><name>name</name><val xsi:type=\"xsd:string\">vm one</val></propSet>"
         "<propSet><name>parent</name><val type=\"Folder\" xsi:type=\"ManagedObjectReference\">group-v1</val>"
         "</propSet>"
         "<propSet><name>tags</name><val xsi:type=\"ArrayOfString\"><string>a</string></val></propSet>"
         "</objects></returnval></RetrievePropertiesExResponse></soapenv:Body></soapenv:Envelope>");
  TLines log;
  // The converter is given the address of a local, so log has to outlive every conversion made
  // through it.
  FRIO.Converter().AppLog = &log;
  pugi::xml_document doc;
  TDataObject request;
  request.Set("_this", TManagedObjectReference{"PropertyCollector", "ha-property-collector"});
  // The answer is a node inside doc, which therefore has to stay alive and unchanged until the
  // conversion is done.
  const pugi::xml_node answer = FRIO.CallXml("RetrievePropertiesEx", request, doc);
  // The envelope is passed beside the returnval; its name shows up at the start of the dump's
  // closing text, checked below.
  const TRetrieveResult result =
      FRIO.Converter().ConvertRetrieveResult(doc.document_element(), answer.child("returnval"));
  EXPECT_EQ(result.token, "t1");
  ASSERT_EQ(result.objects.size(), 1u);
  const auto& props = result.objects[0].propSet;
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0].Class, TDynamicPropertyClass::String);
  EXPECT_EQ(props[1].Class, TDynamicPropertyClass::ManagedObjectReference);
  // An array of strings is not a type the converter takes here, so it falls back to String. The
  // class is then the same as for a real string, and only Typed tells them apart.
  EXPECT_EQ(props[2].Class, TDynamicPropertyClass::String);
  EXPECT_TRUE(props[0].Typed);
  EXPECT_FALSE(props[2].Typed);
  // Only the untyped one is dumped.
  ASSERT_GE(log.Lines.size(), 4u);
  EXPECT_EQ(log.Lines.front(), "xxxx DynamicProperty");
  // A line shows all the text below its node run together: the name "tags" and the value "a" give
  // "tagsa".
  EXPECT_EQ(log.Lines[1], "  propSet : tagsa");
  EXPECT_EQ(log.Lines.back(), "===");
  EXPECT_EQ(log.Lines[log.Lines.size() - 2],
            "soapenv:Envelope; propSet; DynamicProperty -  : DynamicProperty : \"ArrayOfString\"");
}

// The dump of an untyped property shows its start: nested deep around a long text, each line
// repeated the text below it; of many nodes, it took a line for each.
TEST(SoapConverter, DumpsOfLargePropertiesShowTheirStart) {
  const auto repeated = [](const std::string& AUnit, int ACount) {
    std::string r;
    for (int i = 0; i < ACount; ++i) r += AUnit;
    return r;
  };
  // The two ways a dump can grow: long lines and many lines. With the four lines around the tree,
  // the first case gives 155 + 4 = 159 lines, the second 1001 + 4 = 1005 for 50000 elements.
  const struct {
    const char* Name;
    std::string Value;
    std::size_t Lines;  // of the tree, the cut shown by one
    char Text;          // of the value
  } cases[] = {
      {"nested around a long text", repeated("<a>", 150) + std::string(256 << 10, 'x') + repeated("</a>", 150),
       4 + 150 + 1, 'x'},
      {"many nodes", repeated("<e>tttt</e>", 50000), 1000 + 1, 't'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text =
        "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><objects><obj type=\"VirtualMachine\">vm-1</obj>"
        "<propSet><name>n</name><val xsi:type=\"Unknown\">" +
        c.Value + "</val></propSet></objects></r>";
    pugi::xml_document doc;
    std::string error;
    ASSERT_TRUE(ParseXmlText(text, doc, error)) << error;
    // A converter on its own, with no client or server behind it; it needs only a parsed document.
    TOPToSoapDomConvertVM converter;
    TLines log;
    converter.AppLog = &log;
    // This document has no envelope, so its root serves both as the envelope and as the parent of
    // the objects.
    const TObjectContents objects = converter.ConvertObjectContents(doc.document_element(), doc.document_element(), "objects");
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0].propSet.size(), 1u);
    EXPECT_FALSE(objects[0].propSet[0].Typed);
    EXPECT_EQ(log.Lines.size(), c.Lines + 4);  // with the head and the three foot lines
    std::size_t bytes = 0;
    for (const std::string& line : log.Lines) bytes += line.size();
    // Uncut, the 150 nested elements would each repeat 256 KiB, some 37 MiB in all, so 512 KiB
    // holds only if lines are cut.
    EXPECT_LT(bytes, std::size_t{512} << 10);
    ASSERT_GE(log.Lines.size(), 2u);
    // The text is cut at 256 characters: one for the name "n" and 255 of the value. In the second
    // case those come from 64 elements of four letters each.
    EXPECT_EQ(log.Lines[1], "  propSet : n" + std::string(255, c.Text));
  }
}

TEST_F(SoapTransport, AnswersAreHeldToTheXmlLimitWhileTheyArrive) {
  Answer(200, "OK", "text/xml", kServiceContentAnswer);
  const size_t size = std::string(kServiceContentAnswer).size();
  // The limit is inclusive: an answer of exactly this size is taken, one byte less of room refuses
  // it.
  FRIO.XmlLimits.MaxBytes = size;
  // Asks for the base type, so that a failure of either kind would show its text here.
  EXPECT_EQ(CallFails<EBaseException>(), "");
  FRIO.XmlLimits.MaxBytes = size - 1;
  // An EHttpException, not the ESOAPHTTPException of the parser: the transfer itself is stopped.
  EXPECT_EQ(CallFails<EHttpException>(),
            "EHttpException : httpPOST / RDE[63] Answer larger than " + std::to_string(size - 1) + " bytes");
}

TEST_F(SoapTransport, DatastoreDownloadFollowsNoRelocation) {
  // The target would answer with 200, so a client that followed the relocation would succeed and
  // be noticed.
  FServer.SetHandler([this](const TRecordedRequest& r) {
    if (r.Path.starts_with("/elsewhere")) return TTlsTestServer::Answer(200, "OK", "text/plain", "another file");
    return TTlsTestServer::Answer(302, "Found", "text/html", "<html>moved</html>",
                                  {"Location: " + FServer.URL("/elsewhere")});
  });
  TMemoryStream file;
  std::string error;
  EXPECT_FALSE(
      HttpGetByRIO(&FRIO, "root", "pw", FServer.URL("/folder/vm/vm.vmx?dcPath=dc&dsName=ds1"), 1 << 20, file, error));
  EXPECT_EQ(error, "HttpGet FAIL : EHttpException : httpGET / SC[302] Found");
  EXPECT_EQ(file.Size(), 0);
  // One request in all: the relocation was reported with its status and the target not asked.
  ASSERT_EQ(FServer.Requests().size(), 1u);
  EXPECT_TRUE(FServer.Requests().back().Path.starts_with("/folder/"));
}
