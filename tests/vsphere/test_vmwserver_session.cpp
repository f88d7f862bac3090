/*
 * Drives a TVMWServer through login, expiry, reconnect, paging and teardown against a test host,
 * and judges it by its connect state, its error texts and the number of requests the host has
 * counted. The fixture supplies the host, a recording log and a fake clock, so waits can be read
 * back and time is moved by the test. A thumbprint has to be pinned before a login can succeed.
 * Request counts are compared as differences, taken just before and after the step under test.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/support/FakeClock.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"

namespace {

// Keeps the logged lines so that a test can ask for them afterwards. FLock covers LogMsg and Has;
// code reading Lines directly must make sure that nothing is logging meanwhile.
class TRecordingLog : public TAppLog {
 public:
  void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) override {
    std::lock_guard<std::mutex> lock(FLock);
    Lines.push_back({AMsgType, ASrc, AMsg});
  }
  // Matches the start of the message only, so "Disconnected" does not count as "Connected". Lines
  // are not cleared between steps, so a hit tells that something was logged at some time, not that
  // the latest step logged it.
  bool Has(const std::string& APrefix) {
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& l : Lines)
      if (l.Msg.starts_with(APrefix)) return true;
    return false;
  }
  struct TLine {
    TAppLogMsgType Type;
    std::string Src, Msg;
  };
  std::vector<TLine> Lines;

 private:
  std::mutex FLock;
};

// Every VM with its name and one property the host does not have when AUnknownPath.
TDataObject VMNamesFilter(const TVMWServer& AServer, bool AUnknownPath = false) {
  std::vector<std::string> paths = {"name"};
  // An object then comes back with name in its propSet and this path in its missingSet, which is
  // what triggers the second request.
  if (AUnknownPath) paths.push_back("config.noSuchProperty");
  return AllVMsFilter(AServer, paths);
}

class VMWServerSession : public ::testing::Test {
 protected:
  VMWServerSession() : FServer(&FLog) {
    // The keep-alive test checks the interval to the exact tick, so the clock must not run on by
    // itself.
    FClock.StandStill = true;
    FServer.SetClock(FClock);
  }
  std::string HostPort() const { return FHost.HostPort(); }
  // Returns void because ASSERT_TRUE needs that. A failed assertion ends this helper, not the test
  // that called it.
  void ConnectPinned() {
    FServer.SetPinnedThumbprint(FHost.Thumbprint());
    std::string error;
    ASSERT_TRUE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error)) << error;
  }

  TTestHost FHost;
  TRecordingLog FLog;
  TFakeClock FClock;
  // Declared after the host, log and clock it uses, so it is destroyed before them.
  TVMWServer FServer;
  // References into FClock: adding to FTick moves the very clock the server was given.
  std::vector<std::uint32_t>& FSleeps = FClock.Sleeps;
  std::uint32_t& FTick = FClock.Now;
};

}  // namespace

// The result is the version times 10000, so 6.5 gives 65000. Without a dot, 65 is read as 6.5 but
// 25 as 25.0. A second dot and what follows are ignored, surrounding blanks too, and a text with
// no number gives -10000.
TEST(VMWServerAPIVersion, ParsesTheHostsTexts) {
  const struct {
    const char* Text;
    std::int64_t Want;
  } cases[] = {{"6.5", 65000}, {"65", 65000},   {"25", 250000}, {"6.5.0", 65000}, {"4.12345", 41234},
               {"", -10000},   {"abc", -10000}, {" 4.1 ", 41000}, {"4.0", 40000}};
  for (const auto& c : cases) EXPECT_EQ(ParseAPIVersion(c.Text), c.Want) << '"' << c.Text << '"';
}

TEST_F(VMWServerSession, LogsInOnceAndASecondConnectSendsNothing) {
  ConnectPinned();
  EXPECT_EQ(FServer.ConnectState, cnsLoggedOn);
  EXPECT_EQ(FServer.SSLThumbprint(), FHost.Thumbprint());
  EXPECT_TRUE(FServer.APIVer5up());
  EXPECT_FALSE(FServer.IsVirtualCenter());
  EXPECT_TRUE(FLog.Has("Connected"));

  const int before = TestHostRequestCount(FHost);
  std::string error;
  EXPECT_TRUE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error)) << error;
  // Same server, user and password while logged on: Connect succeeds without asking the host.
  EXPECT_EQ(TestHostRequestCount(FHost), before);

  // A new password logs out and in again on the same endpoint.
  EXPECT_FALSE(FServer.Connect(HostPort(), FHost.User(), FHost.Password() + "x", error));
  // One request for the logout and one for the login that the wrong password makes fail.
  EXPECT_EQ(TestHostRequestCount(FHost), before + 2);

  ASSERT_TRUE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error)) << error;
  EXPECT_TRUE(FServer.Disconnect(error)) << error;
  // Disconnect goes down only as far as cnsConfig, which is why the reconnect below needs no
  // server or password passed in.
  EXPECT_EQ(FServer.ConnectState, cnsConfig);
  EXPECT_TRUE(FLog.Has("Disconnected"));
  // Server and credentials are kept: the reconnect check logs in with them.
  bool reconnected = false;
  EXPECT_TRUE(FServer.ReconnectIfDisconnected(reconnected, error)) << error;
  EXPECT_TRUE(reconnected);
  EXPECT_EQ(FServer.ConnectState, cnsLoggedOn);
}

TEST_F(VMWServerSession, WrongPasswordNamesTheStateReached) {
  FServer.SetPinnedThumbprint(FHost.Thumbprint());
  std::string error;
  EXPECT_FALSE(FServer.Connect(HostPort(), FHost.User(), "wrong", error));
  // The text names cnsSvcContent, the state held when the login failed, whereas the state left
  // behind is cnsSvcRef. The message must therefore be put together before the descent.
  EXPECT_EQ(error, "EHttpException : cnsSvcContent : httpPOST / SC[500] Internal Server Error : Login failure");
  EXPECT_EQ(FServer.ConnectState, cnsSvcRef);
  EXPECT_TRUE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error)) << error;
}

TEST_F(VMWServerSession, UnknownCertificateIsRefusedWithItsThumbprint) {
  std::string error;
  EXPECT_FALSE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error));
  EXPECT_TRUE(error.starts_with("EHttpException : cnsSvcConnection : ")) << error;
  EXPECT_NE(error.find(FHost.Thumbprint()), std::string::npos) << error;
  // The refused certificate's thumbprint stays readable after the failure, so that a caller can
  // show it and pin it.
  EXPECT_EQ(FServer.SSLThumbprint(), FHost.Thumbprint());
  // Relies on the connect states being declared in ascending order.
  EXPECT_LE(FServer.ConnectState, cnsSvcRef);

  // The user accepts what was shown.
  FServer.SetPinnedThumbprint(FServer.SSLThumbprint());
  ASSERT_TRUE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error)) << error;

  // Another pin ends the connection like another server would.
  const std::string other(59, 'A');
  FServer.SetPinnedThumbprint(other);
  // The descent happens inside SetPinnedThumbprint, before any new Connect.
  EXPECT_EQ(FServer.ConnectState, cnsSvcRef);
  EXPECT_FALSE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error));
  EXPECT_NE(error.find(FHost.Thumbprint()), std::string::npos) << error;
}

TEST_F(VMWServerSession, KeepAliveAsksTheHostOncePerInterval) {
  std::uint32_t last = 0;
  std::string error;
  EXPECT_FALSE(FServer.KeepSessionaLive(last, error));
  EXPECT_EQ(error, "Not connected");

  ConnectPinned();
  // A last tick of 0 makes the next call ask the host at once; the call then stores the current
  // tick in it.
  last = 0;
  int before = TestHostRequestCount(FHost);
  EXPECT_TRUE(FServer.KeepSessionaLive(last, error)) << error;
  EXPECT_EQ(TestHostRequestCount(FHost), ++before);
  EXPECT_EQ(last, FTick);
  EXPECT_TRUE(FLog.Has("KeepSessionaLive : ServerCurrentTime = 20"));

  // 59999 ticks after the last request the call still succeeds but sends nothing; one more tick
  // reaches 60000 and it asks again.
  FTick += 59999;
  EXPECT_TRUE(FServer.KeepSessionaLive(last, error)) << error;
  EXPECT_EQ(TestHostRequestCount(FHost), before);
  FTick += 1;
  EXPECT_TRUE(FServer.KeepSessionaLive(last, error)) << error;
  EXPECT_EQ(TestHostRequestCount(FHost), ++before);
}

TEST_F(VMWServerSession, ReconnectCheckKeepsALiveSession) {
  ConnectPinned();
  TDataObject current;
  std::string error;
  ASSERT_TRUE(FServer.GetCurrentSession(current, error)) << error;
  EXPECT_EQ(current.GetText("userName"), FHost.User());
  // Starts as true, so the check below passes only if the call itself writes false.
  bool reconnected = true;
  EXPECT_TRUE(FServer.ReconnectIfDisconnected(reconnected, error)) << error;
  EXPECT_FALSE(reconnected);
}

TEST_F(VMWServerSession, ExpiredSessionFailsQueriesUntilReconnected) {
  ConnectPinned();
  TObjectContents vms;
  std::string error;
  // Shows that the filter works on a live session, so the later failures come from the expiry.
  ASSERT_TRUE(FServer.RetrieveProperties(VMNamesFilter(FServer), vms, error)) << error;
  ASSERT_FALSE(vms.empty());
  const TDataObject filter = VMNamesFilter(FServer);

  // Found in the missing properties of an answer.
  TestHostExpireSessions(FHost);
  EXPECT_FALSE(FServer.RetrieveProperties(filter, vms, error));
  EXPECT_TRUE(vms.empty());
  EXPECT_TRUE(error.starts_with("ENotAuthenticated : ")) << error;
  EXPECT_EQ(FServer.ConnectState, cnsSvcContent);
  // Properties missing for another reason cost a 5000 tick wait and a second request. A lost
  // session has to be told apart before that wait.
  EXPECT_TRUE(FSleeps.empty());
  EXPECT_TRUE(FLog.Has("Connection lost"));
  // The dead session's cookie is gone; the client and its connection stay.
  TQLSslHttpCli* client = FServer.RIO()->HTTPWebNode().HttpCli();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Cookie(), "");

  bool reconnected = false;
  ASSERT_TRUE(FServer.ReconnectIfDisconnected(reconnected, error)) << error;
  EXPECT_TRUE(reconnected);
  // The same pointer shows that the reconnect climbed from cnsSvcContent without building a new
  // client; only the cookie is new.
  EXPECT_EQ(FServer.RIO()->HTTPWebNode().HttpCli(), client);
  EXPECT_NE(client->Cookie(), "");
  ASSERT_TRUE(FServer.RetrieveProperties(filter, vms, error)) << error;
  EXPECT_FALSE(vms.empty());

  // Found by the fault of a call.
  TestHostExpireSessions(FHost);
  // Zero makes the call go to the host. A recent tick would return success without noticing the
  // expiry.
  std::uint32_t last = 0;
  EXPECT_FALSE(FServer.KeepSessionaLive(last, error));
  EXPECT_EQ(error, "Invalid response, disconnected");
  EXPECT_EQ(FServer.ConnectState, cnsSvcContent);
  ASSERT_TRUE(FServer.ReconnectIfDisconnected(reconnected, error)) << error;
  EXPECT_TRUE(reconnected);

  // Seen by the reconnect check itself.
  TestHostExpireSessions(FHost);
  // ConnectState still says logged on here, since only the host has dropped the session, so the
  // check has to ask the host.
  ASSERT_TRUE(FServer.ReconnectIfDisconnected(reconnected, error)) << error;
  EXPECT_TRUE(reconnected);
  ASSERT_TRUE(FServer.RetrieveProperties(filter, vms, error)) << error;
  EXPECT_FALSE(vms.empty());
}

TEST_F(VMWServerSession, MissingPropertiesAreAskedForOnceMore) {
  ConnectPinned();
  TObjectContents vms;
  std::string error;
  const int before = TestHostRequestCount(FHost);
  ASSERT_TRUE(FServer.RetrieveProperties(VMNamesFilter(FServer, true), vms, error)) << error;
  EXPECT_EQ(TestHostRequestCount(FHost), before + 2);
  // One wait between the two requests. The retrieval succeeds although the second answer lacks the
  // property as well.
  EXPECT_EQ(FSleeps, std::vector<std::uint32_t>{5000});
  ASSERT_FALSE(vms.empty());
  for (const TObjectContent& vm : vms) {
    EXPECT_EQ(vm.missingSet.size(), 1u);
    EXPECT_EQ(vm.propSet.size(), 1u);
  }
}

TEST_F(VMWServerSession, PagedAndOlderAnswersGiveTheSameInventory) {
  ConnectPinned();
  TObjectContents whole, paged;
  std::string error;
  ASSERT_TRUE(FServer.RetrieveProperties(VMNamesFilter(FServer), whole, error)) << error;
  ASSERT_GE(whole.size(), 2u);
  // Joins object id and name, as in id=name, in the order received, so the comparisons also catch
  // a changed order. Reading propSet at 0 is enough because the filter asks for one property.
  const auto names = [](const TObjectContents& AList) {
    std::vector<std::string> n;
    for (const TObjectContent& o : AList) n.push_back(o.obj->Value + "=" + o.propSet.at(0).val.Text());
    return n;
  };

  TestHostControl(FHost, "pagesize?n=1", true);
  int before = TestHostRequestCount(FHost);
  ASSERT_TRUE(FServer.RetrieveProperties(VMNamesFilter(FServer), paged, error)) << error;
  // With one object to a page, the number of requests equals the number of objects.
  EXPECT_EQ(TestHostRequestCount(FHost) - before, static_cast<int>(whole.size()));
  EXPECT_EQ(names(paged), names(whole));

  // A 4.0 host has no paged retrieval: the older call is used.
  TestHostControl(FHost, "apiversion?v=4.0", true);
  TVMWServer older(nullptr);
  // A separate server object is needed: FServer is logged on already, and a repeated Connect would
  // send nothing and so not learn the new version.
  older.SetPinnedThumbprint(FHost.Thumbprint());
  ASSERT_TRUE(older.Connect(HostPort(), FHost.User(), FHost.Password(), error)) << error;
  EXPECT_TRUE(older.APIVer4up());
  EXPECT_FALSE(older.APIVer41up());
  before = TestHostRequestCount(FHost);
  ASSERT_TRUE(older.RetrieveProperties(VMNamesFilter(older), paged, error)) << error;
  // The page size of 1 is still set on the host, yet the older call brings the whole list in one
  // answer.
  EXPECT_EQ(TestHostRequestCount(FHost) - before, 1);
  EXPECT_EQ(names(paged), names(whole));
}

// Each token is good for one page: a host naming one again, or paging without end, ends the
// retrieval with an error instead of being asked for ever.
TEST_F(VMWServerSession, RetrievalPagingWithoutEndStops) {
  ConnectPinned();
  // A low bound keeps the endless case to 20 requests.
  FServer.MaxRetrievePages = 20;
  const struct {
    const char* Endless;
    std::string Error;
    int Requests;
  } cases[] = {
      {"repeat",
       "EVimDataError : Property retrieval stopped: page 2 of the host's answer names a continuation token it named "
       "before",
       2},
      {"new", "EVimDataError : Property retrieval stopped: the host's answer goes on past 20 pages", 20},
  };
  // In the repeat case page 1 names a token and page 2 names it again, so it ends after 2
  // requests. In the new case each token differs, and only the page bound ends it. Objects already
  // received are dropped in both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Endless);
    TestHostControl(FHost, std::string("pagesize?n=1&endless=") + c.Endless, true);
    const int before = TestHostRequestCount(FHost);
    TObjectContents objects;
    std::string error;
    EXPECT_FALSE(FServer.RetrieveProperties(VMNamesFilter(FServer), objects, error));
    EXPECT_EQ(error, c.Error);
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(TestHostRequestCount(FHost) - before, c.Requests);
  }
  // Paging that ends is read whole again, within the bound and on it.
  TestHostControl(FHost, "pagesize?n=1", true);
  TObjectContents objects;
  std::string error;
  ASSERT_TRUE(FServer.RetrieveProperties(VMNamesFilter(FServer), objects, error)) << error;
  // Two or more objects keep the bound of size minus one, used below, above 0.
  ASSERT_GE(objects.size(), 2u);
  // One object to a page makes the bound exactly the pages needed, which is still allowed; one
  // page fewer fails.
  FServer.MaxRetrievePages = static_cast<std::uint32_t>(objects.size());
  EXPECT_TRUE(FServer.RetrieveProperties(VMNamesFilter(FServer), objects, error)) << error;
  FServer.MaxRetrievePages = static_cast<std::uint32_t>(objects.size() - 1);
  EXPECT_FALSE(FServer.RetrieveProperties(VMNamesFilter(FServer), objects, error));
}

// A stop is acted on between the pages of a retrieval, however long the host would page, and
// is kept for the rest of its scope; once the scope closes, retrievals run whole again.
TEST_F(VMWServerSession, AStopEndsARetrievalBetweenPages) {
  ConnectPinned();
  TestHostControl(FHost, "pagesize?n=1&endless=new", true);
  int asks = 0;
  TObjectContents objects;
  std::string error, again;
  const int before = TestHostRequestCount(FHost);
  {
    // The callback is asked before each request: four answers of false let four requests through,
    // and the fifth stops. It is true only on that fifth call, so the second retrieval can fail
    // only because the server remembers the stop; asks staying at 5 shows it is not asked again.
    const TVMWServer::TStopScope stop(FServer, [&asks] { return ++asks == 5; });
    EXPECT_FALSE(FServer.RetrieveProperties(VMNamesFilter(FServer), objects, error));
    EXPECT_TRUE(FServer.StopTaken());
    EXPECT_FALSE(FServer.RetrieveProperties(VMNamesFilter(FServer), objects, again));
    EXPECT_EQ(again, "Aborted");
  }
  EXPECT_EQ(error, "Aborted");
  EXPECT_TRUE(objects.empty());
  EXPECT_EQ(asks, 5);
  // The first page and three more.
  EXPECT_EQ(TestHostRequestCount(FHost) - before, 4);
  // Closing the scope clears the remembered stop, without which the retrieval below would fail as
  // well.
  EXPECT_FALSE(FServer.StopTaken());
  TestHostControl(FHost, "pagesize?n=1", true);
  EXPECT_TRUE(FServer.RetrieveProperties(VMNamesFilter(FServer), objects, error)) << error;
  EXPECT_GE(objects.size(), 2u);
}

TEST_F(VMWServerSession, DescentStopsAtWholeStages) {
  ConnectPinned();
  std::string error;
  // Converter and client go together: asking for the client's stage ends below it.
  EXPECT_TRUE(FServer.DisconnectEx(cnsRIO, error)) << error;
  EXPECT_EQ(FServer.ConnectState, cnsSvcRef);
  // The converter is gone at this state, so a pointer taken from RIO earlier must not be used
  // after such a descent.
  EXPECT_EQ(FServer.RIO(), nullptr);
  ASSERT_TRUE(FServer.Connect(HostPort(), FHost.User(), FHost.Password(), error)) << error;

  // Nothing kept: the reconnect check has no server to go to.
  EXPECT_TRUE(FServer.DisconnectEx(cnsNone, error)) << error;
  EXPECT_EQ(FServer.ConnectState, cnsNone);
  bool reconnected = true;
  EXPECT_FALSE(FServer.ReconnectIfDisconnected(reconnected, error));
  EXPECT_FALSE(reconnected);
  EXPECT_FALSE(error.empty());
}

TEST_F(VMWServerSession, AnotherServerLogsOutAndTakesItsOwnThumbprint) {
  ConnectPinned();
  TTestHost other;
  const int before = TestHostRequestCount(FHost);
  FServer.SetPinnedThumbprint(other.Thumbprint());
  EXPECT_EQ(FServer.ConnectState, cnsSvcRef);
  EXPECT_EQ(TestHostRequestCount(FHost), before + 1);  // the logout
  std::string error;
  ASSERT_TRUE(FServer.Connect(other.HostPort(), other.User(), other.Password(), error)) << error;
  EXPECT_EQ(FServer.SSLThumbprint(), other.Thumbprint());
  // With equal thumbprints the check above could not tell whose certificate was recorded.
  EXPECT_NE(other.Thumbprint(), FHost.Thumbprint());
  // Logging in to the second host sends nothing more to the first.
  EXPECT_EQ(TestHostRequestCount(FHost), before + 1);
}
