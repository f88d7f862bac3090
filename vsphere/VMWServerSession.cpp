/*
 * Holds the connection to a vSphere server as a ladder of states, from nothing through the client
 * and service content to a logged-on session. Connect climbs from the current state and does only
 * the steps still lacking, while DisconnectEx goes down and frees what each state owns in reverse
 * order. Changed credentials, server or thumbprint first lower the state, which makes Connect
 * rebuild that part. Keep-alive and reconnect test the session with a real request before they
 * rely on it. CallPort carries the simple requests, and the logging helpers accept a missing log.
 */
#include <cctype>

#include "foundation/TextUtils.h"
#include "foundation/TickCount.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"

const char* ConnectStateName(TConnectState AState) {
  // Indexed by the state's value, so the names must stay in the order of the enumeration.
  static const char* const kNames[] = {"cnsNone", "cnsConfig", "cnsSvcRef", "cnsConverter",
                                       "cnsRIO", "cnsSvcConnection", "cnsSvcContent", "cnsLoggedOn"};
  return AState <= cnsLoggedOn ? kNames[AState] : "?";
}

// Gives the version as the major number times 10000 plus up to four decimals: "6.5" becomes 60000
// + 5000 = 65000. Parsing stops at a second dot, so "6.7.3" gives 67000. Text without a usable
// number gives -10000, which sorts below every real version.
std::int64_t ParseAPIVersion(const std::string& AText) {
  const std::string t = TrimText(AText);
  std::int64_t v = 0;
  bool allDigits = !t.empty() && t.size() <= 2;
  for (char c : t) allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
  if (allDigits) {
    const int n = std::stoi(t);
    // Two bare digits from 30 up are read as a version without its dot: "41" gives 41000, the same
    // as "4.1". A smaller number such as "10" falls through and is read as a major version,
    // 100000.
    if (n >= 30 && n <= 99) return static_cast<std::int64_t>(n) * 1000;
  }
  size_t i = 0;
  std::int64_t whole = 0;
  // Bounded so that a long digit run cannot overflow; versions have one or two digits.
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    // Further digits are skipped once the limit is reached, so whole stays below 1000000000 and
    // the product with 10000 fits in 64 bits.
    if (whole < 100000000) whole = whole * 10 + (t[i] - '0');
    ++i;
  }
  v = whole * 10000;
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::int64_t unit = 1000;
    // The first decimal counts 1000, the next 100, then 10 and 1; later digits are ignored.
    for (int k = 0; k < 4 && i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++k, ++i) {
      v += (t[i] - '0') * unit;
      unit /= 10;
    }
  }
  return v == 0 ? -10000 : v;
}

TVMWServer::TVMWServer(TAppLog* AAppLog)
    : AppLog(AAppLog),
      vix(AAppLog, [this](TAppLogMsgType AKind, const std::string& AOperation, const std::string& AMsg) {
        if (AOperation.empty())
          LogMsg(AKind, AMsg);
        else
          LogMsgEx(AKind, AOperation, AMsg);
      }) {}

// Going down to cnsNone passes through every step, so an open session is logged out before the
// client is freed.
TVMWServer::~TVMWServer() {
  std::string error;
  DisconnectEx(cnsNone, error);
}

template <class T>
void TVMWServer::FreeAndNilEx(std::unique_ptr<T>& Obj) noexcept {
  try {
    // The member is null before the old object's destructor runs, so code called during the
    // destruction does not find a half-destroyed object through it.
    std::unique_ptr<T> old = std::move(Obj);
    old.reset();
  } catch (const std::exception& e) {
    LogMsgEx(almtError, "FreeAndNilEx", ExceptionText(e));
  }
}

void TVMWServer::SetPinnedThumbprint(const std::string& AThumbprint) {
  // The client receives the thumbprint only while Connect sets up the connection. A changed one
  // therefore drops the client, so that the next Connect creates one that checks the new value.
  if (AThumbprint == FPinnedThumbprint) return;
  std::string ignored;
  DisconnectEx(cnsConverter, ignored);
  FPinnedThumbprint = AThumbprint;
}

// The reference points into FServiceContent and is valid only until that is freed; it must not be
// kept across a disconnect.
const TManagedObjectReference& TVMWServer::ContentRef(const char* AField) const {
  const TManagedObjectReference* ref = FServiceContent ? FServiceContent->GetReference(AField) : nullptr;
  if (!ref) throw EVimDataError(std::string("ServiceContent.") + AField + " missing");
  return *ref;
}

