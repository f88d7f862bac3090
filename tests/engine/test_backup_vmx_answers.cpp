// The ".vmx" download against a host that answers it badly: too long, without end, too slowly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/BackupVMX.h"
#include "tests/support/TempFolder.h"
#include "tests/vsphere/TlsTestServer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMax = kMaxDatastoreFileBytes;
// An endless answer stops here at the latest, so that a download without a bound still ends.
constexpr std::int64_t kEndlessCap = 4 * kMax;

// AFraming is a complete header line with its own line end, or empty. With neither a length nor
// chunked encoding the client can find the end of the body only by the closing of the connection.
std::string Header(const std::string& AFraming) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + AFraming + "Connection: close\r\n\r\n";
}

// ABytes of body (a line pattern) in slices; false once the client stopped taking them.
bool SendBody(TAnswerWriter& W, std::int64_t ABytes, bool AChunked) {
  // Built once and sent again and again, so even an endless answer needs only 64 KiB of memory
  // here.
  static const std::string slice = [] {
    std::string s;
    while (s.size() < (64u << 10)) s += "config.line = \"" + std::to_string(s.size()) + "\"\n";
    return s.substr(0, 64u << 10);
  }();
  for (std::int64_t left = ABytes; left > 0;) {
    // The last part is cut to what is left: 65537 bytes go out as 65536 and 1. In a chunked answer
    // their size lines are "10000" and "1", in hexadecimal as HTTP demands.
    const std::string_view part(slice.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, slice.size())));
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    if (AChunked && !W.Send(size)) return false;
    if (!W.Send(part)) return false;
    if (AChunked && !W.Send("\r\n")) return false;
    left -= static_cast<std::int64_t>(part.size());
  }
  // The zero-length chunk is what tells the client that a chunked body is complete; without it
  // even a body of the right length would count as cut off.
  return !AChunked || W.Send("0\r\n\r\n");
}

class BackupVMXAnswers : public ::testing::Test {
 protected:
  BackupVMXAnswers() : FCert(MakeTestCert("esx.test", {"IP:127.0.0.1"})), FHost(FCert), FServer(nullptr) {
    FDiskFolder = FTemp / "disks";
    FBackupFolder = FTemp / "backup";
    fs::create_directories(FDiskFolder);
    fs::create_directories(FBackupFolder);
    // The handler has to stand before Connect below, whose POST requests are answered through it.
    // The empty answer is for downloads, which do not happen yet.
    Answer([](TAnswerWriter&) {});
    FServer.SetPinnedThumbprint(FCert.Sha1Thumbprint());
    std::string error;
    EXPECT_TRUE(FServer.Connect(HostPort(), "root", "pw", error)) << error;
  }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(FHost.Port()); }
  // Datastore downloads get AAnswer; the session calls their usual answers.
  void Answer(std::function<void(TAnswerWriter&)> AAnswer) {
    // AAnswer is captured by value because the handler is called long after Answer() has returned.
    FHost.SetStreamHandler([AAnswer](const TRecordedRequest& r, TAnswerWriter& w) {
      if (r.Method == "POST")
        w.Send(TTlsTestServer::SessionAnswer(r));
      else
        AAnswer(w);
    });
  }
  // Connects again, the web node's time-out AReceiveTimeout ms, the host answering by AHandler;
  // the error text, empty when connected.
  std::string Login(int AReceiveTimeout, TTlsTestServer::TStreamHandler AHandler) {
    std::string e;
    Answer([](TAnswerWriter&) {});
    // The order matters here: a normal login first, then the time-out on its web node, then the
    // disconnect, and only then the handler under test. That way the slow answers meet nothing but
    // the last Connect.
    EXPECT_TRUE(FServer.Connect(HostPort(), "root", "pw", e)) << e;
    FServer.RIO()->HTTPWebNode().ReceiveTimeout = AReceiveTimeout;
    FServer.DisconnectEx(cnsSvcContent, e);
    FHost.SetStreamHandler(std::move(AHandler));
    e.clear();
    // A failure without a text becomes "failed", so that it cannot be mistaken for the empty
    // string of a successful login.
    return FServer.Connect(HostPort(), "root", "pw", e) ? std::string() : e.empty() ? "failed" : e;
  }
  std::vector<std::string> Entries(const std::string& AFolder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(AFolder)) names.push_back(e.path().filename().string());
    return names;
  }

  TTestCert FCert;
  TTlsTestServer FHost;
  TVMWServer FServer;
  TTempFolder FTemp{"backupvmxanswers"};
  std::string FDiskFolder, FBackupFolder;
};

