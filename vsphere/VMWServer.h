#pragma once
// TVMWServer: one SOAP session with one ESXi host or vCenter server.
//
// Contract:
// - Used by the one thread that created it; no method takes a lock.
// - Owns its SOAP client, service content, session and disk-library connection; RIO(),
//   ServiceContent() and Vix() lend them until the session descends below their stage (Vix():
//   until the session goes). AppLog is the caller's and outlives the session. The login
//   stays inside: no getter hands the password out.
// - Only RetrievePropertiesEx and WaitForTaskFinish raise: the failures of their host calls
//   (EBaseException: EHttpException, ENotAuthenticated, EVimDataError) and, for the retrieval,
//   a stop taken (EStopped). Every other method answers a failure with a false result and,
//   where it takes one, an error text (running out of memory aside).
// - Connect climbs TConnectState stage by stage and DisconnectEx descends it; each stage holds
//   everything of the stages below.
// - The host's certificate is accepted by the pinned SHA-1 thumbprint given with
//   SetPinnedThumbprint (or by the system's trust without a pin). After a refused certificate
//   SSLThumbprint() holds the thumbprint the host presented and the error text names it.
// - The host ending the session (NotAuthenticated, as a fault or in a property answer's
//   missingSet) drops the session to cnsSvcContent and forgets its cookie, so the next Connect
//   or ReconnectIfDisconnected logs in afresh.
// - Sleeps and the tick counter go through the session's clock (SetClock) so tests need not wait.
// - A stop reaches the session only through a TStopScope that the caller opens around a step it
//   may abandon; see Stop below. Clean-up runs outside every scope, so nothing cuts it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AppLog.h"
#include "foundation/Clock.h"
#include "foundation/Exception.h"
#include "foundation/Stream.h"
#include "vsphere/HTTPRIO.h"
#include "vsphere/InventoryTree.h"
#include "vsphere/data/DataObject.h"
#include "vsphere/data/DynamicProperty.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "records/FileForBackup.h"
#include "records/Progress.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"
#include "vsphere/vix/VixConnection.h"

enum TConnectState : std::uint8_t {
  cnsNone,
  cnsConfig,
  cnsSvcRef,
  cnsConverter,
  cnsRIO,
  cnsSvcConnection,
  cnsSvcContent,
  cnsLoggedOn,
};

const char* ConnectStateName(TConnectState AState);

// The host no longer accepts the session: NotAuthenticated in a property answer.
class ENotAuthenticated : public EBaseException {
 public:
  explicit ENotAuthenticated(const std::string& Message) : EBaseException("ENotAuthenticated", Message) {}
};

// A stop taken between two answers of the host; its text is "Aborted".
class EStopped : public EBaseException {
 public:
  EStopped() : EBaseException("EStopped", "Aborted") {}
};

// API version in units of 1/10000 (4.1 = 41000); -10000 (-1) when unknown.
std::int64_t ParseAPIVersion(const std::string& AText);

class TVMWServer {
 public:
  explicit TVMWServer(TAppLog* AAppLog);
  ~TVMWServer();
  TVMWServer(const TVMWServer&) = delete;
  TVMWServer& operator=(const TVMWServer&) = delete;