TDataObject TVMWServer::CallPort(const std::string& Operation, const TManagedObjectReference& AThis, TDataObject Request) {
  if (!FServiceConnection) throw EException("Not connected");
  Request.Set("_this", AThis);
  TDataObject answer = FServiceConnection->Call(Operation, Request);
  TDataValue value = answer.Take("returnval");
  // There are three shapes of answer. An object is returned itself, a plain text or reference is
  // wrapped under "returnval" (CurrentTime is read that way), and a call without a result gives an
  // empty object.
  if (TDataObject* obj = value.Object()) return std::move(*obj);
  TDataObject result;
  if (!value.Text().empty() || value.Reference()) result.Set("returnval", std::move(value));
  return result;
}

void TVMWServer::HttpSessionClosed() {
  // The host ended the session: its cookie must not go with the next login.
  if (FRIO)
    if (TQLSslHttpCli* cli = FRIO->HTTPWebNode().HttpCli()) cli->ClearCookie();
  // The cookie is cleared in any state, but only a logged-on state has a session to drop. No
  // Logout is sent, as the host has already ended the session; the service content stays, so the
  // next Connect only has to log in.
  if (ConnectState != cnsLoggedOn) return;
  LogMsg(almtInfo, "Connection lost");
  FreeAndNilEx(FSession);
  ConnectState = cnsSvcContent;
}