TEST_F(BackupVMXAnswers, AnswersBeyondTheBoundFailNamingFileAndHostAndLeaveNothing) {
  const std::string tooLarge = "Download vm.vmx fail : HttpGet FAIL : EHttpException : httpGET / RDE[63] Answer larger "
                               "than " + std::to_string(kMax) + " bytes from host " + HostPort();
  const struct {
    const char* Name;
    std::function<void(TAnswerWriter&)> Answer;
    std::string Error;  // empty: the download succeeds with kMax bytes
  } cases[] = {
      {"exactly the bound, announced",
       [](TAnswerWriter& w) {
         // The && ends the answer as soon as the client has stopped reading the header, and
         // SendBody stops in the same way, so a client that hangs up early also ends the endless
         // cases.
         w.Send(Header("Content-Length: " + std::to_string(kMax) + "\r\n")) && SendBody(w, kMax, false);
       },
       ""},
      {"exactly the bound, chunked",
       [](TAnswerWriter& w) { w.Send(Header("Transfer-Encoding: chunked\r\n")) && SendBody(w, kMax, true); }, ""},
      {"one byte more announced",
       [](TAnswerWriter& w) {
         // The length announced is already beyond the bound, while the cases without a
         // Content-Length can only be caught by counting what arrives. Both ways must give the
         // same text.
         w.Send(Header("Content-Length: " + std::to_string(kMax + 1) + "\r\n")) && SendBody(w, kMax + 1, false);
       },
       tooLarge},
      {"one byte more, ended by closing",
       [](TAnswerWriter& w) { w.Send(Header("")) && SendBody(w, kMax + 1, false); }, tooLarge},
      {"endless, plain", [](TAnswerWriter& w) { w.Send(Header("")) && SendBody(w, kEndlessCap, false); }, tooLarge},
      {"endless, chunked",
       [](TAnswerWriter& w) { w.Send(Header("Transfer-Encoding: chunked\r\n")) && SendBody(w, kEndlessCap, true); },
       tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Answer(c.Answer);
    std::vector<std::string> created;
    std::string error;
    const bool ok = DownloadDatastoreFile(FServer, "ds1", "vm/", "vm.vmx", "ha-datacenter", FDiskFolder,
                                          FBackupFolder, created, error);
    if (c.Error.empty()) {
      ASSERT_TRUE(ok) << error;
      // The bound is inclusive: exactly kMax bytes are stored whole, one more is refused.
      EXPECT_EQ(fs::file_size(FDiskFolder + "/vm.vmx"), static_cast<std::uintmax_t>(kMax));
      EXPECT_EQ(fs::file_size(FBackupFolder + "/vm.vmx"), static_cast<std::uintmax_t>(kMax));
      // Later cases expect both folders to be empty, so the files of a successful round have to
      // go.
      fs::remove(FDiskFolder + "/vm.vmx");
      fs::remove(FBackupFolder + "/vm.vmx");
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.Error);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(Entries(FDiskFolder).empty());
    EXPECT_TRUE(Entries(FBackupFolder).empty());
  }
}

TEST_F(BackupVMXAnswers, TricklingHostsAreCutAfterTheTimeoutLikeLostOnes) {
  // The web node's time-out, which downloads share with the SOAP calls: 5 s at the least.
  FServer.RIO()->HTTPWebNode().ReceiveTimeout = 1000;
  // The head at once, then the body one byte every half second: whole after a minute when
  // nobody cut it, cut after about twice the time-out.
  const auto trickle = [](std::string AAnswer) {
    // The returned handler holds its own copy of the answer, as AAnswer ends with the outer call.
    return [AAnswer](TAnswerWriter& w) {
      const std::size_t body = AAnswer.find("\r\n\r\n") + 4;
      if (!w.Send(AAnswer.substr(0, body))) return;
      // The first 120 body bytes go singly with half a second between them, which makes 60 s; at
      // the 120th index the whole rest follows in one piece and the loop returns. A timer
      // restarted by every byte would never run out at this pace, so the client has to judge
      // progress in another way.
      for (std::size_t i = body; i < AAnswer.size(); ++i)
        if (!w.Send(AAnswer.substr(i, i < body + 120 ? 1 : std::string::npos)) || i >= body + 120 ||
            !w.Pause(std::chrono::milliseconds(500)))
          return;
    };
  };
  // The text has 222 bytes, more than the 120 sent singly, so the answer is still incomplete when
  // the client gives up.
  const std::string vmx = "config.version = \"8\"\n" + std::string(200, '#') + "\n";
  Answer(trickle(Header("Content-Length: " + std::to_string(vmx.size()) + "\r\n") + vmx));
  std::vector<std::string> created;
  std::string error;
  EXPECT_FALSE(DownloadDatastoreFile(FServer, "ds1", "vm/", "vm.vmx", "ha-datacenter", FDiskFolder, FBackupFolder,
                                     created, error));
  EXPECT_EQ(error, "Download vm.vmx fail : HttpGet FAIL : EHttpException : httpGET / RDE[28] Request aborted on timeout");
  EXPECT_TRUE(created.empty());
  EXPECT_TRUE(Entries(FDiskFolder).empty());
  EXPECT_TRUE(Entries(FBackupFolder).empty());

  // A login answered at that pace fails as one the host never answers.
  EXPECT_EQ(Login(1000,
                  [&](const TRecordedRequest& r, TAnswerWriter& w) { trickle(TTlsTestServer::SessionAnswer(r))(w); }),
            "EHttpException : cnsSvcContent : httpPOST / RDE[28] Request aborted on timeout");
  // This host sends nothing at all for a minute, and the expected text is the same as for the
  // trickling one.
  EXPECT_EQ(Login(1000, [](const TRecordedRequest&, TAnswerWriter& w) { w.Pause(std::chrono::seconds(60)); }),
            "EHttpException : cnsSvcContent : httpPOST / RDE[28] Request aborted on timeout");
}

TEST_F(BackupVMXAnswers, HostsThatThinkWithinTheTimeoutAreRead) {
  // A 6 s time-out; the host thinks three quarters of it, then sends at 2 KiB/s, past the
  // time-out.
  constexpr int kTimeoutMs = 6000;
  // The host is silent for 4.5 s of the 6 s, then needs about 11 s for 22722 bytes at 2048 bytes
  // per second. The whole takes well over the time-out, so a limit on the total duration would
  // wrongly cut it.
  const TAnswerPacing thinkFirst{.BeforeHead = std::chrono::milliseconds(kTimeoutMs * 3 / 4),
                                 .BodyBytesPerSecond = 2048};
  const TAnswerPacing thinkAfterHead{.AfterHead = thinkFirst.BeforeHead, .BodyBytesPerSecond = 2048};
  FServer.RIO()->HTTPWebNode().ReceiveTimeout = kTimeoutMs;
  std::string vmx = "config.version = \"8\"\n";
  while (vmx.size() < 22722) vmx += "ethernet0.pciSlotNumber = \"" + std::to_string(vmx.size()) + "\"\n";
  // The loop overshoots, so the text is cut to the exact length and its last byte made a line end
  // again.
  vmx.resize(22722);
  vmx.back() = '\n';
  Answer([&](TAnswerWriter& w) {
    w.SendPaced(Header("Content-Length: " + std::to_string(vmx.size()) + "\r\n") + vmx, thinkFirst);
  });
  std::vector<std::string> created;
  std::string error;
  ASSERT_TRUE(DownloadDatastoreFile(FServer, "ds1", "vm/", "vm.vmx", "ha-datacenter", FDiskFolder, FBackupFolder,
                                    created, error))
      << error;
  for (const std::string& folder : {FDiskFolder, FBackupFolder}) {
    std::ifstream in(folder + "/vm.vmx", std::ios::binary);
    // Compared inside EXPECT_TRUE, so a difference does not print both texts in full.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == vmx) << folder;
  }

  // The login's answer padded to 8 KiB, its head at once.
  EXPECT_EQ(Login(kTimeoutMs,
                  [&](const TRecordedRequest& r, TAnswerWriter& w) {
                    const std::string answer = TTlsTestServer::SessionAnswer(r);
                    // The other session calls are answered at once; only the login is slow.
                    if (r.Body.find("Login") == std::string::npos) {
                      w.Send(answer);
                      return;
                    }
                    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
                    // Line ends after the closing XML tag do not change the document. The body
                    // must not be longer than 8192 bytes, since the subtraction is unsigned and
                    // would wrap. At 2048 bytes per second the padded body takes 4 s, which with
                    // the 4.5 s after the head again exceeds the 6 s.
                    w.SendPaced(TTlsTestServer::Answer(200, "OK", "text/xml; charset=utf-8",
                                                       body + std::string(8192 - body.size(), '\n')),
                                thinkAfterHead);
                  }),
            "");
}

}  // namespace
