// The test host as every vSphere test meets it: verified TLS, the generated login, guarded
// datastore downloads and the element-order check. The fixture's own parts (process runner,
// JSON reader) are covered where they can fail.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

#include "tests/support/ChildProcess.h"
#include "tests/support/JsonValue.h"
#include "tests/support/TestHost.h"

namespace {

// What Send brings back. Status stays 0 when no HTTP answer came, and Code then gives the reason,
// so a test can tell a refused handshake from an error answer.
struct TReply {
  long Status = 0;
  std::string Body;
  std::string SessionCookie;  // "vmware_soap_session=..." when the host set one
  std::string Error;          // libcurl's text when no answer came
  CURLcode Code = CURLE_OK;
};

struct TRequest {
  std::string Url;
  std::string SoapBody = {};  // POSTed when not empty
  std::string UserPassword = {};
  std::string Cookie = {};
  std::string Resolve = {};  // "name:port:address" to reach the host by another name
};

// libcurl calls this once for each piece of the body, hence the append. A return value other than
// the byte count offered would abort the transfer.
size_t AppendBody(char* AData, size_t ASize, size_t ACount, void* AReply) {
  static_cast<TReply*>(AReply)->Body.append(AData, ASize * ACount);
  return ASize * ACount;
}

// libcurl passes one header line per call. "Set-Cookie: vmware_soap_session=abc; Path=/" leaves
// "vmware_soap_session=abc", ready to go back in TRequest::Cookie; of several such headers the
// last one stays.
size_t TakeCookie(char* AData, size_t ASize, size_t ACount, void* AReply) {
  std::string line(AData, ASize * ACount);
  const std::string prefix = "set-cookie: ";
  if (line.size() > prefix.size() && strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0)
    static_cast<TReply*>(AReply)->SessionCookie = line.substr(prefix.size(), line.find(';') - prefix.size());
  return ASize * ACount;
}

// One request over TLS that trusts only the host's own certificate, name checked.
TReply Send(const TTestHost& AHost, const TRequest& ARequest) {
  // Each call has a handle of its own, so no connection, login or cookie carries over; a session
  // continues when the caller passes its cookie.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  TReply reply;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, "SOAPAction: \"urn:vim25/6.7\"");
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, ARequest.Url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, AHost.CertificateFile().c_str());
  // Drops libcurl's default certificate directory, which could otherwise vouch for the host beside
  // CertificateFile().
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  // Keeps a proxy named in the environment from taking the requests meant for the local host.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, TakeCookie);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);
  if (!ARequest.SoapBody.empty()) {
    // Setting this option also turns the request into a POST. libcurl keeps the pointer without
    // copying, so ARequest must live until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, ARequest.SoapBody.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  }
  if (!ARequest.UserPassword.empty()) curl_easy_setopt(h, CURLOPT_USERPWD, ARequest.UserPassword.c_str());
  if (!ARequest.Cookie.empty()) curl_easy_setopt(h, CURLOPT_COOKIE, ARequest.Cookie.c_str());
  curl_slist* resolve = ARequest.Resolve.empty() ? nullptr : curl_slist_append(nullptr, ARequest.Resolve.c_str());
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  if (rc != CURLE_OK) reply.Error = curl_easy_strerror(rc);
  reply.Code = rc;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.Status);
  return reply;
}

// ACall goes in as raw XML, so its text must already be escaped. The xsi prefix declared here is
// what a call's xsi:type attributes rely on.
std::string Envelope(const std::string& ACall) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<soapenv:Body>" + ACall + "</soapenv:Body></soapenv:Envelope>";
}

TReply RetrieveServiceContent(const TTestHost& AHost) {
  return Send(AHost, {.Url = AHost.Url(), .SoapBody = Envelope("<RetrieveServiceContent xmlns=\"urn:vim25\">"
                                            "<_this type=\"ServiceInstance\">ServiceInstance</_this>"
                                            "</RetrieveServiceContent>")});
}

// ESX model only (its session manager's name).
TReply Login(const TTestHost& AHost, const std::string& APassword) {
  // The password is a parameter so that a test can send a wrong one. It enters the XML as it is,
  // like the user name, so neither may hold markup characters.
  return Send(AHost, {.Url = AHost.Url(), .SoapBody = Envelope("<Login xmlns=\"urn:vim25\">"
                                            "<_this type=\"SessionManager\">ha-sessionmgr</_this>"
                                            "<userName>" + AHost.User() + "</userName>"
                                            "<password>" + APassword + "</password></Login>")});
}

