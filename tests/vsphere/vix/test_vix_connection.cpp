// A session's connection through the binding and the stand-in library, which records its calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "foundation/AppLog.h"
#include "tests/support/TempFolder.h"
#include "tests/vsphere/vix/VixTestDisk.h"
#include "vsphere/vix/VixConnection.h"
#include "vsphere/vix/VixDiskLibBinding.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using H = TVixTestHost;

// Reaches the connection's state directly, to make states no caller can.
struct TVixConnectionTestAccess {
  // Returns a reference to the member itself, so an assignment through it changes the connection.
  static TVixGlobalData& Data(TVixConnection& AConnection) { return AConnection.vix; }
};

namespace {

struct TLogged {
  TAppLogMsgType Kind;
  std::string Operation, Msg;
};

class VixConnectionTest : public ::testing::Test {
 protected:
  // The disk has 64 sectors, 32768 bytes, plus one frozen copy that belongs to "snapshot-1".
  VixConnectionTest() { host.AddDisk("disk", 64, {"snapshot-1"}); }

  // The defaults give a writable connection to the live disk with matching credentials. A failure
  // leaves its text in error, where the tests read it.
  bool Connect(const std::string& ASnapshot = "", bool AReadOnly = false, bool AAllowSSL = true,
               const std::string& APass = H::Password, const std::string& AThumbprint = H::Thumbprint) {
    return vix.VixConnect(H::Server, H::User, APass, "moid=vm-1", ASnapshot, AReadOnly, AAllowSSL, AThumbprint,
                          error);
  }
  // Opens the disk the way the engine does.
  void Open(const std::string& AName = "disk", uint32_t AFlags = 0) {
    // Of AFlags just the read-only bit counts; it becomes the bool OpenDisk takes. A failed ASSERT
    // leaves this helper but not the test that called it.
    ASSERT_TRUE(vix.OpenDisk(host.DatastorePath(AName), (AFlags & VIXDISKLIB_FLAG_OPEN_READ_ONLY) != 0, error))
        << error;
    EXPECT_EQ(vix.Data().ConnectState, vcnsOpened);
  }
  static TVixDiskLibEntryPoints lib() { return VixDiskLibEntryPoints(); }
  // A failed read is recorded as a test failure and the buffer is still returned, so a comparison
  // made with the result may fail too.
  std::string ReadAll(uint64_t ASectors) {
    std::string data(ASectors * 512, '\0');
    EXPECT_EQ(lib().Read(vix.Data().DiskHandle, 0, ASectors, reinterpret_cast<uint8_t*>(data.data())), VIX_OK);
    return data;
  }

  // The order of these members matters. They are destroyed in reverse, so vix goes before the logs
  // it reports to and before the host whose folder holds the map and the trace.
  TVixTestHost host;
  TAppLogList appLog{{}, true, {}};
  std::vector<TLogged> logged;
  TVixConnection vix{&appLog, [this](TAppLogMsgType k, const std::string& op, const std::string& m) {
                       logged.push_back({k, op, m});
                     }};
  std::string error;
};

}  // namespace