  // Session
  // The thumbprint ("AA:BB:...") the host's certificate must carry; empty: none. A pin other
  // than the current one ends the connection like a changed server.
  void SetPinnedThumbprint(const std::string& AThumbprint);
  const std::string& PinnedThumbprint() const { return FPinnedThumbprint; }
  bool Connect(const std::string& AServer, const std::string& AUser, const std::string& APass, std::string& ErrorDesc);
  bool DisconnectEx(TConnectState FinalState, std::string& ErrorDesc);
  bool Disconnect(std::string& ErrorDesc) { return DisconnectEx(cnsConfig, ErrorDesc); }
  bool Connected() const { return ConnectState == cnsLoggedOn; }
  bool APIVer4up() const { return FAPIVersionDecimal >= 40000; }
  bool APIVer41up() const { return FAPIVersionDecimal >= 41000; }
  bool APIVer5up() const { return FAPIVersionDecimal >= 50000; }
  std::int64_t APIVersionDecimal() const { return FAPIVersionDecimal; }
  bool IsVirtualCenter() const { return FIsVirtualCenter; }
  // The host's certificate thumbprint of the last connection attempt (also a refused one).
  const std::string& SSLThumbprint() const { return FSSLThumbprint; }
  // The last Connect failed because the host's certificate was refused (by the pin or by the
  // system's trust): no request, and so no password, reached the host.
  bool CertificateRefused() const { return FCertificateRefused; }
  const std::string& Server() const { return FServer; }
  const std::string& User() const { return FUser; }
  const TDataObject* ServiceContent() const { return FServiceContent.get(); }
  bool ReconnectIfDisconnected(bool& Reconnected, std::string& ErrorDesc);
  bool KeepSessionaLive(std::uint32_t& ALastCheckTickCount, std::string& ErrorDesc);
  // On success ACurrSession is the UserSession object.
  bool GetCurrentSession(TDataObject& ACurrSession, std::string& ErrorDesc);

  // Disk-library connection of this session; the library logs to AppLog as it is at VixInit or
  // VixConnect. The short VixConnect presents the session's own server, login and the host's
  // thumbprint of the last connection; the long one the caller's.
  bool VixInit(std::string& ErrorDesc);
  bool VixConnect(const std::string& AVMXSpec, const std::string& ASnapshot, bool AOpenForReadOnly, bool AAllowSSL,
                  std::string& ErrorDesc);
  bool VixConnect(const std::string& AServer, const std::string& AUser, const std::string& APass,
                  const std::string& AVMXSpec, const std::string& ASnapshot, bool AOpenForReadOnly, bool AAllowSSL,
                  const std::string& ASSLThumbprint, std::string& ErrorDesc);
  bool VixDisconnectEx(TVixConnectState FinalState, std::string& ErrorDesc);
  bool VixDisconnect(std::string& ErrorDesc) { return VixDisconnectEx(vcnsNone, ErrorDesc); }
  bool VixConnected() const { return vix.VixConnected(); }
  // The connection itself: disks are opened, read, written and closed through it.
  TVixConnection& Vix() { return vix; }
  const TVixConnection& Vix() const { return vix; }

  // Stop. While a TStopScope is open the session asks its query before each page of a property
  // retrieval, before each changed-area query and before each host of an inventory tree (whose
  // address may take a query); once the query answers true that call fails with "Aborted"
  // (RetrievePropertiesEx raises EStopped), as does every later check in the scope, and
  // StopTaken() answers true.
  // Nothing asks outside a scope, and a host task's wait never does (its polls go on until the
  // host ends the task): snapshot removal, power-on and the reads they need are never cut. Scopes
  // nest and the innermost counts; one with an empty query never stops. The scope must close
  // before the session goes, on the session's thread.
  class TStopScope {
   public:
    TStopScope(TVMWServer& AServer, TStopQueryFnc AQuery);
    ~TStopScope();
    TStopScope(const TStopScope&) = delete;
    TStopScope& operator=(const TStopScope&) = delete;

   private:
    friend class TVMWServer;
    TVMWServer& Server;
    TStopScope* Outer;
    TStopQueryFnc Query;
    bool Taken = false;
  };
  // The innermost open scope's query has answered true.
  bool StopTaken() const { return FStopScope && FStopScope->Taken; }

  // Property retrieval. RetrievePropertiesEx raises every failure of the call.
  TObjectContents RetrievePropertiesEx(const std::vector<TDataObject>& SpecSet);
  bool RetrieveProperties(const TDataObject& APropertyFilterSpec, TObjectContents& ObjCont, std::string& ErrorDesc);

