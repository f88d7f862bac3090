#pragma once
// One host session's connection through the disk library: the states it climbs on VixInit,
// VixConnect and OpenDisk and descends on CloseDisk and VixDisconnectEx. It alone owns the
// library's connection, the one open disk and their state; callers read and write that disk
// through it. TVMWServer owns one and forwards its Vix* methods; it is used only by the thread
// that owns that session. The library itself is shared by all sessions through the binding
// (VixDiskLibBinding.h). Nothing here raises: failures come back as a false result or a
// library error code.
//
// TVixGlobalData is neither copied nor moved: ConnectParams points into its own strings. It is
// rebuilt from them before every library call that reads it, and the password bytes are wiped
// when the strings are cleared. No password reaches a log or an error text.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/AppLog.h"
#include "vsphere/vix/VixDiskLibApi.h"
#include "vsphere/vix/VixDiskLibBinding.h"

enum TVixConnectState : std::uint8_t {
  vcnsNone = 0,
  vcnsInitialized = 1,
  vcnsReadyForConnect = 2,  // only on the way down: disconnected, cleanup still to do
  vcnsConnected = 3,
  vcnsOpened = 4,           // a disk is open (OpenDisk)
};

std::string VixConnectStateName(TVixConnectState AState);

struct TVixGlobalData {
  TVixGlobalData() = default;
  TVixGlobalData(const TVixGlobalData&) = delete;
  TVixGlobalData& operator=(const TVixGlobalData&) = delete;

  std::string VMXSpec;  // "moid=" + the VM's reference value
  std::string Server;
  std::string User;
  std::string Pass;
  std::string Snapshot;  // the snapshot's reference value; empty = none
  std::string DiskFile;  // datastore path of the open disk
  TVixDiskLibConnectParams ConnectParams{};
  bool ReadOnly = false;
  bool AllowSSL = true;
  std::string SSLThumbprint;
  VixDiskLibConnection Connection = nullptr;
  VixDiskLibHandle DiskHandle = nullptr;
  TVixConnectState ConnectState = vcnsNone;
};

// Empties the texts (wiping the password), zeroes the parameters, ReadOnly false, AllowSSL true,
// no connection or disk, vcnsNone. Closes nothing.
void ClearVixGlobalData(TVixGlobalData& Data);

// A ":"-separated mode list without its empty pieces and without "nbdssl" (any ASCII case);
// "" when nothing is left or there is no list.
std::string VixTransportModesWithoutSSL(const char* AModes);

class TVixConnection {
 public:
  // Messages of the session: AOperation empty for the session's own lines, else the operation
  // whose failures they report ("VixDisconnect").
  using TLogFnc = std::function<void(TAppLogMsgType AKind, const std::string& AOperation,
                                     const std::string& AMsg)>;

  // AAppLog receives the library's messages while this session is initialised; it outlives
  // this object.
  TVixConnection(TAppLog* AAppLog, TLogFnc ALog);
  // Descends to vcnsNone.
  ~TVixConnection();
  TVixConnection(const TVixConnection&) = delete;
  TVixConnection& operator=(const TVixConnection&) = delete;

  bool VixInit(std::string& ErrorDesc);
  bool VixConnect(const std::string& AServer, const std::string& AUser, const std::string& APass,
                  const std::string& AVMXSpec, const std::string& ASnapshot, bool AOpenForReadOnly,
                  bool AAllowSSL, const std::string& ASSLThumbprint, std::string& ErrorDesc);
  bool VixDisconnectEx(TVixConnectState FinalState, std::string& ErrorDesc);
  bool VixDisconnect(std::string& ErrorDesc) { return VixDisconnectEx(vcnsNone, ErrorDesc); }
  bool VixConnected() const;
  // The log that receives the library's messages from the next VixInit or VixConnect on.
  void SetAppLog(TAppLog* AAppLog) { FAppLog = AAppLog; }

  // Opens ADiskFile (a datastore path) on the connection, read-only or read-write; a disk still
  // open is closed first. Needs vcnsConnected or above; on success the state is vcnsOpened.
  // The error text names the file and the library's error.
  bool OpenDisk(const std::string& ADiskFile, bool AReadOnly, std::string& ErrorDesc);
  // Back to vcnsConnected; nothing when no disk is open.
  void CloseDisk();
  // The open disk's transport mode, or nullptr.
  const char* TransportMode() const;
  // The library's calls on the open disk (VIX_E_FAIL without one). GetInfo's answer goes back
  // through FreeInfo.
  VixError Read(VixDiskLibSectorType AFirst, VixDiskLibSectorType ACount, std::uint8_t* ABuffer) const;
  VixError Write(VixDiskLibSectorType AFirst, VixDiskLibSectorType ACount, const std::uint8_t* ABuffer) const;
  VixError GetInfo(VixDiskLibInfo** AInfo) const;
  void FreeInfo(VixDiskLibInfo* AInfo) const;
  VixError GetMetadataKeys(char* AKeys, std::size_t ASize, std::size_t* ARequired) const;
  VixError ReadMetadata(const char* AKey, char* AValue, std::size_t ASize, std::size_t* ARequired) const;

  // What the connection holds, to read.
  const TVixGlobalData& Data() const { return vix; }

 private:
  friend struct TVixConnectionTestAccess;  // tests reach states no caller can make

  void Log(TAppLogMsgType AKind, const std::string& AOperation, const std::string& AMsg) const;
  std::string StateName() const { return VixConnectStateName(vix.ConnectState); }

  TAppLog* FAppLog;
  TLogFnc FLog;
  TVixGlobalData vix;
  TVixDiskLibEntryPoints FLib;  // as resolved when the disk was opened
};
