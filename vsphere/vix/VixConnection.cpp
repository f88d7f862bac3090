/*
 * Moves one session up and down a ladder of states, with a library call behind most steps.
 * VixInit, VixConnect and OpenDisk climb; CloseDisk, the destructor, a failed connect and a change
 * of connect values all descend through VixDisconnectEx. vix.ConnectState decides which calls are
 * due, so it is changed right after the step it stands for. Connecting and disconnecting fetch the
 * entry points afresh, while the calls on an open disk use the copy that OpenDisk took.
 */
#include "vsphere/vix/VixConnection.h"

#include <openssl/crypto.h>

#include <exception>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "vsphere/vix/VixDiskLibBinding.h"

namespace {

// The library's records take non-const pointers, so this hands out the string's own buffer. It
// stays valid until the string is changed or destroyed; an empty string becomes null.
char* TextOrNone(std::string& AText) { return AText.empty() ? nullptr : AText.data(); }

// The parameters always point into the strings as they are now.
void BuildConnectParams(TVixGlobalData& vix) {
  // Zeroing first leaves the fields not set below, such as vimApiVer and reserved, at zero.
  vix.ConnectParams = {};
  vix.ConnectParams.thumbPrint = TextOrNone(vix.SSLThumbprint);
  vix.ConnectParams.vmxSpec = TextOrNone(vix.VMXSpec);
  vix.ConnectParams.serverName = vix.Server.data();
  // Tells the library which member of the creds union is filled; it must match the uid lines
  // below.
  vix.ConnectParams.credType = VIXDISKLIB_CRED_UID;
  vix.ConnectParams.creds.uid.userName = vix.User.data();
  vix.ConnectParams.creds.uid.password = vix.Pass.data();
  vix.ConnectParams.port = 0;
  vix.ConnectParams.nfcHostPort = 0;
}

// The bytes must be overwritten before clear(), which sets the size to 0. OPENSSL_cleanse is used
// because a compiler may drop a plain memset on memory that is about to be released.
void WipeText(std::string& AText) {
  if (!AText.empty()) OPENSSL_cleanse(AText.data(), AText.size());
  AText.clear();
  AText.shrink_to_fit();
}

}  // namespace

std::string VixConnectStateName(TVixConnectState AState) {
  switch (AState) {
    case vcnsNone: return "vcnsNone";
    case vcnsInitialized: return "vcnsInitialized";
    case vcnsReadyForConnect: return "vcnsReadyForConnect";
    case vcnsConnected: return "vcnsConnected";
    case vcnsOpened: return "vcnsOpened";
  }
  // A value outside the enumeration is shown as its number, so 7 gives "7".
  return std::to_string(static_cast<int>(AState));
}

void ClearVixGlobalData(TVixGlobalData& Data) {
  Data.VMXSpec.clear();
  Data.Server.clear();
  Data.User.clear();
  WipeText(Data.Pass);
  Data.Snapshot.clear();
  Data.DiskFile.clear();
  // The parameters pointed into the strings emptied above, so they are zeroed with them.
  Data.ConnectParams = {};
  Data.ReadOnly = false;
  Data.AllowSSL = true;
  Data.SSLThumbprint.clear();
  Data.Connection = nullptr;
  Data.DiskHandle = nullptr;
  Data.ConnectState = vcnsNone;
}