  // Queries. The filters take over what they are given; the caller owns the result.
  static TDataObject CreateSearchVMFilterSpec(TManagedObjectReference Root, std::vector<TDataObject> PropSet);
  static TDataObject CreateVMFilterSpec(TManagedObjectReference moref);
  static TDataObject CreateSearchVMHostInfoFilterSpec(TManagedObjectReference Root, std::vector<TDataObject> PropSet);
  static TDataObject CreateVMHostInfoFilterSpec(TManagedObjectReference moref);
  // One VM with the program's own snapshots ("QBrontavex_..."), parents before children.
  bool GetVMInfo(const std::string& AVMObjRefText, const std::string& AVMObjRefType, TVMInfo& VMInfo,
                 TVMBackupSnapshots& BackupSnapshots, std::string& ErrorDesc);
  bool GetVMInfoBasic(const TManagedObjectReference* AVMRef, TVMInfo& VMInfo, std::string& ErrorDesc);

  // Inventory. On false the list is empty.
  bool GetVMTree(TObjContentInfoList& AList, std::string& ErrorDesc);
  bool GetVirtualMachines(TObjContentInfoList& AList, std::string& ErrorDesc);
  bool GetVMHostInfo(const std::string& AVMObjRefText, const std::string& AVMObjRefType, TVMHostInfo& VMHostInfo,
                     std::string& ErrorDesc);
  static std::string GetDatacenterFolderPath(TObjContentInfo* Node);
  // Datacenters, compute resources, resource pools and their VMs; each pool carries its
  // compute resource's hosts, their datastores and the disk kinds they offer for VMVersion.
  // Nodes appended before a failure stay in AList.
  bool GetResoucePoolTree(const std::string& VMVersion, TObjContentInfoList& AList, std::string& ErrorDesc);
  // The steps of GetVMTree, GetVMHostInfo and GetResoucePoolTree once the property answer is
  // read, on its nodes in answer order. A loop of parent links is logged as a warning naming
  // its objects, and its closing link is left out.
  bool VMTreeOfAnswer(TObjContentInfoList& AList, std::string& ErrorDesc);
  bool VMHostInfoOfAnswer(TObjContentInfoList& ANodes, const std::string& AVMObjRefText,
                          const std::string& AVMObjRefType, TVMHostInfo& VMHostInfo, std::string& ErrorDesc);
  void ResourcePoolTreeOfAnswer(const std::string& VMVersion, TObjContentInfoList& AList);

  // The configuration option of hardware version VMVersion offered by an environment browser,
  // else the host's default one. Faults count as no answer; the result tells whether one came.
  // The browser's listed keys are asked in turn until an option has the version: first the key
  // that names it (a host's keys are the version texts, "vmx-10"), then the others in listed
  // order, at most MaxConfigOptionKeys in all.
  bool GetVMConfigOption(const std::string& VMVersion, const TManagedObjectReference* EnvBrowserRef,
                         const TManagedObjectReference* HostRef, TDataObject& VMConfigOption);

