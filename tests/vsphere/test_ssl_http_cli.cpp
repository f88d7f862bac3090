/*
 * Checks the HTTPS client against TLS servers on loopback: which certificates it accepts, what it
 * sends, and how it ends an answer that is an error, too long, too slow or moved elsewhere. Some
 * tests make a client with CreateSslHttpClient and set its fields before Get or Post, which raise
 * exceptions; others use HttpRequestToStream, which returns false with an error text. The server's
 * recorded requests show what was sent and, by their number, what was not. CheckPace runs the
 * timing cases in parallel, each by GET and by POST.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <future>
#include <tuple>
#include <vector>

#include "TlsTestServer.h"
#include "foundation/MemoryStream.h"
#include "vsphere/SslHttpCli.h"
#include "vsphere/WebUtils.h"

namespace {

// Takes the whole content from its start, wherever the stream's position stands after receiving.
std::string Text(TMemoryStream& S) {
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// One server under two names: the certificate fits both, so a test can change the host name and
// still reach the same server.
const std::vector<std::string> kLoopbackNames = {"IP:127.0.0.1", "DNS:localhost"};

}  // namespace

TEST(SslHttpCli, PinnedThumbprintConnectsAndRecordsTheCertificate) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  TTlsTestServer server(cert);
  server.SetHandler([](const TRecordedRequest&) { return TTlsTestServer::Answer(200, "OK", "text/plain", "new"); });

  auto cli = CreateSslHttpClient(server.URL("/file"), "", "", "", nullptr);
  // Lower case must match as well.
  std::string pin = cert.Sha1Thumbprint();
  for (char& c : pin) c = static_cast<char>(tolower(c));
  cli->ExpectedSha1Thumbprint = pin;
  TMemoryStream rcv;
  const std::string old = "an older, longer answer";
  // 23 bytes against the 3 of the new answer: were the stream only overwritten and not cut, the
  // rest of the old text would show.
  rcv.WriteBuffer(old.data(), static_cast<int64_t>(old.size()));
  cli->RcvStream = &rcv;
  cli->Get();

  EXPECT_EQ(Text(rcv), "new");  // nothing of the old content behind it
  // Says that the handshake has filled in the PeerCert fields checked below.
  EXPECT_TRUE(cli->PeerCertInfoValid);
  EXPECT_EQ(cli->PeerCertSha1Thumbprint, cert.Sha1Thumbprint());
  // 20 bytes as two hex digits each, with 19 colons between them: 40 + 19 = 59.
  EXPECT_EQ(cli->PeerCertSha1Thumbprint.size(), 59u);
  EXPECT_EQ(cli->PeerCertSubjectCName, "esx.test");
  EXPECT_NE(cli->PeerCertSubjectOneLine.find("CN=esx.test"), std::string::npos);
  EXPECT_LT(cli->PeerCertValidNotBefore, TDateTime::Now());
  EXPECT_GT(cli->PeerCertValidNotAfter, TDateTime::Now());
  EXPECT_EQ(cli->ContentType(), "text/plain");
  // Takes the client by reference and empties the caller's handle, so a freed client cannot be
  // used by mistake.
  FreeSslHttpClient(cli);
  EXPECT_FALSE(cli);
}

TEST(SslHttpCli, RefusedCertificatesLeaveTheirThumbprintInTheText) {
  // Signs the two certificates below. It becomes a trusted authority only in the cases that pass
  // its PEM text.
  const TTestCert ca = MakeTestCert("Test CA", {}, nullptr, true);
  const TTestCert selfSigned = MakeTestCert("esx.test", kLoopbackNames);
  const TTestCert otherName = MakeTestCert("other.example", {"DNS:other.example"}, &ca);
  const TTestCert rightName = MakeTestCert("esx.test", kLoopbackNames, &ca);
  // An empty Pin or Trusted means that none is given. A matching pin is enough by itself, even for
  // another host name; a trusted authority counts only if the host name fits as well. With
  // neither, the connection is refused.
  struct Case {
    const char* Name;
    const TTestCert* Cert;
    std::string Pin;
    std::string Trusted;
    bool Ok;
  } cases[] = {
      {"self-signed without pin", &selfSigned, "", "", false},
      {"wrong pin", &selfSigned, otherName.Sha1Thumbprint(), "", false},
      {"trusted CA, other host name", &otherName, "", ca.Pem(), false},
      {"trusted CA, right host name", &rightName, "", ca.Pem(), true},
      {"untrusted CA, right host name", &rightName, "", "", false},
      {"pin overrides the host name", &otherName, otherName.Sha1Thumbprint(), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The certificate is fixed when the server is built, so each case needs a server of its own.
    TTlsTestServer server(*c.Cert);
    TMemoryStream rcv;
    std::string error;
    // An empty content type and a null body make this a GET.
    const bool ok = HttpRequestToStream(server.URL("/x"), "", nullptr, rcv, "agent", "", "", "", "", "", "", error,
                                        THttpTlsTrust{c.Pin, c.Trusted});
    EXPECT_EQ(ok, c.Ok) << error;
    if (c.Ok) {
      EXPECT_EQ(Text(rcv), "hello");
      continue;
    }
    EXPECT_EQ(rcv.Size(), 0);
    // The refusal comes during the handshake, before a request is written, so no header and no
    // password has left the client.
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_TRUE(error.starts_with("HttpGet FAIL : EHttpException : httpGET / RDE[")) << error;
    // It is the thumbprint of the certificate the server showed, not the expected one: in the
    // wrong-pin case the two differ.
    EXPECT_NE(error.find(c.Cert->Sha1Thumbprint()), std::string::npos) << error;
  }
}

TEST(SslHttpCli, ErrorStatusesFailWithoutTheirPageInTheStream) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  TTlsTestServer server(cert);
  const THttpTlsTrust trust{cert.Sha1Thumbprint(), ""};
  struct Case {
    int Status;
    const char* Reason;
  } cases[] = {{401, "Unauthorized"}, {407, "Proxy Authentication Required"}, {404, "Not Found"}};
  for (const Case& c : cases) {
    // The handler refers to the loop's c, so it may answer only while that case runs; a new
    // handler is set below before the next request.
    server.SetHandler([&](const TRecordedRequest&) {
      return TTlsTestServer::Answer(c.Status, c.Reason, "text/html", "<html>error page</html>");
    });
    TMemoryStream rcv;
    std::string error;
    EXPECT_FALSE(HttpRequestToStream(server.URL("/folder/vm.vmx"), "", nullptr, rcv, "a", "", "", "", "", "root",
                                     "secret", error, trust));
    // A status from the server shows as SC with its reason, such as SC[404] Not Found; a failure
    // of the transfer itself shows as RDE.
    EXPECT_EQ(error, "HttpGet FAIL : EHttpException : httpGET / SC[" + std::to_string(c.Status) + "] " + c.Reason);
    EXPECT_EQ(rcv.Size(), 0);
  }
  // The credentials went to the host itself, as basic authentication.
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic cm9vdDpzZWNyZXQ=");

  // A body stream that is present but empty still makes a POST; only a null pointer makes a GET.
  TMemoryStream empty, rcv;
  std::string error;
  server.SetHandler([](const TRecordedRequest&) { return TTlsTestServer::Answer(200, "OK", "text/plain", "posted"); });
  ASSERT_TRUE(HttpRequestToStream(server.URL("/p"), "text/xml", &empty, rcv, "a", "", "", "", "", "", "", error, trust))
      << error;
  const TRecordedRequest post = server.Requests().back();
  EXPECT_EQ(post.Method, "POST");
  // The length is stated even when it is zero, so the server need not wait for a body.
  EXPECT_EQ(post.Header("Content-Length"), "0");
  EXPECT_EQ(post.Header("Content-Type"), "text/xml");
  EXPECT_EQ(post.Header("User-Agent"), "a");
}

TEST(SslHttpCli, LastCookieWinsAndGoesOnlyToItsHost) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  TTlsTestServer server(cert);
  server.SetHandler([](const TRecordedRequest& r) {
    if (r.Path == "/login")
      return TTlsTestServer::Answer(200, "OK", "text/xml", "<ok/>",
                                    {"Set-Cookie: first=1; Path=/",
                                     "Set-Cookie: vmware_soap_session=\"52a0\"; Path=/; HttpOnly; Secure"});
    // Sets no cookie, so one that is sent later can only stem from /login.
    return TTlsTestServer::Answer(200, "OK", "text/xml", "<ok/>");
  });
  auto cli = CreateSslHttpClient(server.URL("/login"), "", "", "", nullptr);
  cli->ExpectedSha1Thumbprint = cert.Sha1Thumbprint();
  cli->Get();
  // Of the two cookies set by one answer only the last is kept, without its attributes; first=1 is
  // gone.
  EXPECT_EQ(cli->Cookie(), "vmware_soap_session=\"52a0\"");
  // Changing the URL keeps the client and with it the cookie.
  cli->URL = server.URL("/next");
  cli->Get();
  // Same server, other host name: not the host that set the cookie.
  cli->URL = "https://localhost:" + std::to_string(server.Port()) + "/elsewhere";
  cli->Get();
  // A cleared cookie no longer goes to the host that set it.
  cli->ClearCookie();
  EXPECT_EQ(cli->Cookie(), "");
  cli->URL = server.URL("/next");
  cli->Get();
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_FALSE(reqs[0].HasHeader("Cookie"));
  EXPECT_EQ(reqs[1].Header("Cookie"), "vmware_soap_session=\"52a0\"");
  // The host name decides, not the server behind it: this request reached the same port with the
  // same pin.
  EXPECT_FALSE(reqs[2].HasHeader("Cookie"));
  EXPECT_FALSE(reqs[3].HasHeader("Cookie"));
}

TEST(SslHttpCli, RelocationsOnlyToHttps) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  TTlsTestServer server(cert);
  // The server's address without a path; the Location headers are built from it.
  const std::string base = server.URL("");
  server.SetHandler([&](const TRecordedRequest& r) {
    if (r.Path == "/to-https")
      return TTlsTestServer::Answer(302, "Found", "text/plain", "", {"Location: " + base + "/target"});
    // Same host and port, only the scheme differs, so nothing but the scheme can be the reason for
    // the refusal.
    if (r.Path == "/to-http")
      return TTlsTestServer::Answer(302, "Found", "text/plain", "",
                                    {"Location: http://127.0.0.1:" + std::to_string(server.Port()) + "/target"});
    return TTlsTestServer::Answer(200, "OK", "text/plain", "target");
  });
  const THttpTlsTrust trust{cert.Sha1Thumbprint(), ""};
  TMemoryStream rcv;
  std::string error;
  // The last argument is left out here, and relocations are followed by default.
  EXPECT_TRUE(HttpRequestToStream(base + "/to-https", "", nullptr, rcv, "a", "", "", "", "", "", "", error, trust))
      << error;
  EXPECT_EQ(Text(rcv), "target");
  EXPECT_FALSE(HttpRequestToStream(base + "/to-http", "", nullptr, rcv, "a", "", "", "", "", "", "", error, trust));
  // The client itself stops the step to plain http, so the text carries RDE and not SC[302].
  EXPECT_TRUE(error.starts_with("HttpGet FAIL : EHttpException : httpGET / RDE[")) << error;
  // The redirecting path is the last one the server saw; the target was not asked for again.
  EXPECT_EQ(server.Requests().back().Path, "/to-http");
}

TEST(SslHttpCli, ProxiesFromTheEnvironmentAreIgnored) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  TTlsTestServer server(cert);
  // Port 9 on loopback: nothing listens there, so a request through it would fail.
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) setenv(var, "http://127.0.0.1:9", 1);
  TMemoryStream rcv;
  std::string error;
  const bool ok = HttpRequestToStream(server.URL("/x"), "", nullptr, rcv, "a", "", "", "", "", "", "", error,
                                      THttpTlsTrust{cert.Sha1Thumbprint(), ""});
  // The environment belongs to the whole process, so the variables are removed before the checks;
  // later tests would otherwise run with them.
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(var);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(SslHttpCli, ThumbprintTextKeepsLeadingZeros) {
  // The other 18 bytes are zero. A byte below 16 must still take two digits, 0A and not A, or the
  // text would be shorter than 59.
  uint8_t digest[20] = {0x0A, 0xBC};
  const std::string t = Sha1ThumbprintText(digest, sizeof digest);
  EXPECT_EQ(t.size(), 59u);
  EXPECT_TRUE(t.starts_with("0A:BC:00:")) << t;
}

TEST(SslHttpCli, AnswersBeyondTheReceiveLimitFailAsTheyArrive) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  TTlsTestServer server(cert);
  constexpr int64_t Max = 20000;
  // The three ways an answer's end shows: its announced length, its last chunk, the connection's end.
  const auto lengthAnswer = [](const std::string& Body) {
    return TTlsTestServer::Answer(200, "OK", "text/xml", Body);
  };
  // Splits the body into chunks of at most 4096 bytes, each led by its size in hex. A body of
  // 20000 bytes gives four chunks of size 1000 and one of size e20, which is 3616.
  const auto chunkedAnswer = [](const std::string& Body) {
    std::string r = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (size_t at = 0; at < Body.size(); at += 4096) {
      const std::string part = Body.substr(at, 4096);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      r += size + part + "\r\n";
    }
    // The chunk of size zero ends the body; without it the client would take the answer as broken
    // off.
    return r + "0\r\n\r\n";
  };
  // No length is given in advance, so the client can notice the limit only by counting what
  // arrives.
  const auto closedAnswer = [](const std::string& Body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + Body;
  };
  const struct {
    const char* Name;
    // The three forms are lambdas of different types; std::function lets them stand in one table.
    std::function<std::string(const std::string&)> Make;
  } forms[] = {{"announced length", lengthAnswer}, {"chunked", chunkedAnswer}, {"ended by close", closedAnswer}};
  for (const auto& form : forms) {
    // Exactly the limit is taken, one byte more already fails, and so does ten times as much.
    for (const int64_t size : {Max, Max + 1, 10 * Max}) {
      SCOPED_TRACE(std::string(form.Name) + ", " + std::to_string(size) + " bytes");
      const std::string body(static_cast<size_t>(size), 'x');
      server.SetHandler([&](const TRecordedRequest&) { return form.Make(body); });
      auto cli = CreateSslHttpClient(server.URL("/big"), "", "", "", nullptr);
      cli->ExpectedSha1Thumbprint = cert.Sha1Thumbprint();
      // Has to be set before the request; the limit is held against the body, not the header
      // lines.
      cli->MaxReceiveBytes = Max;
      TMemoryStream rcv;
      cli->RcvStream = &rcv;
      if (size <= Max) {
        ASSERT_NO_THROW(cli->Post());
        EXPECT_EQ(Text(rcv), body);
        continue;
      }
      try {
        cli->Post();
        // Reached only if Post returns without an exception, which would otherwise pass unnoticed.
        ADD_FAILURE() << "an answer beyond the limit was taken";
      } catch (const EHttpException& e) {
        EXPECT_STREQ(e.what(), "httpPOST / RDE[63] Answer larger than 20000 bytes");
        EXPECT_EQ(e.ErrorCode(), 63);
      }
      // The stream only grows: its size is the most it ever held.
      EXPECT_LE(rcv.Size(), Max);
    }
  }
}

TEST(SslHttpCli, WithoutFollowingRelocationsTheyFailLikeErrorStatuses) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  TTlsTestServer server(cert);
  const THttpTlsTrust trust{cert.Sha1Thumbprint(), ""};
  const struct {
    int Status;
    const char* Reason;
  } cases[] = {{301, "Moved Permanently"}, {302, "Found"},  {303, "See Other"},
               {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {300, "Multiple Choices"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    server.SetHandler([&](const TRecordedRequest& r) {
      // The target would answer well, so a client that followed would return true and fail the
      // test.
      if (r.Path == "/elsewhere") return TTlsTestServer::Answer(200, "OK", "text/plain", "another file");
      return TTlsTestServer::Answer(c.Status, c.Reason, "text/html", "<html>moved</html>",
                                    {"Location: " + server.URL("/elsewhere")});
    });
    // The server is kept for all cases and its list grows, so each case compares with the count it
    // started from.
    const size_t before = server.Requests().size();
    TMemoryStream rcv;
    std::string error;
    // The last argument turns off following. Each 3xx status then fails like a 404, with its own
    // reason in the text and its page kept out of the stream.
    EXPECT_FALSE(HttpRequestToStream(server.URL("/folder/vm.vmx"), "", nullptr, rcv, "a", "", "", "", "", "", "",
                                     error, trust, false));
    EXPECT_EQ(error, "HttpGet FAIL : EHttpException : httpGET / SC[" + std::to_string(c.Status) + "] " + c.Reason);
    EXPECT_EQ(rcv.Size(), 0);
    EXPECT_EQ(server.Requests().size(), before + 1);
  }
}

namespace {

// An answer with the client's verdict on it: cut as timed out within CutWithin, or (zero) taken
// whole with Whole bytes.
struct TPaceCase {
  const char* Name;
  TTlsTestServer::TStreamHandler Answer;
  // Zero is the mark for an answer that must be taken whole; only then is Whole looked at.
  std::chrono::seconds CutWithin;
  std::int64_t Whole = 0;
};

// Every case by GET and by POST, each against a server of its own, all at once: the cases
// mostly wait.
void CheckPace(int ATimeout, const std::vector<TPaceCase>& ACases) {
  const TTestCert cert = MakeTestCert("esx.test", kLoopbackNames);
  struct TRun {
    const TPaceCase* Case;
    bool Post;
    std::future<std::tuple<std::string, std::int64_t, std::chrono::steady_clock::duration>> Result;
  };
  // Declared after cert, so it goes first. The futures of std::async wait for their threads when
  // destroyed, so no thread is left using cert or the cases.
  std::vector<TRun> runs;
  for (const TPaceCase& c : ACases)
    for (const bool post : {false, true})
      runs.push_back({&c, post, std::async(std::launch::async, [&cert, &c, post, ATimeout] {
                        TTlsTestServer server(cert);
                        server.SetStreamHandler(c.Answer);
                        auto cli = CreateSslHttpClient(server.URL("/sdk"), "", "", "", nullptr);
                        cli->ExpectedSha1Thumbprint = cert.Sha1Thumbprint();
                        cli->Timeout = ATimeout;
                        TMemoryStream rcv;
                        cli->RcvStream = &rcv;
                        std::string error;
                        // Taken after the server is up, so its start does not count; the steady
                        // clock is not moved by a change of the system time.
                        const auto start = std::chrono::steady_clock::now();
                        try {
                          post ? cli->Post() : cli->Get();
                        } catch (const EHttpException& e) {
                          // The code is joined to the text, so one comparison checks both and an
                          // empty string still means success.
                          error = e.what() + (" (" + std::to_string(e.ErrorCode()) + ")");
                        }
                        return std::make_tuple(error, rcv.Size(), std::chrono::steady_clock::now() - start);
                      })});
  for (TRun& r : runs) {
    SCOPED_TRACE(std::string(r.Case->Name) + (r.Post ? ", POST" : ", GET"));
    // Waits for the run to end. An exception of another type raised in the thread comes out here.
    const auto [error, size, took] = r.Result.get();
    if (r.Case->CutWithin.count() == 0) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(size, r.Case->Whole);
      continue;
    }
    EXPECT_EQ(error, std::string(r.Post ? "httpPOST" : "httpGET") + " / RDE[28] Request aborted on timeout (" +
                         std::to_string(EHttpException::kTimedOut) + ")")
        << "after " << size << " bytes";
    // An upper bound only; that the client did not give up for another reason is shown by the text
    // and the code above.
    EXPECT_LT(took, r.Case->CutWithin);
  }
}

// Gives no length, so the body ends when the connection closes and the client cannot tell
// beforehand how much is coming.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n";

}  // namespace

TEST(SslHttpCli, HostsThatTrickleAreCutAfterAboutTheTimeout) {
  constexpr int Timeout = 10;
  // Every answer ends by itself within this, taken whole if nobody cut it.
  constexpr auto Cap = std::chrono::seconds(120);
  // APart every ADelay until Cap.
  const auto paced = [&](std::string APrefix, std::string APart, std::chrono::milliseconds ADelay) {
    return [=](const TRecordedRequest&, TAnswerWriter& w) {
      // A false result ends the handler, so it does not go on sending for two minutes after the
      // client has cut the connection.
      if (!w.Send(APrefix)) return;
      for (auto at = std::chrono::milliseconds(0); at < Cap; at += ADelay)
        if (!w.Send(APart) || !w.Pause(ADelay)) return;
    };
  };
  // A silence is cut after the timeout, a trickle (which the silence rule never cuts) after
  // about twice the timeout: at a third more, and three times, on a loaded machine.
  const std::chrono::seconds silence(Timeout * 3 / 2), trickle(Timeout * 3);
  CheckPace(Timeout,
            {
                {"two bytes a second", paced(kHead, "x", std::chrono::milliseconds(500)), trickle},
                {"a head line at two bytes a second",
                 paced("HTTP/1.1 200 OK\r\nX-Pad: ", "x", std::chrono::milliseconds(500)), trickle},
                {"silent from the start", paced("", "", Cap), silence},
                {"silent after the head", paced(kHead, "", Cap), silence},
                // Above the floor on average, but with gaps longer than the timeout.
                {"bursts twelve seconds apart", paced(kHead, std::string(16 << 10, 'x'), std::chrono::seconds(12)),
                 silence},
                // A slow real link: 16 KiB every quarter second, 256 KiB in all.
                {"a slow link",
                 [&](const TRecordedRequest&, TAnswerWriter& w) {
                   if (!w.Send(kHead)) return;
                   // 16 parts with pauses of 250 ms take about 4 seconds, well within the timeout
                   // of 10.
                   for (int i = 0; i < 16; ++i)
                     if (!w.Send(std::string(16 << 10, 'x')) || !w.Pause(std::chrono::milliseconds(250))) return;
                 },
                 {}, 256 << 10},
            });
}

TEST(SslHttpCli, HostsThatThinkWithinTheTimeoutAreRead) {
  constexpr int Timeout = 6;
  // Makes a complete answer with a stated length and sends it at the given pace, so only the
  // timing differs from an ordinary answer.
  const auto slowly = [](std::size_t ABodyBytes, TAnswerPacing APacing) {
    const std::string answer = TTlsTestServer::Answer(200, "OK", "text/xml", std::string(ABodyBytes, 'x'));
    return [=](const TRecordedRequest&, TAnswerWriter& w) { w.SendPaced(answer, APacing); };
  };
  // Three quarters of the timeout, then 2 KiB/s: the longer one lasts past twice the timeout.
  const auto think = std::chrono::milliseconds(Timeout * 750);
  // At 2048 bytes a second the 8 KiB body takes 4 seconds. The 22722 bytes take about 11, and with
  // 4.5 seconds of thinking before them the answer lasts over 15, past twice the timeout of 6.
  // Both must still be taken whole.
  CheckPace(Timeout,
            {
                {"the head, thinking, then the body",
                 slowly(8 << 10, {.AfterHead = think, .BodyBytesPerSecond = 2048}), {}, 8 << 10},
                {"thinking, then the answer", slowly(22722, {.BeforeHead = think, .BodyBytesPerSecond = 2048}), {},
                 22722},
            });
}