// Hashes the certificate's DER form, so the PEM text's line breaks play no part. Gives upper-case
// hex pairs joined by colons, or an empty string when APem holds no readable certificate.
std::string Sha1Thumbprint(const std::string& APem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(APem.data(), static_cast<int>(APem.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  if (!cert) return "";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  X509_digest(cert.get(), EVP_sha1(), md, &len);
  std::string out;
  char hex[4];
  for (unsigned i = 0; i < len; ++i) {
    snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
    out += hex;
  }
  return out;
}

class TestHostModels : public ::testing::TestWithParam<TTestHostModel> {};

TEST_P(TestHostModels, ServesItsModelOverVerifiedTlsAndRemovesItOnStop) {
  TTestHost host(GetParam());
  // A SHA-1 digest has 20 bytes: 20 pairs of digits and 19 colons make 59 characters.
  EXPECT_EQ(host.Thumbprint().size(), 59u);
  EXPECT_EQ(host.Thumbprint(), Sha1Thumbprint(host.CertificatePem()));
  EXPECT_EQ(host.Url(), "https://" + host.HostPort() + "/sdk");

  TReply reply = RetrieveServiceContent(host);
  ASSERT_EQ(reply.Status, 200) << reply.Error << reply.Body;
  EXPECT_NE(reply.Body.find("<RetrieveServiceContentResponse"), std::string::npos);
  const char* apiType = GetParam() == TTestHostModel::Esx ? "<apiType>HostAgent</apiType>"
                                                          : "<apiType>VirtualCenter</apiType>";
  EXPECT_NE(reply.Body.find(apiType), std::string::npos) << reply.Body;

  // The certificate names 127.0.0.1 only: another name for the same address is refused.
  const std::string port = host.HostPort().substr(host.HostPort().find(':') + 1);
  // Resolve sends the made-up name to the address the host listens on, so the connection succeeds
  // and the name check is what fails.
  TRequest byName{.Url = "https://testhost.invalid:" + port + "/sdk",
                  .SoapBody = Envelope("<RetrieveServiceContent/>"),
                  .Resolve = "testhost.invalid:" + port + ":127.0.0.1"};
  EXPECT_EQ(Send(host, byName).Code, CURLE_PEER_FAILED_VERIFICATION);

  std::vector<std::string> folders;
  for (const auto& ds : host.Datastores()) {
    EXPECT_TRUE(std::filesystem::is_directory(ds.Folder)) << ds.Folder;
    // rfind from position 0 is a prefix test. The added slash keeps a sibling such as "/tmp/ab"
    // from passing for a folder inside "/tmp/a".
    EXPECT_EQ(ds.Folder.rfind(host.TempDir() + "/", 0), 0u) << ds.Folder;
    folders.push_back(ds.Folder);
  }
  // The first Stop reports that it ended the host, the repeated one below that nothing was left to
  // end; the folders must be gone in between.
  EXPECT_TRUE(host.Stop());
  for (const auto& f : folders) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_FALSE(host.Stop());
}

INSTANTIATE_TEST_SUITE_P(, TestHostModels, ::testing::Values(TTestHostModel::Esx, TTestHostModel::VCenter),
                         [](const auto& AInfo) { return AInfo.param == TTestHostModel::Esx ? "Esx" : "VCenter"; });

// On request every VM has a second disk beside its first, with data of its own, and a second
// file-backed datastore is announced after the first.
TEST(TestHost, MoreDisksAndDatastoresOnRequest) {
  TTestHost host(TTestHostOptions{.Disks = 2, .Datastores = 2});
  ASSERT_EQ(host.Datastores().size(), 2u);
  EXPECT_EQ(host.Datastores()[0].Name, "LocalDS_0");
  EXPECT_EQ(host.Datastores()[1].Name, "LocalDS_1");
  EXPECT_TRUE(std::filesystem::is_directory(host.Datastores()[1].Folder));
  // The line break in the searched text pins the end of the path, so a longer path that merely
  // starts the same does not match.
  EXPECT_NE(ReadWholeFile(host.VixMapFile()).find("datastore.LocalDS_1=" + host.Datastores()[1].Folder + "\n"),
            std::string::npos);
  // Counted so that the test cannot pass by finding no VM folder at all.
  int vms = 0;
  for (const auto& e : std::filesystem::directory_iterator(host.Datastores()[0].Folder)) {
    if (!std::filesystem::exists(e.path() / "disk1.vmdk")) continue;
    ++vms;
    const std::string first = ReadWholeFile(e.path() / "disk1-flat.vmdk"),
                      second = ReadWholeFile(e.path() / "disk2-flat.vmdk");
    EXPECT_EQ(second.size(), first.size()) << e.path();
    EXPECT_EQ(second.size(), 1024u * 1024u) << e.path();
    EXPECT_NE(second, first) << e.path();
    EXPECT_NE(ReadWholeFile(e.path() / "disk2.vmdk").find("data=disk2-flat.vmdk"), std::string::npos);
  }
  EXPECT_EQ(vms, 2);
}

TEST(TestHost, LoginNeedsTheGeneratedPassword) {
  TTestHost host;
  TReply wrong = Login(host, host.Password() + "x");
  // SOAP faults travel with HTTP status 500, so the body has to tell which fault it was.
  EXPECT_EQ(wrong.Status, 500);
  EXPECT_NE(wrong.Body.find("InvalidLogin"), std::string::npos) << wrong.Body;
  TReply right = Login(host, host.Password());
  EXPECT_EQ(right.Status, 200) << right.Body;
  EXPECT_EQ(right.SessionCookie.rfind("vmware_soap_session=", 0), 0u) << right.SessionCookie;
}

TEST(TestHost, DatastoreDownloadsNeedCredentials) {
  TTestHost host;
  std::string data;
  // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values, zero and line breaks included;
  // a download that treated the file as text would differ.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  const auto& ds = host.Datastores().front();
  std::filesystem::create_directories(ds.Folder + "/vm1");
  WriteWholeFile(ds.Folder + "/vm1/disk-flat.vmdk", data);
  const std::string url = host.FolderUrl("vm1/disk-flat.vmdk");
  const std::string session = Login(host, host.Password()).SessionCookie;
  ASSERT_FALSE(session.empty());

  struct TCase {
    const char* Name;
    std::string UserPassword, Cookie;
    long Status;
  } cases[] = {
      {"nothing", "", "", 401},
      {"wrong password", host.User() + ":" + host.Password() + "x", "", 401},
      {"wrong user", "nobody:" + host.Password(), "", 401},
      {"unknown session", "", "vmware_soap_session=52a1b2c3-0000-0000-0000-000000000000", 401},
      {"user and password", host.User() + ":" + host.Password(), "", 200},
      {"session cookie", "", session, 200},
  };
  for (const TCase& c : cases) {
    TReply reply = Send(host, {.Url = url, .UserPassword = c.UserPassword, .Cookie = c.Cookie});
    EXPECT_EQ(reply.Status, c.Status) << c.Name << " " << reply.Error;
    if (c.Status == 200) {
      // Compared inside EXPECT_TRUE so that a failure prints the size instead of 3000 binary
      // bytes.
      EXPECT_TRUE(reply.Body == data) << c.Name << ": " << reply.Body.size() << " bytes";
    }
  }

  // A session ended by Logout no longer opens the datastore.
  TReply logout = Send(host, {.Url = host.Url(),
                              .SoapBody = Envelope("<Logout xmlns=\"urn:vim25\"><_this type=\"SessionManager\">ha-sessionmgr</_this></Logout>"),
                              .Cookie = session});
  ASSERT_EQ(logout.Status, 200) << logout.Body;
  // The same cookie fetched the file in the table above, so the 401 comes from the logout.
  EXPECT_EQ(Send(host, {.Url = url, .Cookie = session}).Status, 401);
}

TEST(TestHost, RequestsMustKeepEachTypesElementOrder) {
  TTestHost host;
  const std::string propSet = "<propSet><type>Folder</type><pathSet>name</pathSet></propSet>";
  // Left open on purpose: a case adds its own children, or none, and then closes the element.
  const std::string objectSet = "<objectSet><obj type=\"Folder\">ha-folder-root</obj><skip>false</skip>";
  auto retrieve = [&](const std::string& ASpecChildren) {
    return Envelope("<RetrievePropertiesEx xmlns=\"urn:vim25\">"
                    "<_this type=\"PropertyCollector\">ha-property-collector</_this>"
                    "<specSet>" + ASpecChildren + "</specSet><options/></RetrievePropertiesEx>");
  };
  // A derived type's fields follow those of its base: name belongs to SelectionSpec, the base of
  // TraversalSpec, and must come before type and path.
  struct TCase {
    const char* Name;
    std::string Body;
    const char* Fault;  // nullptr: accepted
  } cases[] = {
      {"in order", retrieve(propSet + objectSet + "</objectSet>"), nullptr},
      {"specSet children swapped", retrieve(objectSet + "</objectSet>" + propSet), "\"propSet\" of PropertyFilterSpec is out of order"},
      {"ObjectSpec fields swapped",
       retrieve(propSet + "<objectSet><skip>false</skip><obj type=\"Folder\">ha-folder-root</obj></objectSet>"),
       "\"obj\" of ObjectSpec is out of order"},
      {"derived type by xsi:type, base fields first",
       retrieve(propSet + objectSet + "<selectSet xsi:type=\"TraversalSpec\"><name>t</name><type>Folder</type>"
                                      "<path>childEntity</path></selectSet></objectSet>"),
       nullptr},
      {"derived type by xsi:type, base field last",
       retrieve(propSet + objectSet + "<selectSet xsi:type=\"TraversalSpec\"><type>Folder</type>"
                                      "<path>childEntity</path><name>t</name></selectSet></objectSet>"),
       "\"name\" of TraversalSpec is out of order"},
      {"unknown element", retrieve(propSet + objectSet + "<color>red</color></objectSet>"),
       "Unexpected element \"color\" in ObjectSpec"},
  };
  for (const TCase& c : cases) {
    TReply reply = Send(host, {.Url = host.Url(), .SoapBody = c.Body});
    if (!c.Fault) {
      EXPECT_EQ(reply.Status, 200) << c.Name << ": " << reply.Error << reply.Body;
      EXPECT_NE(reply.Body.find("<RetrievePropertiesExResponse"), std::string::npos) << c.Name;
      continue;
    }
    EXPECT_EQ(reply.Status, 500) << c.Name;
    EXPECT_NE(reply.Body.find("xsi:type=\"InvalidRequest\""), std::string::npos) << c.Name << ": " << reply.Body;
    // The fault text is XML-escaped: compare with its quotes escaped the same way.
    std::string expected = c.Fault;
    // The replacement holds no quote character, so the search ends once all are replaced: the text
    // for "color" takes two passes.
    for (size_t p; (p = expected.find('"')) != std::string::npos;) expected.replace(p, 1, "&#34;");
    EXPECT_NE(reply.Body.find(expected), std::string::npos) << c.Name << ": " << reply.Body;
  }
}

TEST(ChildProcess, ArgumentsReachTheProgramVerbatim) {
  std::string out;
  // printf repeats its format for each further argument, so each arrives followed by a bar. A
  // shell in between would have expanded $HOME, dropped the quotes and split at the semicolon.
  EXPECT_EQ(RunProcess({"printf", "%s|", "a b", "$HOME", "'q'", "x;false"}, &out), 0);
  EXPECT_EQ(out, "a b|$HOME|'q'|x;false|");
  EXPECT_EQ(RunProcess({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(RunProcess({"/nonexistent/program"}, &out), -1);
}

TEST(JsonValue, ReadsWhatHelperProgramsPrint) {
  TJsonValue v = ParseJson(R"({"a":"x\"\\\/\n\u00e9\ud83d\ude00","list":[{"n":"1"},{"n":"2"}],"k":true,"z":null})");
  EXPECT_EQ(v.TextOf("a"), "x\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_EQ(v["list"].Items.size(), 2u);
  EXPECT_EQ(v["list"].Items[1].TextOf("n"), "2");
  EXPECT_EQ(v["k"].Text, "true");
  EXPECT_EQ(v["z"].Kind, TJsonValue::TKind::Null);
  // Half of a surrogate pair stands for no character: it becomes U+FFFD, EF BF BD in UTF-8, and
  // reading goes on with the x.
  EXPECT_EQ(ParseJson(R"("\ud800x")").Text, "\xEF\xBF\xBDx");
  for (const char* bad : {"", "{", "{\"a\":}", "{\"a\":\"x}", "[1,]x", "{\"a\":\"\\u12\"}", "{} {}"})
    EXPECT_THROW(ParseJson(bad), std::runtime_error) << bad;
  // A list has no text and a missing key no value; both throw rather than yield an empty result.
  EXPECT_THROW(v.TextOf("list"), std::runtime_error);
  EXPECT_THROW(v["missing"], std::runtime_error);
}

}  // namespace