TEST(VixTransportModes, SSLModeLeavesTheList) {
  // The mode is matched as a whole item and without regard to case, so "nbd" survives beside
  // "nbdssl". Empty items vanish as well: "NbdSsl:nbd:" becomes "nbd" without a trailing colon. A
  // null list counts as an empty one.
  struct {
    const char* In;
    std::string Out;
  } cases[] = {
      {"file:san:hotadd:nbdssl:nbd", "file:san:hotadd:nbd"},
      {"file:NBDSSL:nbd", "file:nbd"},
      {"NbdSsl:nbd:", "nbd"},
      {"nbdssl", ""},
      {"::file::nbd", "file:nbd"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VixTransportModesWithoutSSL(c.In), c.Out) << (c.In ? c.In : "null");
}

TEST(VixGlobalData, ClearedState) {
  TVixGlobalData d;
  // Every field gets a value other than its cleared one, AllowSSL included, whose cleared value is
  // true. A field that the clearing skipped would show.
  d.Server = d.User = d.Pass = d.VMXSpec = d.Snapshot = d.DiskFile = d.SSLThumbprint = "x";
  d.ReadOnly = true;
  d.AllowSSL = false;
  d.ConnectState = vcnsOpened;
  d.ConnectParams.port = 902;
  ClearVixGlobalData(d);
  // The joined text is empty only if each of the seven strings is, so one comparison covers them
  // together.
  EXPECT_EQ(d.Server + d.User + d.Pass + d.VMXSpec + d.Snapshot + d.DiskFile + d.SSLThumbprint, "");
  EXPECT_FALSE(d.ReadOnly);
  EXPECT_TRUE(d.AllowSSL);
  EXPECT_EQ(d.ConnectState, vcnsNone);
  EXPECT_EQ(d.ConnectParams.port, 0u);
}

TEST_F(VixConnectionTest, ReadsTheDataFileAndWritesLandInIt) {
  ASSERT_TRUE(Connect()) << error;
  const TVixGlobalData& d = vix.Data();
  // The parameters handed over point into the stored texts.
  EXPECT_EQ(d.ConnectParams.serverName, d.Server.c_str());
  // Comparing two char pointers compares addresses, not text. The stored strings must therefore
  // not be changed or moved while the library may use the parameters.
  EXPECT_EQ(d.ConnectParams.creds.uid.password, d.Pass.c_str());
  EXPECT_EQ(d.ConnectParams.thumbPrint, d.SSLThumbprint.c_str());
  Open();
  EXPECT_EQ(ReadAll(64), ReadWholeFile(host.DataFile("disk")));

  std::string block(8 * 512, 'W');
  ASSERT_EQ(lib().Write(d.DiskHandle, 10, 8, reinterpret_cast<const uint8_t*>(block.data())), VIX_OK);
  // Sector 10 starts at byte 5120 and eight sectors are 4096 bytes, so the same stretch of the
  // pattern is replaced. Comparing the whole file also shows that nothing around it changed.
  std::string expected = H::Pattern(64).replace(10 * 512, block.size(), block);
  EXPECT_EQ(ReadWholeFile(host.DataFile("disk")), expected);
  EXPECT_EQ(ReadAll(64), expected);

  std::string tail(2 * 512, '\0');
  // The disk's last sector is 63. Two sectors from there would reach sector 64, so the whole
  // request is refused, as is a write that starts at 64.
  EXPECT_NE(lib().Read(d.DiskHandle, 63, 2, reinterpret_cast<uint8_t*>(tail.data())), VIX_OK);
  EXPECT_NE(lib().Write(d.DiskHandle, 64, 1, reinterpret_cast<const uint8_t*>(tail.data())), VIX_OK);
}

TEST_F(VixConnectionTest, InfoMetadataAndTheBufferProtocol) {
  ASSERT_TRUE(Connect()) << error;
  Open();
  VixDiskLibInfo* info = nullptr;
  ASSERT_EQ(lib().GetInfo(vix.Data().DiskHandle, &info), VIX_OK);
  EXPECT_EQ(info->capacity, 64u);
  EXPECT_EQ(info->adapterType, VIXDISKLIB_ADAPTER_SCSI_LSILOGIC);
  EXPECT_EQ(info->physGeo.heads, 255u);
  EXPECT_STREQ(info->uuid, "60 00 C2 9a 11 22 33 44-55 66 77 88 99 aa bb cc");
  // The descriptor written by AddDisk has an empty parent entry, which is reported as a null
  // pointer rather than as an empty string.
  EXPECT_EQ(info->parentFileNameHint, nullptr);
  lib().FreeInfo(info);

  size_t need = 0;
  // The size is asked for with a null buffer: the call fails with code 24 and puts the number of
  // bytes needed into need. The second call, with a buffer of that size, succeeds.
  VixError err = lib().GetMetadataKeys(vix.Data().DiskHandle, nullptr, 0, &need);
  EXPECT_EQ(err & 0xFFFF, 24u);
  EXPECT_EQ(VixErrorText(err), "The buffer is too small (24)");
  std::string keys(need, 'x');
  ASSERT_EQ(lib().GetMetadataKeys(vix.Data().DiskHandle, keys.data(), keys.size(), &need), VIX_OK);
  // Each key ends with a zero and one more zero ends the list: 4 + 1 + 12 + 1 + 1 = 19 bytes. The
  // length is given because the string would otherwise stop at the first zero.
  EXPECT_THAT(keys, HasSubstr(std::string("uuid\0toolsVersion\0\0", 19)));

  ASSERT_EQ(lib().ReadMetadata(vix.Data().DiskHandle, "toolsVersion", nullptr, 0, &need) & 0xFFFF, 24u);
  std::string value(need, 'x');
  ASSERT_EQ(lib().ReadMetadata(vix.Data().DiskHandle, "toolsVersion", value.data(), value.size(), &need), VIX_OK);
  // The size reported for a value includes its terminating zero, so "12345" takes six bytes.
  EXPECT_EQ(value, std::string("12345\0", 6));
}

TEST_F(VixConnectionTest, TransportModeFollowsAllowSSL) {
  ASSERT_TRUE(Connect("", true, true)) << error;
  Open("disk", VIXDISKLIB_FLAG_OPEN_READ_ONLY);
  EXPECT_STREQ(lib().GetTransportMode(vix.Data().DiskHandle), "nbdssl");
  // Changing AllowSSL alone is enough to make the session connect again. The disk is closed by
  // that, hence the second Open.
  ASSERT_TRUE(Connect("", true, false)) << error;
  Open("disk", VIXDISKLIB_FLAG_OPEN_READ_ONLY);
  EXPECT_STREQ(lib().GetTransportMode(vix.Data().DiskHandle), "nbd");
  // With SSL allowed, no mode list is passed and the library chooses. Without it, the library's
  // own list is passed with nbdssl removed.
  EXPECT_THAT(host.Calls(), ::testing::Contains("ConnectEx ro (null) (null)"));
  EXPECT_THAT(host.Calls(), ::testing::Contains("ConnectEx ro (null) file:san:hotadd:nbd"));
}

TEST_F(VixConnectionTest, SnapshotConnectionReadsTheFrozenDataReadOnly) {
  ASSERT_TRUE(Connect("snapshot-1", true, false)) << error;
  Open("disk", VIXDISKLIB_FLAG_OPEN_READ_ONLY);
  EXPECT_EQ(ReadAll(64), ReadWholeFile(host.FrozenFile("disk", "snapshot-1")));
  // The two differ in the first byte, 0xFF against 0, which proves that the frozen copy was read
  // and not the live file.
  EXPECT_NE(ReadAll(64), ReadWholeFile(host.DataFile("disk")));
  std::string block(512, 'W');
  EXPECT_EQ(lib().Write(vix.Data().DiskHandle, 0, 1, reinterpret_cast<const uint8_t*>(block.data())),
            VIX_E_FILE_READ_ONLY);
  EXPECT_EQ(ReadWholeFile(host.DataFile("disk")), H::Pattern(64));
}

TEST_F(VixConnectionTest, WrongHostCertificateOrCredentialsAreRefused) {
  struct {
    const char* Pass;
    const char* Thumbprint;
  } cases[] = {
      {"wrong", H::Thumbprint},
      {H::Password, "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:68"},
      {H::Password, ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Connect("", false, true, c.Pass, c.Thumbprint));
    EXPECT_EQ(error, "VixDiskLib_Connect fail : Insufficient permissions in the host operating system (3015)");
    // A refused connection falls back to the initialised state, not to nothing, so the next
    // attempt can start from there.
    EXPECT_EQ(vix.Data().ConnectState, vcnsInitialized);
  }
  // Each attempt reached the library; a failed one is not taken for an existing connection.
  EXPECT_EQ(host.CountCalls("ConnectEx"), 3);
  // The last two cases use the real password, so it did pass through the session. Both the
  // callback's messages and the application log are searched for it.
  for (const TLogged& l : logged) EXPECT_THAT(l.Msg, Not(HasSubstr(H::Password)));
  std::vector<std::string> lines;
  appLog.Flush(lines);
  for (const std::string& l : lines) EXPECT_THAT(l, Not(HasSubstr(H::Password)));
}

TEST_F(VixConnectionTest, EqualArgumentsSendNothingAndAChangedSnapshotStartsOver) {
  ASSERT_TRUE(Connect("snapshot-1", true, false)) << error;
  Open("disk", VIXDISKLIB_FLAG_OPEN_READ_ONLY);
  // The trace is emptied so that it holds nothing but the effect of the calls that follow.
  host.ClearCalls();
  ASSERT_TRUE(Connect("snapshot-1", true, false)) << error;
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_EQ(vix.Data().ConnectState, vcnsOpened);

  ASSERT_TRUE(Connect("snapshot-2", true, false)) << error;
  // The old connection is taken down completely before the new one is made. No InitEx appears,
  // since the library stays initialised throughout.
  EXPECT_THAT(host.Calls(), ElementsAre("Close", "Disconnect", "Cleanup 127.0.0.1:8443", "ListTransportModes",
                                        "ConnectEx ro snapshot-2 file:san:hotadd:nbd"));
  EXPECT_EQ(vix.Data().ConnectState, vcnsConnected);
  EXPECT_EQ(vix.Data().DiskHandle, nullptr);
  EXPECT_EQ(vix.Data().DiskFile, "");
}

TEST_F(VixConnectionTest, PartialDescents) {
  std::string e;
  ASSERT_TRUE(vix.VixInit(e)) << e;
  host.ClearCalls();
  // The target lies above the current state. This counts as success, sends nothing and does not
  // climb to a connection.
  EXPECT_TRUE(vix.VixDisconnectEx(vcnsConnected, e));
  EXPECT_EQ(vix.Data().ConnectState, vcnsInitialized);
  EXPECT_TRUE(host.Calls().empty());

  ASSERT_TRUE(Connect()) << error;
  Open();
  host.ClearCalls();
  EXPECT_TRUE(vix.VixDisconnectEx(vcnsConnected, e));
  EXPECT_THAT(host.Calls(), ElementsAre("Close"));
  EXPECT_EQ(vix.Data().ConnectState, vcnsConnected);
  // Stopping at the connected state keeps the stored server and credentials; they are cleared one
  // step further down.
  EXPECT_EQ(vix.Data().Server, H::Server);

  EXPECT_TRUE(vix.VixDisconnectEx(vcnsInitialized, e));
  // The trace was not emptied in between, so the leading Close still comes from the previous step.
  EXPECT_THAT(host.Calls(), ElementsAre("Close", "Disconnect", "Cleanup 127.0.0.1:8443"));
  EXPECT_EQ(vix.Data().Server + vix.Data().User + vix.Data().Pass + vix.Data().VMXSpec, "");

  // A disk marked open without a handle: the descent logs it and goes on.
  ASSERT_TRUE(Connect()) << error;
  // No disk was opened, so the handle is null while the state claims otherwise. The callers' own
  // methods set the two together, which is why the state is changed directly.
  TVixConnectionTestAccess::Data(vix).ConnectState = vcnsOpened;
  EXPECT_TRUE(vix.VixDisconnect(e));
  EXPECT_EQ(vix.Data().ConnectState, vcnsNone);
  bool reported = false;
  for (const TLogged& l : logged)
    if (l.Kind == almtError && l.Operation == "VixDisconnect" &&
        l.Msg == "VixDiskLib_Close fail : DiskHandle not assigned")
      reported = true;
  EXPECT_TRUE(reported);
}

TEST_F(VixConnectionTest, InjectedReadFailure) {
  // The second host redirects the environment to its own map before the fixture's first
  // connection. It needs its own disk of the same name, because the datastore path that Open
  // builds is now resolved in its folder.
  TVixTestHost failing("failread=20\n");
  failing.AddDisk("disk", 64);
  ASSERT_TRUE(Connect()) << error;
  Open();
  std::string buf(8 * 512, '\0');
  // The request covers sectors 16 to 23 and so includes the failing sector 20. The next one covers
  // 21 to 28 and passes, so the fault depends on the sector and does not last.
  EXPECT_EQ(lib().Read(vix.Data().DiskHandle, 16, 8, reinterpret_cast<uint8_t*>(buf.data())), VIX_E_FILE_ERROR);
  EXPECT_EQ(lib().Read(vix.Data().DiskHandle, 21, 8, reinterpret_cast<uint8_t*>(buf.data())), VIX_OK);
}

TEST_F(VixConnectionTest, DestructionDescendsToNothing) {
  {
    TVixConnection other(&appLog, {});
    std::string e;
    ASSERT_TRUE(other.VixConnect(H::Server, H::User, H::Password, "moid=vm-2", "", false, true, H::Thumbprint, e)) << e;
    // Emptied as the last step of the block, so what remains in the trace was sent by the
    // destructor.
    host.ClearCalls();
  }
  // No Close appears because no disk was opened, and no Exit because the library outlives a single
  // connection.
  EXPECT_THAT(host.Calls(), ElementsAre("Disconnect", "Cleanup 127.0.0.1:8443"));
}