// Splits at each colon and joins the kept pieces again: "file:san:nbdssl:nbd" becomes
// "file:san:nbd", and "nbdssl" alone becomes "".
std::string VixTransportModesWithoutSSL(const char* AModes) {
  std::string out;
  if (!AModes) return out;
  std::string list(AModes);
  size_t start = 0;
  // After a trailing colon start equals the length, as in "nbd:" where it reaches 4. substr still
  // accepts that and gives an empty piece, which is skipped before the missing colon ends the
  // loop.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    std::string mode = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!mode.empty() && !SameTextAscii(mode, "nbdssl")) {
      if (!out.empty()) out += ':';
      out += mode;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

TVixConnection::TVixConnection(TAppLog* AAppLog, TLogFnc ALog) : FAppLog(AAppLog), FLog(std::move(ALog)) {
  ClearVixGlobalData(vix);
}

// The descent wipes the password in its vcnsReadyForConnect stage, which a session that failed to
// connect does not pass, although VixConnect had already stored the password. Hence the second
// wipe. The descent also logs, so whatever FLog refers to must still exist here.
TVixConnection::~TVixConnection() {
  std::string ignored;
  VixDisconnectEx(vcnsNone, ignored);
  WipeText(vix.Pass);
}

void TVixConnection::Log(TAppLogMsgType AKind, const std::string& AOperation, const std::string& AMsg) const {
  if (FLog) FLog(AKind, AOperation, AMsg);
}

bool TVixConnection::VixConnected() const {
  return vix.ConnectState == vcnsConnected || vix.ConnectState == vcnsOpened;
}

// Touches the library only from vcnsNone; in a higher state it succeeds at once. The result is
// read from the state, not from ErrorDesc.
bool TVixConnection::VixInit(std::string& ErrorDesc) {
  ErrorDesc.clear();
  Log(almtTrace, "", "VixInit : " + StateName());
  try {
    if (vix.ConnectState == vcnsNone) {
      if (!InitVixDiskLib(FAppLog)) {
        ErrorDesc = "InitializeVixDiskLib fail";
        return false;
      }
      vix.ConnectState = vcnsInitialized;
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionClassName(e) + " : " + StateName() + " : " + e.what();
  }
  Log(almtTrace, "", "VixInit Result : " + StateName());
  return vix.ConnectState != vcnsNone;
}

// Keeps a live connection when all eight values equal the stored ones; any difference brings the
// session down to vcnsInitialized and connects anew. It also works without an earlier VixInit,
// since it initialises the library itself from vcnsNone.
bool TVixConnection::VixConnect(const std::string& AServer, const std::string& AUser,
                                const std::string& APass, const std::string& AVMXSpec,
                                const std::string& ASnapshot, bool AOpenForReadOnly, bool AAllowSSL,
                                const std::string& ASSLThumbprint, std::string& ErrorDesc) {
  ErrorDesc.clear();
  Log(almtTrace, "", "VixConnect : " + StateName());
  // A return inside the lambda leaves just the lambda, so the check of the result below runs after
  // a failure too.
  [&] {
    try {
      if (vix.Server != AServer || vix.User != AUser || vix.Pass != APass || vix.VMXSpec != AVMXSpec ||
          vix.Snapshot != ASnapshot || vix.ReadOnly != AOpenForReadOnly || vix.AllowSSL != AAllowSSL ||
          vix.SSLThumbprint != ASSLThumbprint) {
        std::string ignored;
        // Must come before the new values are stored: the descent's cleanup call builds its
        // parameters from the strings of the old connection.
        VixDisconnectEx(vcnsInitialized, ignored);
        vix.Server = AServer;
        vix.User = AUser;
        WipeText(vix.Pass);
        vix.Pass = APass;
        vix.VMXSpec = AVMXSpec;
        vix.Snapshot = ASnapshot;
        vix.ReadOnly = AOpenForReadOnly;
        vix.AllowSSL = AAllowSSL;
        vix.SSLThumbprint = ASSLThumbprint;
      }
      if (vix.ConnectState == vcnsNone) {
        if (!InitVixDiskLib(FAppLog)) {
          ErrorDesc = "InitializeVixDiskLib fail";
          return;
        }
        vix.ConnectState = vcnsInitialized;
      }
      if (vix.ConnectState < vcnsConnected) {
        TVixDiskLibEntryPoints lib = VixDiskLibEntryPoints();
        BuildConnectParams(vix);
        std::string modes;
        // The library's mode list is fetched and filtered only when SSL is disallowed. Otherwise
        // modes stays empty and the call passes null, which leaves the choice of transport to the
        // library.
        if (!vix.AllowSSL) modes = VixTransportModesWithoutSSL(lib.ListTransportModes());
        VixError err = lib.ConnectEx(&vix.ConnectParams, vix.ReadOnly ? 1 : 0, TextOrNone(vix.Snapshot),
                                     modes.empty() ? nullptr : modes.c_str(), &vix.Connection);
        if (err != VIX_OK) {
          vix.Connection = nullptr;
          ErrorDesc = "VixDiskLib_Connect fail : " + VixErrorText(err);
          return;
        }
        vix.ConnectState = vcnsConnected;
      }
    } catch (const std::exception& e) {
      ErrorDesc = ExceptionClassName(e) + " : " + StateName() + " : " + e.what();
    }
    Log(almtTrace, "", "VixConnect Result : " + StateName());
  }();
  bool result = VixConnected();
  if (!result) {
    // Finishes a descent that stopped at vcnsReadyForConnect; at vcnsInitialized or below nothing
    // is left to undo. The separate text keeps the cause already in ErrorDesc.
    std::string ignored;
    VixDisconnectEx(vcnsInitialized, ignored);
  }
  return result;
}

// Runs the stages in order, each lowering the state so that the next one applies. From vcnsOpened,
// a FinalState of vcnsConnected runs the first stage and vcnsInitialized the first three. Errors
// from the library are logged and do not stop the descent. It does not climb: a session already
// below FinalState is left as it is and the result is true.
bool TVixConnection::VixDisconnectEx(TVixConnectState FinalState, std::string& ErrorDesc) {
  ErrorDesc.clear();
  Log(almtTrace, "", "VixDisconnect : " + StateName() + " -> " + VixConnectStateName(FinalState));
  try {
    TVixDiskLibEntryPoints lib = VixDiskLibEntryPoints();
    auto steps = [&](TVixConnectState AStage) {
      return vix.ConnectState >= AStage && vix.ConnectState > FinalState;
    };
    if (steps(vcnsOpened)) {
      if (!vix.DiskHandle) {
        Log(almtError, "VixDisconnect", "VixDiskLib_Close fail : DiskHandle not assigned");
      } else if (VixError err = lib.Close ? lib.Close(vix.DiskHandle) : VIX_E_FAIL; err != VIX_OK) {
        Log(almtError, "VixDisconnect", "VixDiskLib_Close fail : " + VixErrorText(err));
      }
      vix.DiskHandle = nullptr;
      vix.DiskFile.clear();
      vix.ConnectState = vcnsConnected;
    }
    if (steps(vcnsConnected)) {
      if (!vix.Connection) {
        Log(almtError, "VixDisconnect", "VixDiskLib_Disconnect fail : Connection not assigned");
      } else if (VixError err = lib.Disconnect ? lib.Disconnect(vix.Connection) : VIX_E_FAIL; err != VIX_OK) {
        Log(almtError, "VixDisconnect", "VixDiskLib_Disconnect fail : " + VixErrorText(err));
      }
      vix.Connection = nullptr;
      vix.Snapshot.clear();
      vix.ConnectState = vcnsReadyForConnect;
    }
    if (steps(vcnsReadyForConnect)) {
      std::uint32_t cleaned = 0, remaining = 0;
      // Cleanup needs the server and login once more, so it has to run before these strings are
      // emptied below.
      BuildConnectParams(vix);
      VixError err = lib.Cleanup ? lib.Cleanup(&vix.ConnectParams, &cleaned, &remaining) : VIX_E_FAIL;
      if (err != VIX_OK) Log(almtDebug, "VixDisconnect", "VixDiskLib_Cleanup fail : " + VixErrorText(err));
      vix.ConnectParams = {};
      vix.VMXSpec.clear();
      vix.Server.clear();
      vix.User.clear();
      WipeText(vix.Pass);
      vix.ConnectState = vcnsInitialized;
    }
    if (steps(vcnsInitialized)) {
      // Releases the log target alone. The library stays initialised for later sessions until
      // UnloadVixDiskLib.
      DetachVixLog();
      vix.ConnectState = vcnsNone;
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionClassName(e) + " : " + StateName() + " : " + e.what();
  }
  Log(almtTrace, "", "VixDisconnect Result : " + StateName());
  return FinalState >= vix.ConnectState;
}

bool TVixConnection::OpenDisk(const std::string& ADiskFile, bool AReadOnly, std::string& ErrorDesc) {
  if (vix.ConnectState < vcnsConnected) {
    ErrorDesc = "VIX not connected";
    return false;
  }
  // A disk still open would lose its handle to the new one.
  CloseDisk();
  // With this copy, reads and writes run without taking the binding's lock for each call.
  FLib = VixDiskLibEntryPoints();
  VixDiskLibHandle handle = nullptr;
  const VixError err =
      FLib.Open ? FLib.Open(vix.Connection, ADiskFile.c_str(), AReadOnly ? VIXDISKLIB_FLAG_OPEN_READ_ONLY : 0, &handle)
                : VIX_E_FAIL;
  // A disk that was open before is closed by now, so after a failure the state is vcnsConnected
  // with no disk.
  if (err != VIX_OK) {
    ErrorDesc = "VixDiskLib_Open \"" + ADiskFile + "\" fail : " + VixErrorText(err);
    return false;
  }
  vix.DiskHandle = handle;
  vix.DiskFile = ADiskFile;
  vix.ConnectState = vcnsOpened;
  return true;
}

void TVixConnection::CloseDisk() {
  if (vix.ConnectState < vcnsOpened) return;
  std::string ignored;
  VixDisconnectEx(vcnsConnected, ignored);
}

const char* TVixConnection::TransportMode() const {
  // The handle is the test for an open disk, because FLib keeps its pointers after CloseDisk.
  return vix.DiskHandle && FLib.GetTransportMode ? FLib.GetTransportMode(vix.DiskHandle) : nullptr;
}

// Positions and counts are in sectors of 512 bytes, so ABuffer must hold ACount * 512 bytes: 4096
// for 8 sectors.
VixError TVixConnection::Read(VixDiskLibSectorType AFirst, VixDiskLibSectorType ACount, std::uint8_t* ABuffer) const {
  return vix.DiskHandle && FLib.Read ? FLib.Read(vix.DiskHandle, AFirst, ACount, ABuffer) : VIX_E_FAIL;
}

VixError TVixConnection::Write(VixDiskLibSectorType AFirst, VixDiskLibSectorType ACount,
                               const std::uint8_t* ABuffer) const {
  return vix.DiskHandle && FLib.Write ? FLib.Write(vix.DiskHandle, AFirst, ACount, ABuffer) : VIX_E_FAIL;
}

VixError TVixConnection::GetInfo(VixDiskLibInfo** AInfo) const {
  return vix.DiskHandle && FLib.GetInfo ? FLib.GetInfo(vix.DiskHandle, AInfo) : VIX_E_FAIL;
}

void TVixConnection::FreeInfo(VixDiskLibInfo* AInfo) const {
  // Checks the record and not the disk handle, so an answer can still be given back after
  // CloseDisk.
  if (AInfo && FLib.FreeInfo) FLib.FreeInfo(AInfo);
}

VixError TVixConnection::GetMetadataKeys(char* AKeys, std::size_t ASize, std::size_t* ARequired) const {
  return vix.DiskHandle && FLib.GetMetadataKeys ? FLib.GetMetadataKeys(vix.DiskHandle, AKeys, ASize, ARequired)
                                                : VIX_E_FAIL;
}

VixError TVixConnection::ReadMetadata(const char* AKey, char* AValue, std::size_t ASize, std::size_t* ARequired) const {
  return vix.DiskHandle && FLib.ReadMetadata ? FLib.ReadMetadata(vix.DiskHandle, AKey, AValue, ASize, ARequired)
                                             : VIX_E_FAIL;
}