  // Tasks. A wait polls the task's info, at most once per TaskPollIntervalMs, until the task
  // ends. After each report of a task still under way it waits TaskPollPauseMs in the pause
  // the callback's answer offers (which counts towards the interval); with CanAbort and an
  // abort answered (by a report or by the pause) it cancels a cancelable task and goes on
  // polling. The failed task's text goes to the log and, when given, to AFailText. A failed
  // poll or cancel call raises. No stop scope reaches a wait, nor VMPowerOff's.
  bool WaitForTaskFinish(const std::string& FncLogName, const TManagedObjectReference* TaskRef, bool CanAbort,
                         const TProgressCallbackFnc& ProgressCallBack, TProgressOperation Operation,
                         TProgressPhase& Phase, std::int32_t& Progress, bool& CanceledInCallBack,
                         TManagedObjectReference* PResultManagedObjRef, std::string* AFailText = nullptr);
  bool MakeDirectory(const std::string& DirFullName, const TManagedObjectReference* DataCenterRef,
                     std::string& ErrorDesc);
  bool CreateVirtualDisk(const std::string& DiskFullName, const TManagedObjectReference* DataCenterRef,
                         const std::string& DiskType, const std::string& AdapterType, std::int64_t CapacityKB,
                         const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc);
  bool CreateSnapshot(const TVMInfo& VMInfo, const std::string& SnapshotName, const std::string& SnapshotDesc,
                      bool StoreMemory, bool Quiesce, const TProgressCallbackFnc& ProgressCallBack,
                      TManagedObjectReference& ResultSnapshotRef, bool& CanRetry, std::string& ErrorDesc);
  bool RemoveSnapshot(const TManagedObjectReference* SnapshotRef, bool RemoveChildren, bool Consolidate,
                      const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc);
  bool RemoveSnapshotEx(const std::string& ASnapshotRefText, const std::string& ASnapshotRefType, bool RemoveChildren,
                        bool Consolidate, const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc);
  bool RemoveAllSnapshots(const TVMInfo& VMInfo, bool Consolidate, const TProgressCallbackFnc& ProgressCallBack,
                          std::string& ErrorDesc);
  bool VMPowerOff(const TVMInfo& VMInfo, const TProgressCallbackFnc& ProgressCallBack, bool& WasRunning,
                  std::string& ErrorDesc);
  bool VMPowerOn(const TVMInfo& VMInfo, const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc);
  bool SetChangeTrackingEnabled(TVMInfo& VMInfo, bool AEnabled, const TProgressCallbackFnc& ProgressCallBack,
                                std::string& ErrorDesc);

  // Changed areas. Lists are made with 64 KiB clusters; a failed query of a full backup's
  // disk gives the whole disk, unless a stop ended it: then the call fails with "Aborted". A
  // disk whose capacity is no size (ValidDiskCapacitykB) fails every query, and so does a host
  // answer that skips part of the disk. A differential or
  // incremental backup is handed its parent's VM and disks as the parent's backup-info file
  // records them (the session reads no backup folder): the parent must describe the same VM,
  // and each disk's parent fields are taken from its disk there, the change id among them.
  bool GetSnapshotFilesForBackup(const TManagedObjectReference* SnapshotRef, TFilesForBackup& FilesForBackup,
                                 TDataObject& Config, std::string& ErrorDesc);
  bool GetDiskChangedArea(const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                          const TFileForBackup& FileForBackup, const std::string& ParentChangeID,
                          TChangedDiskAreasList& ChangedAreas, std::string& ErrorDesc);
  bool GetFullBackupChangedAreas(const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                                 const TFilesForBackup& FullBackupFiles, TChangedDiskAreasListArray& FullChangedAreas,
                                 std::string& ErrorDesc);
  bool GetDiffBackupChangedAreas(const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                                 const TVMInfo& ParentVMInfo, const TFilesForBackup& ParentFiles,
                                 const std::string& RequiredParentFileExt, TFilesForBackup& DiffBackupFiles,
                                 TChangedDiskAreasListArray& DiffChangedAreas, std::string& ErrorDesc);

  // Logging
  void LogMsg(TAppLogMsgType AMsgType, const std::string& AMsg);
  void LogMsgEx(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg);
  void LogMsgExEx(TLogMessageKind LogMsgKind, TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg);

  // The SOAP client of the session; none below cnsRIO.
  THTTPRIO* RIO() const { return FRIO.get(); }
  // GET of FileURL (a datastore file) into FileStream over the SOAP client's HTTPS settings,
  // pin and time-out, authenticated by the session's user and password (no cookie). The stream
  // is emptied first; an error page never lands in it. An answer longer than MaxBytes (> 0)
  // fails the download as it arrives, with a text naming the host; the stream never holds more.
  bool GetInetFile(const std::string& FileURL, std::int64_t MaxBytes, TStream& FileStream, std::string& ErrorDesc);

  TAppLog* AppLog;
  TConnectState ConnectState = cnsNone;