// Called while logged on with the same server and credentials, this sends no request and returns
// true.
bool TVMWServer::Connect(const std::string& AServer, const std::string& AUser, const std::string& APass,
                         std::string& ErrorDesc) {
  ErrorDesc.clear();
  FCertificateRefused = false;
  LogMsgEx(almtTrace, "Connect", std::string("Connect : ") + ConnectStateName(ConnectState));
  std::string ignored;
  // Other credentials only end the login, while another server also drops the client and the
  // service content. The disconnects come before the assignments, so Logout still goes to the old
  // server.
  if (FUser != AUser || FPass != APass) {
    DisconnectEx(cnsSvcContent, ignored);
    FUser = AUser;
    FPass = APass;
  }
  if (FServer != AServer) {
    DisconnectEx(cnsConverter, ignored);
    FServer = AServer;
  }
  try {
    // Each step runs only when the state is below it and raises the state after it succeeds. An
    // exception thus leaves ConnectState at the last completed step, which the error text names.
    if (ConnectState < cnsSvcRef) {
      FSvcRef = std::make_unique<TManagedObjectReference>(
          vim25::ManagedObjectReference::CreateEx("ServiceInstance", "ServiceInstance"));
      ConnectState = cnsSvcRef;
    }
    if (ConnectState < cnsConverter) ConnectState = cnsConverter;
    if (ConnectState < cnsRIO) {
      FRIO = std::make_unique<THTTPRIO>();
      FRIO->Converter().AppLog = AppLog;
      FRIO->OnHttpSessionClosed = [this](THTTPRIO&) { HttpSessionClosed(); };
      ConnectState = cnsRIO;
    }
    if (ConnectState < cnsSvcConnection) {
      FRIO->HTTPWebNode().ExpectedSha1Thumbprint = FPinnedThumbprint;
      FRIO->SetURL("https://" + FServer + "/sdk");
      FServiceConnection = FRIO.get();
      ConnectState = cnsSvcConnection;
    }
    if (ConnectState < cnsSvcContent) {
      // Reset before the call, so that a failure does not leave the version, kind or thumbprint of
      // the previous server.
      FAPIVersionDecimal = -10000;
      FIsVirtualCenter = false;
      FSSLThumbprint.clear();
      try {
        FServiceContent = std::make_unique<TDataObject>(CallPort("RetrieveServiceContent", *FSvcRef));
      } catch (...) {
        // A refused certificate still leaves the thumbprint the host presented.
        FSSLThumbprint = FServiceConnection->HTTPWebNode().GetSSLThumbprintSHA1();
        FCertificateRefused = FServiceConnection->HTTPWebNode().PeerCertRefused();
        throw;
      }
      FSSLThumbprint = FServiceConnection->HTTPWebNode().GetSSLThumbprintSHA1();
      if (const TDataObject* about = FServiceContent->GetObject("about")) {
        FIsVirtualCenter = SameTextAscii(about->GetText("apiType"), "VirtualCenter");
        FAPIVersionDecimal = ParseAPIVersion(about->GetText("apiVersion"));
      }
      ConnectState = cnsSvcContent;
    }
    if (ConnectState < cnsLoggedOn) {
      TDataObject login;
      login.SetText("userName", FUser);
      login.SetText("password", FPass);
      FSession = std::make_unique<TDataObject>(CallPort("Login", ContentRef("sessionManager"), std::move(login)));
      ConnectState = cnsLoggedOn;
      LogMsg(almtInfo, "Connected");
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionClassName(e) + " : " + ConnectStateName(ConnectState) + " : " + e.what();
  }
  LogMsgEx(almtTrace, "Connect", std::string("Connect Result : ") + ConnectStateName(ConnectState));
  const bool result = ConnectState == cnsLoggedOn;
  // A failed attempt frees the client, but the server name and credentials stay for a later retry.
  // The result goes to ignored so that ErrorDesc keeps the cause.
  if (!result) DisconnectEx(cnsConverter, ignored);
  return result;
}

// The conditions are tested in turn and each step lowers the state for the next one. From
// cnsLoggedOn to cnsConverter the state runs through cnsSvcContent and cnsSvcConnection to
// cnsSvcRef. It may end below the state asked for, which is why the result tests for "at or
// below".
bool TVMWServer::DisconnectEx(TConnectState FinalState, std::string& ErrorDesc) {
  ErrorDesc.clear();
  LogMsgEx(almtTrace, "Disconnect",
           std::string("Disconnect : ") + ConnectStateName(ConnectState) + " -> " + ConnectStateName(FinalState));
  try {
    // Logout has to come first: it needs both the service content, for the session manager, and
    // the client.
    if (ConnectState >= cnsLoggedOn && ConnectState > FinalState) {
      try {
        CallPort("Logout", ContentRef("sessionManager"));
        LogMsg(almtInfo, "Disconnected");
      } catch (const std::exception&) {
        // A session the host already ended cannot be logged out.
      }
      FreeAndNilEx(FSession);
      ConnectState = cnsSvcContent;
    }
    if (ConnectState >= cnsSvcContent && ConnectState > FinalState) {
      FreeAndNilEx(FServiceContent);
      ConnectState = cnsSvcConnection;
    }
    if (ConnectState >= cnsConverter && ConnectState > FinalState) {
      // The client, its cookie and the converter go together.
      FServiceConnection = nullptr;
      FreeAndNilEx(FRIO);
      ConnectState = cnsSvcRef;
    }
    if (ConnectState >= cnsSvcRef && ConnectState > FinalState) {
      FreeAndNilEx(FSvcRef);
      FAPIVersionDecimal = -10000;
      ConnectState = cnsConfig;
    }
    // The server name and credentials are forgotten only on the way to cnsNone; every higher final
    // state keeps them for a reconnect.
    if (ConnectState >= cnsConfig && ConnectState > FinalState) {
      FServer.clear();
      FUser.clear();
      FPass.clear();
      ConnectState = cnsNone;
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionClassName(e) + " : " + ConnectStateName(ConnectState) + " : " + e.what();
  }
  LogMsgEx(almtTrace, "Disconnect", std::string("Disconnect Result : ") + ConnectStateName(ConnectState));
  return FinalState >= ConnectState;
}

bool TVMWServer::KeepSessionaLive(std::uint32_t& ALastCheckTickCount, std::string& ErrorDesc) {
  ErrorDesc.clear();
  try {
    const std::uint32_t now = TickCount();
    // Zero stands for "never checked" and forces a request; otherwise the host is asked at most
    // once per interval.
    if (ALastCheckTickCount != 0 && TickDiff(ALastCheckTickCount, now) < KeepAliveIntervalMs) return true;
    ALastCheckTickCount = now;
    if (ConnectState == cnsLoggedOn && FServiceConnection && FSvcRef) {
      std::string time;
      bool answered = false;
      try {
        time = CallPort("CurrentTime", *FSvcRef).GetText("returnval");
        answered = true;
      } catch (const std::exception&) {
      }
      if (answered) {
        LogMsgEx(almtDebug, "KeepSessionaLive", "KeepSessionaLive : ServerCurrentTime = " + time);
        return true;
      }
      std::string ignored;
      // The service content is kept, so a following reconnect can start at the login.
      DisconnectEx(cnsSvcContent, ignored);
      ErrorDesc = "Invalid response, disconnected";
      return false;
    }
    ErrorDesc = "Not connected";
    return false;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

// Returns true when the session is usable at the end; Reconnected tells whether a new login was
// needed. The step number only goes into the error text, to show how far the method came.
bool TVMWServer::ReconnectIfDisconnected(bool& Reconnected, std::string& ErrorDesc) {
  Reconnected = false;
  ErrorDesc.clear();
  int step = 1;
  try {
    if (ConnectState == cnsLoggedOn && FServiceConnection && FSession) {
      step = 2;
      TDataObject current;
      std::string ignored;
      // The order matters: when the host has lost the session, GetCurrentSession frees FSession
      // through HttpSessionClosed and returns false, so the comparisons that read FSession are
      // skipped. Key and user must both match those stored at login.
      if (GetCurrentSession(current, ignored) && SameTextAscii(FSession->GetText("key"), current.GetText("key")) &&
          SameTextAscii(FSession->GetText("userName"), current.GetText("userName")))
        return true;
    }
    step = 3;
    // Does nothing when the state is already lower; Connect then redoes whatever steps are
    // lacking.
    if (!DisconnectEx(cnsSvcContent, ErrorDesc)) return false;
    step = 4;
    // Copies, because Connect compares its arguments with these same members and assigns to them.
    const std::string server = FServer, user = FUser, pass = FPass;
    if (!Connect(server, user, pass, ErrorDesc)) return false;
    Reconnected = true;
    return true;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionClassName(e) + " : (" + std::to_string(step) + ") : " + e.what();
    return false;
  }
}

// Asks the host which session it sees, rather than trusting the one stored at login. Exactly one
// object, the session manager, must come back.
bool TVMWServer::GetCurrentSession(TDataObject& ACurrSession, std::string& ErrorDesc) {
  ACurrSession = TDataObject();
  ErrorDesc.clear();
  try {
    const TManagedObjectReference* sm = FServiceContent ? FServiceContent->GetReference("sessionManager") : nullptr;
    if (ConnectState != cnsLoggedOn || !sm) {
      ErrorDesc = "Not connected";
      return false;
    }
    TDataObject filter = vim25::PropertyFilterSpec::CreateEx2(
        {vim25::PropertySpec::CreateEx3("SessionManager", false, {"currentSession"})},
        {vim25::ObjectSpec::CreateEx3(vim25::ManagedObjectReference::CreateCopy(*sm), false, {})});
    TObjectContents objects;
    std::string error;
    if (!RetrieveProperties(filter, objects, error)) {
      ErrorDesc = "Retrieve properties fail : " + error;
      return false;
    }
    if (objects.empty()) {
      ErrorDesc = "currentSession not found";
      return false;
    }
    if (objects.size() > 1) {
      ErrorDesc = "Found more than one currentSession";
      return false;
    }
    for (TDynamicProperty& p : objects.front().propSet) {
      // The class is checked along with the name, so a value that was not converted as a user
      // session is passed over and ends in the error below.
      if (p.Class == TDynamicPropertyClass::UserSession && SameTextAscii(p.name, "currentSession") && p.val.Object()) {
        ACurrSession = std::move(*p.val.Object());
        return true;
      }
    }
    ErrorDesc = "currentSession object content not assigned";
    return false;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

void TVMWServer::LogMsg(TAppLogMsgType AMsgType, const std::string& AMsg) {
  if (AppLog) AppLog->LogMsg(AMsgType, "VMWServer", AMsg);
}

void TVMWServer::LogMsgEx(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) {
  if (AppLog) AppLog->LogMsg(AMsgType, "VMWServer:" + ASrc, AMsg);
}

// LogMsgKind is the highest severity a message may keep. With lmkWarning an error is logged as a
// warning, with lmkInfo both become information, and lmkError changes nothing.
void TVMWServer::LogMsgExEx(TLogMessageKind LogMsgKind, TAppLogMsgType AMsgType, const std::string& ASrc,
                            const std::string& AMsg) {
  switch (LogMsgKind) {
    case lmkNone:
      // With lmkNone only debug and trace messages get through; the others are dropped instead of
      // lowered.
      if (AMsgType != almtDebug && AMsgType != almtTrace) return;
      break;
    case lmkInfo:
      if (AMsgType == almtWarning || AMsgType == almtError) AMsgType = almtInfo;
      break;
    case lmkWarning:
      if (AMsgType == almtError) AMsgType = almtWarning;
      break;
    case lmkError:
      break;
  }
  LogMsgEx(AMsgType, ASrc, AMsg);
}