  // The clock of every pause and of the keep-alive's tick counter, for the session and for the
  // work done over it; the system's unless set. AClock must outlive the session.
  void SetClock(TClock& AClock) { FClock = &AClock; }
  TClock& Clock() const { return *FClock; }
  std::uint32_t KeepAliveIntervalMs = 60000;
  std::uint32_t MissingSetRetryMs = 5000;
  // Pages of one property retrieval. A host pages by its own measure, at least one object a
  // page, and no inventory comes near a million objects (a vCenter holds some tens of
  // thousands of VMs): a retrieval going on past this is a host answering without end.
  std::uint32_t MaxRetrievePages = 1000000;
  // Keys asked per environment browser for one version. A host lists one key per hardware
  // version it can create, some twenty today; a list past this is a host answering without
  // measure, and asking it all would multiply its length by the compute resources.
  static constexpr int MaxConfigOptionKeys = 48;
  std::uint32_t TaskPollIntervalMs = 500;
  std::uint32_t TaskPollPauseMs = 3000;
  std::uint32_t PowerOffPollMs = 6000;

 protected:
  template <class T>
  void FreeAndNilEx(std::unique_ptr<T>& Obj) noexcept;
  void HttpSessionClosed();
  void Sleep(std::uint32_t AMilliseconds) { FClock->Sleep(AMilliseconds); }
  std::uint32_t TickCount() { return FClock->TickCount(); }
  // Calls Operation on the port with _this set; the answer's "returnval" (may be absent).
  TDataObject CallPort(const std::string& Operation, const TManagedObjectReference& AThis, TDataObject Request = {});
  const TManagedObjectReference& ContentRef(const char* AField) const;
  TObjectContents RetrievePass(const std::vector<TDataObject>& SpecSet);
  // Asks the innermost scope's query (once taken, no more); true: stop here.
  bool StopNow();
  // Starts Operation + "_Task" and returns the task.
  TManagedObjectReference StartTask(const std::string& Operation, const TManagedObjectReference& AThis,
                                    TDataObject Request);
  bool ReadVMInfo(const TManagedObjectReference& AVM, bool ASnapshots, TVMInfo& VMInfo,
                  TVMBackupSnapshots* BackupSnapshots, std::string& ErrorDesc);
  void FillHostInfo(TObjContentInfo& AHost, TVMHostInfo& AInfo);
  // The host's addresses. With AAsked, hosts of one NIC manager ask it once between them.
  struct TManagementAddresses;
  TSharedText HostIP(TObjContentInfo& AHost, TManagementAddresses* AAsked = nullptr);
  struct TTaskStep;
  struct TConfigOptionCache;
  bool GetVMConfigOptionCached(const std::string& VMVersion, const TManagedObjectReference* EnvBrowserRef,
                               const TManagedObjectReference* HostRef, TDataObject& VMConfigOption,
                               TConfigOptionCache* ACache);
  void CollectComputeResources(const std::string& VMVersion, TObjContentInfoList& AList);
  bool RunTask(const TTaskStep& AStep, const TProgressCallbackFnc& ProgressCallBack, std::string& ErrorDesc,
               TManagedObjectReference* PResult = nullptr, bool* CanRetry = nullptr);

  TClock* FClock = &SystemClock();
  std::string FServer;
  std::string FUser;
  std::string FPass;
  std::int64_t FAPIVersionDecimal = -10000;
  bool FIsVirtualCenter = false;
  std::string FSSLThumbprint;
  bool FCertificateRefused = false;
  std::string FPinnedThumbprint;
  std::unique_ptr<TManagedObjectReference> FSvcRef;
  // The converter lives inside the SOAP client; this stage only marks that it may be built.
  std::unique_ptr<THTTPRIO> FRIO;
  THTTPRIO* FServiceConnection = nullptr;  // FRIO once its address is set
  std::unique_ptr<TDataObject> FServiceContent;
  std::unique_ptr<TDataObject> FSession;
  TStopScope* FStopScope = nullptr;  // the innermost open one
  // Torn down by its own destructor, after the destructor's SOAP descent.
  TVixConnection vix;
};
