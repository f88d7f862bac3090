// The stand-in disk library: the entry points of the published C interface, serving the test
// host's disk files (see StandInFiles.h for the map and disk layouts). Connections check the
// host, thumbprint and credentials against the map; reads and writes go to the data file with
// pread/pwrite. Callbacks are always called with no lock of ours held, because the program's
// callbacks take its own lock and may call back in.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vddk/StandInFiles.h"
#include "vsphere/vix/VixDiskLibApi.h"

// C linkage keeps the entry point names unmangled, so a program can find them by name in the
// loaded library. Default visibility exports them even when the rest is built with hidden symbols.
#define VIX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vddkstandin;

// What a connection handle points to. ConnectEx allocates it and passes ownership to the caller,
// and Disconnect deletes it. It carries its own map, so connections share no settings with each
// other.
struct VixDiskLibConnectParam {
  TMap Map;
  bool ReadOnly = false;
  std::string Snapshot;
  std::string Mode;
};

// What a disk handle points to. Open copies in everything later calls need, so a handle keeps no
// pointer to its connection. The fault and hold sectors are empty when the map plants none.
struct VixDiskLibHandleStruct {
  int Fd = -1;
  bool ReadOnly = true;
  TDescriptor Desc;
  std::string Mode;
  std::optional<std::uint64_t> FailReadSector;
  std::optional<std::uint64_t> FailWriteSector;
  std::optional<std::uint64_t> HoldReadSector;
  std::string HoldSocket;
  // Closes the data file on every way out, whether through Close or an early return in Open. An Fd
  // of -1 means the file was never opened.
  ~VixDiskLibHandleStruct() {
    if (Fd >= 0) ::close(Fd);
  }
};

namespace {

// Serves both as the list reported to callers and as the default when ConnectEx gets no modes.
// Order matters: the first entry ConnectEx accepts here is nbdssl, so that is the default
// transport.
constexpr const char* kTransportModes = "file:san:hotadd:nbdssl:nbd";

// Process-wide settings, set by InitEx and reset by Exit. Lock guards every other field, so copy a
// value out under it and use the copy after releasing it.
struct TLibState {
  std::mutex Lock;
  bool Initialised = false;
  VixDiskLibGenericLogFunc* Log = nullptr;
  VixDiskLibGenericLogFunc* Warn = nullptr;
  VixDiskLibGenericLogFunc* Panic = nullptr;
  std::string LibDir, ConfigFile;
};

// The static is built on first use, and C++ makes that first construction thread-safe, so callers
// need no set-up before taking the lock.
TLibState& State() {
  static TLibState s;
  return s;
}

enum class TLevel { Log, Warn };

// The attribute lets the compiler check arguments against the format: parameter 2 is the format
// and the variable ones start at 3. It sits on a separate declaration because GCC does not accept
// it in this place on a definition.
void Emit(TLevel ALevel, const char* AFormat, ...) __attribute__((format(printf, 2, 3)));
void Emit(TLevel ALevel, const char* AFormat, ...) {
  VixDiskLibGenericLogFunc* fn;
  {
    // Only the pointer is copied under the lock, and the inner block ends before the call.
    // std::mutex is not recursive, so a callback that led to another Emit would otherwise block on
    // its own thread.
    std::lock_guard<std::mutex> g(State().Lock);
    fn = ALevel == TLevel::Log ? State().Log : State().Warn;
  }
  if (!fn) return;
  // The callback receives a va_list, not the arguments themselves, and it is valid only during the
  // call. A callback that wants to keep the message must format it before returning.
  va_list ap;
  va_start(ap, AFormat);
  fn(AFormat, ap);
  va_end(ap);
}

// Tests count the calls: each entry point appends its name (and what it was given, never a
// password) to the file named by BG_VDDK_TRACE.
void Trace(const std::string& ALine) {
  const char* file = std::getenv("BG_VDDK_TRACE");
  if (!file || !*file) return;
  // O_APPEND places each write at the current end of the file, so several threads or processes can
  // share one trace without overwriting each other.
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The newline is joined on first so that the whole line goes out in one write and is not split
  // by a concurrent call. The result is ignored: a trace that fails must not change the answer of
  // the traced call.
  std::string line = ALine + "\n";
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
  ::close(fd);
}

// Building a std::string from a null pointer is undefined, so optional C strings pass through
// here. A null shows as "(null)" and stays distinct from an empty string in the trace.
std::string Text(const char* s) { return s ? s : "(null)"; }

// The environment variable wins over the configuration file given to InitEx, and an empty variable
// counts as unset. ConfigFile is copied under the lock, which is released before the map is read.
bool LoadCurrentMap(TMap& AMap, std::string& AError) {
  const char* env = std::getenv("BG_VDDK_MAP");
  std::string file;
  if (env && *env) {
    file = env;
  } else {
    std::lock_guard<std::mutex> g(State().Lock);
    file = State().ConfigFile;
  }
  if (file.empty()) {
    AError = "no map";
    return false;
  }
  return LoadMap(file, AMap, AError);
}

// Splits a colon-separated list, keeping its order and dropping empty items: "san::nbd" gives san
// and nbd. An empty list gives an empty vector.
std::vector<std::string> SplitModes(const std::string& AList) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= because a trailing colon leaves start equal to the size. For "nbd:" the second
  // pass starts at 4, where substr is still valid and yields an empty item.
  while (start <= AList.size()) {
    size_t c = AList.find(':', start);
    std::string m = AList.substr(start, c == std::string::npos ? std::string::npos : c - start);
    if (!m.empty()) out.push_back(m);
    if (c == std::string::npos) break;
    start = c + 1;
  }
  return out;
}

// Matches without regard to case. A name outside these three gives UNKNOWN, which GeometryOf then
// treats like the SCSI types.
VixDiskLibAdapterType AdapterOf(const std::string& AName) {
  if (SameTextNoCase(AName, "ide")) return VIXDISKLIB_ADAPTER_IDE;
  if (SameTextNoCase(AName, "buslogic")) return VIXDISKLIB_ADAPTER_SCSI_BUSLOGIC;
  if (SameTextNoCase(AName, "lsilogic")) return VIXDISKLIB_ADAPTER_SCSI_LSILOGIC;
  return VIXDISKLIB_ADAPTER_UNKNOWN;
}

// Derives a geometry from the capacity in sectors, rounding cylinders down. For 2097152 sectors,
// IDE gives 2097152 / 1008 = 2080 cylinders and the other types give 2097152 / 16065 = 130.
VixDiskLibGeometry GeometryOf(const TDescriptor& ADesc) {
  VixDiskLibGeometry g{};
  if (AdapterOf(ADesc.Adapter) == VIXDISKLIB_ADAPTER_IDE) {
    g.heads = 16;
    g.sectors = 63;
    // The limit of 16383 cylinders is reached at 16514064 sectors, so larger IDE disks all report
    // the same geometry. Code that needs the true size must use the capacity.
    g.cylinders = static_cast<std::uint32_t>(std::min<std::uint64_t>(ADesc.Capacity / (16 * 63), 16383));
  } else {
    g.heads = 255;
    g.sectors = 63;
    g.cylinders = static_cast<std::uint32_t>(std::min<std::uint64_t>(ADesc.Capacity / (255 * 63), 0xFFFFFFFFu));
  }
  return g;
}

// Joins values computed from the descriptor with its stored entries. ReadMetadata and
// GetMetadataKeys both build on this list, so the keys that are listed are the keys that can be
// read.
std::vector<std::pair<std::string, std::string>> MetadataOf(const TDescriptor& ADesc) {
  VixDiskLibGeometry g = GeometryOf(ADesc);
  std::vector<std::pair<std::string, std::string>> m = {
      {"adapterType", ADesc.Adapter},
      {"geometry.cylinders", std::to_string(g.cylinders)},
      {"geometry.heads", std::to_string(g.heads)},
      {"geometry.sectors", std::to_string(g.sectors)},
      {"uuid", ADesc.Uuid},
  };
  for (const auto& kv : ADesc.Meta) m.push_back(kv);
  return m;
}

// The two-call buffer protocol: the required length always comes back; a missing or short
// buffer gets error 24.
VixError CopyOut(const std::string& AData, char* ABuf, std::size_t ALen, std::size_t* ARequired) {
  // Set before the size test, so a first call with a null buffer and length 0 learns the length
  // and a second call can fetch the data.
  if (ARequired) *ARequired = AData.size();
  if (!ABuf || ALen < AData.size()) return VIX_E_BUFFER_TOOSMALL;
  std::memcpy(ABuf, AData.data(), AData.size());
  return VIX_OK;
}

}  // namespace

VIX_EXPORT VixError VixDiskLib_InitEx(std::uint32_t majorVersion, std::uint32_t minorVersion,
                                      VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                                      VixDiskLibGenericLogFunc* panic, const char* libDir,
                                      const char* configFile) {
  Trace("InitEx " + std::to_string(majorVersion) + "." + std::to_string(minorVersion) + " " +
        Text(libDir) + " " + Text(configFile));
  // Only the major version decides; the minor one is just traced. A refused call leaves the
  // settings of an earlier initialisation as they were.
  if (majorVersion != 1) return VIX_E_NOT_SUPPORTED;
  {
    std::lock_guard<std::mutex> g(State().Lock);
    State().Log = log;
    State().Warn = warn;
    State().Panic = panic;
    State().LibDir = libDir ? libDir : "";
    State().ConfigFile = configFile ? configFile : "";
    State().Initialised = true;
  }
  // Emit takes the same lock, so this must stay outside the block above. It already goes to the
  // log callback that was just stored.
  Emit(TLevel::Log, "Initialized, library folder %s, configuration %s\n", Text(libDir).c_str(),
       Text(configFile).c_str());
  return VIX_OK;
}

VIX_EXPORT VixError VixDiskLib_Init(std::uint32_t majorVersion, std::uint32_t minorVersion,
                                    VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                                    VixDiskLibGenericLogFunc* panic, const char* libDir) {
  return VixDiskLib_InitEx(majorVersion, minorVersion, log, warn, panic, libDir, nullptr);
}

VIX_EXPORT void VixDiskLib_Exit(void) {
  Trace("Exit");
  // Must come before the lock is taken, since Emit locks the same mutex, and before Log is
  // cleared, or the message would reach nobody.
  Emit(TLevel::Log, "Exiting\n");
  std::lock_guard<std::mutex> g(State().Lock);
  State().Initialised = false;
  State().Log = State().Warn = State().Panic = nullptr;
  State().LibDir.clear();
  State().ConfigFile.clear();
}

VIX_EXPORT const char* VixDiskLib_ListTransportModes(void) {
  Trace("ListTransportModes");
  return kTransportModes;
}

VIX_EXPORT VixError VixDiskLib_Cleanup(const VixDiskLibConnectParams* connectParams,
                                       std::uint32_t* numCleanedUp, std::uint32_t* numRemaining) {
  Trace("Cleanup " + Text(connectParams ? connectParams->serverName : nullptr));
  // The counts are optional, and those given are set to 0 even when the call then fails for want
  // of parameters.
  if (numCleanedUp) *numCleanedUp = 0;
  if (numRemaining) *numRemaining = 0;
  return connectParams ? VIX_OK : VIX_E_INVALID_ARG;
}

VIX_EXPORT VixError VixDiskLib_ConnectEx(const VixDiskLibConnectParams* connectParams,
                                         VixBool readOnly, const char* snapshotRef,
                                         const char* transportModes,
                                         VixDiskLibConnection* connection) {
  Trace("ConnectEx " + std::string(readOnly ? "ro" : "rw") + " " + Text(snapshotRef) + " " +
        Text(transportModes));
  if (!connectParams || !connection) return VIX_E_INVALID_ARG;
  *connection = nullptr;
  const VixDiskLibConnectParams& p = *connectParams;
  // Held by a unique_ptr until the very end, so each refusal below frees the connection and the
  // caller sees the null stored above.
  auto conn = std::make_unique<VixDiskLibConnectParam>();
  std::string err;
  if (!LoadCurrentMap(conn->Map, err)) {
    Emit(TLevel::Warn, "Cannot connect: %s\n", err.c_str());
    return VIX_E_FILE_NOT_FOUND;
  }
  // Without a VM the connection reaches datastore paths only, as a restore without a new VM uses.
  if ((p.vmxSpec && *p.vmxSpec && std::strncmp(p.vmxSpec, "moid=", 5) != 0) || !p.serverName) {
    Emit(TLevel::Warn, "Cannot connect: bad VM or no server given\n");
    return VIX_E_INVALID_ARG;
  }
  // Host and thumbprint are compared without regard to case. A missing thumbprint becomes the text
  // "(null)", so it is compared like any other value instead of being skipped.
  if (!SameTextNoCase(Text(p.serverName), conn->Map.Server) ||
      !SameTextNoCase(Text(p.thumbPrint), conn->Map.Thumbprint)) {
    Emit(TLevel::Warn, "Cannot connect to %s: unknown host or certificate\n", p.serverName);
    return VIX_E_HOST_USER_PERMISSIONS;
  }
  // The credential type is tested first because it tells which member of creds is filled in. User
  // name and password must match exactly, including case.
  if (p.credType != VIXDISKLIB_CRED_UID || !p.creds.uid.userName || !p.creds.uid.password ||
      conn->Map.User != p.creds.uid.userName || conn->Map.Password != p.creds.uid.password) {
    Emit(TLevel::Warn, "Cannot connect to %s: login refused\n", p.serverName);
    return VIX_E_HOST_USER_PERMISSIONS;
  }
  // A null list means the default list, while an empty string means no modes at all and ends in
  // NOT_SUPPORTED.
  std::vector<std::string> modes = SplitModes(transportModes ? transportModes : kTransportModes);
  // The caller's order is its preference and the first network mode wins: "san:nbd:nbdssl" gives
  // nbd. The other modes are passed over without an error.
  for (const std::string& m : modes)
    if (m == "nbdssl" || m == "nbd") {
      conn->Mode = m;
      break;
    }
  if (conn->Mode.empty()) {
    Emit(TLevel::Warn, "Cannot connect: no usable transport mode in %s\n", Text(transportModes).c_str());
    return VIX_E_NOT_SUPPORTED;
  }
  conn->ReadOnly = readOnly != 0;
  conn->Snapshot = snapshotRef ? snapshotRef : "";
  Emit(TLevel::Log, "Connected to %s (%s)\n", p.serverName, p.vmxSpec ? p.vmxSpec : "no VM");
  *connection = conn.release();
  return VIX_OK;
}

VIX_EXPORT VixError VixDiskLib_Connect(const VixDiskLibConnectParams* connectParams,
                                       VixDiskLibConnection* connection) {
  // Asks for a writable connection with no snapshot and the default transport list.
  return VixDiskLib_ConnectEx(connectParams, 0, nullptr, nullptr, connection);
}

// Checks its argument and records the call, but keeps no state, so neither ConnectEx nor EndAccess
// depends on it having run.
VIX_EXPORT VixError VixDiskLib_PrepareForAccess(const VixDiskLibConnectParams* connectParams,
                                                const char* identity) {
  Trace("PrepareForAccess " + Text(identity));
  return connectParams ? VIX_OK : VIX_E_INVALID_ARG;
}

VIX_EXPORT VixError VixDiskLib_Disconnect(VixDiskLibConnection connection) {
  Trace("Disconnect");
  if (!connection) return VIX_E_INVALID_ARG;
  // Open handles stay usable, since each has its own descriptor, file and copies of the map's
  // settings. The connection pointer itself must not be used again.
  delete connection;
  return VIX_OK;
}

VIX_EXPORT VixError VixDiskLib_EndAccess(const VixDiskLibConnectParams* connectParams,
                                         const char* identity) {
  Trace("EndAccess " + Text(identity));
  return connectParams ? VIX_OK : VIX_E_INVALID_ARG;
}

VIX_EXPORT VixError VixDiskLib_Open(const VixDiskLibConnection connection, const char* path,
                                    std::uint32_t flags, VixDiskLibHandle* diskHandle) {
  Trace("Open " + Text(path) + " " + std::to_string(flags));
  if (!connection || !path || !diskHandle) return VIX_E_INVALID_ARG;
  *diskHandle = nullptr;
  auto h = std::make_unique<VixDiskLibHandleStruct>();
  std::string local, err;
  // The order matters: the datastore path must first become a local path before the descriptor
  // there can be loaded. Either failure fills err and gives the same error code.
  if (!ResolveDatastorePath(connection->Map, path, local, err) || !LoadDescriptor(local, h->Desc, err)) {
    Emit(TLevel::Warn, "Cannot open %s: %s\n", path, err.c_str());
    return VIX_E_FILE_NOT_FOUND;
  }
  std::string data = h->Desc.Data;
  if (!connection->Snapshot.empty()) {
    // Under a snapshot the disk's frozen data file replaces the current one. A disk with no entry
    // for that snapshot keeps the file named in its descriptor.
    auto it = h->Desc.Frozen.find(connection->Snapshot);
    if (it != h->Desc.Frozen.end()) data = it->second;
  }
  // A snapshot's disk is frozen: never written through a snapshot connection.
  h->ReadOnly = connection->ReadOnly || (flags & VIXDISKLIB_FLAG_OPEN_READ_ONLY) ||
                !connection->Snapshot.empty();
  // The data file lies beside its descriptor: "/ds/vm/a.vmdk" with data "a-flat.vmdk" gives
  // "/ds/vm/a-flat.vmdk". Without a slash, rfind gives npos, npos + 1 wraps to 0 and the prefix is
  // empty.
  std::string dataPath = local.substr(0, local.rfind('/') + 1) + data;
  // The mode follows h->ReadOnly, so that must be settled first. A read-only handle can thus open
  // a data file the process may not write.
  h->Fd = ::open(dataPath.c_str(), (h->ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (h->Fd < 0) {
    Emit(TLevel::Warn, "Cannot open %s: %s\n", dataPath.c_str(), std::strerror(errno));
    return VIX_E_FILE_NOT_FOUND;
  }
  h->Mode = connection->Mode;
  h->FailReadSector = connection->Map.FailReadSector;
  h->FailWriteSector = connection->Map.FailWriteSector;
  h->HoldReadSector = connection->Map.HoldReadSector;
  h->HoldSocket = connection->Map.HoldSocket;
  Emit(TLevel::Log, "Opened %s using %s\n", path, h->Mode.c_str());
  *diskHandle = h.release();
  return VIX_OK;
}

VIX_EXPORT VixError VixDiskLib_GetInfo(VixDiskLibHandle diskHandle, VixDiskLibInfo** info) {
  Trace("GetInfo");
  if (!diskHandle || !info) return VIX_E_INVALID_ARG;
  // calloc leaves every field not set below at zero or null. The block and its strings come from
  // the C allocator because FreeInfo gives them back with free.
  auto* r = static_cast<VixDiskLibInfo*>(std::calloc(1, sizeof(VixDiskLibInfo)));
  if (!r) return VIX_E_FAIL;
  const TDescriptor& d = diskHandle->Desc;
  r->biosGeo = r->physGeo = GeometryOf(d);
  r->capacity = d.Capacity;
  r->adapterType = AdapterOf(d.Adapter);
  r->numLinks = 1;
  // Null tells the caller that the disk has no parent. FreeInfo can pass it on as it is, because
  // free accepts null.
  r->parentFileNameHint = d.Parent.empty() ? nullptr : ::strdup(d.Parent.c_str());
  r->uuid = ::strdup(d.Uuid.c_str());
  *info = r;
  return VIX_OK;
}

VIX_EXPORT void VixDiskLib_FreeInfo(VixDiskLibInfo* info) {
  Trace("FreeInfo");
  if (!info) return;
  // The strings go first, as their pointers live in the block released last.
  std::free(info->parentFileNameHint);
  std::free(info->uuid);
  std::free(info);
}

VIX_EXPORT const char* VixDiskLib_GetTransportMode(VixDiskLibHandle diskHandle) {
  Trace("GetTransportMode");
  // The text belongs to the handle, so the caller must not free it or use it after Close.
  return diskHandle ? diskHandle->Mode.c_str() : nullptr;
}

VIX_EXPORT VixError VixDiskLib_Close(VixDiskLibHandle diskHandle) {
  Trace("Close");
  if (!diskHandle) return VIX_E_INVALID_ARG;
  delete diskHandle;
  return VIX_OK;
}

namespace {

// Compares by subtraction, because start + num could wrap. With a capacity of 100, start 96 allows
// up to 4 sectors, and start 100 allows only 0. The last test keeps the byte count within 64 bits.
bool InRange(VixDiskLibHandle h, VixDiskLibSectorType start, VixDiskLibSectorType num) {
  return start <= h->Desc.Capacity && num <= h->Desc.Capacity - start &&
         num <= (UINT64_MAX / VIXDISKLIB_SECTOR_SIZE);
}

// True when the sector lies in the half-open range from start to start + num. Sector 100 is
// covered by start 96 with 8 sectors (4 < 8), but not by start 92 with 8 (8 < 8 fails).
bool Covers(const std::optional<std::uint64_t>& ASector, VixDiskLibSectorType start, VixDiskLibSectorType num) {
  return ASector && *ASector >= start && *ASector - start < num;
}

// VIX_OK for a read or write the handle can serve; otherwise the error the library answers,
// a planted failure logged as the library's warning.
VixError CheckTransfer(VixDiskLibHandle h, const void* buffer, VixDiskLibSectorType start, VixDiskLibSectorType num,
                       bool write) {
  // The handle is tested first because every later check reads from it. A null buffer is accepted
  // only for a transfer of no sectors.
  if (!h || (!buffer && num)) return VIX_E_INVALID_ARG;
  if (write && h->ReadOnly) return VIX_E_FILE_READ_ONLY;
  if (!InRange(h, start, num)) return VIX_E_DISK_OUTOFRANGE;
  const std::optional<std::uint64_t>& fail = write ? h->FailWriteSector : h->FailReadSector;
  // One planted sector fails the whole transfer before any byte moves, so the caller's buffer or
  // the data file is left untouched.
  if (Covers(fail, start, num)) {
    Emit(TLevel::Warn, "%s error at sector %llu\n", write ? "Write" : "Read", static_cast<unsigned long long>(*fail));
    return VIX_E_FILE_ERROR;
  }
  return VIX_OK;
}

// A read the map holds waits here for its turn (see holdread in StandInFiles.h).
void WaitHeldRead(VixDiskLibHandle h, VixDiskLibSectorType start, VixDiskLibSectorType num) {
  // Only a read ending at or before the held sector passes at once. With sector 100 held, start 90
  // with 10 sectors goes on, while 11 sectors, or any read further up the disk, waits.
  if (!h->HoldReadSector || h->HoldSocket.empty() || start + num <= *h->HoldReadSector) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing NUL, hence >=, and the copy below takes size + 1 bytes.
  // Like each socket failure here, a path that is too long lets the read go on without waiting.
  if (h->HoldSocket.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, h->HoldSocket.c_str(), h->HoldSocket.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = std::to_string(start) + "\n";
    // MSG_NOSIGNAL turns a peer that has gone away into an error return; without it SIGPIPE could
    // end the process.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      char turn;
      // Blocks until the peer sends one byte or closes the connection. The byte's value is not
      // looked at, and only an interrupted wait is repeated.
      while (::recv(fd, &turn, 1, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(fd);
}

}  // namespace

VIX_EXPORT VixError VixDiskLib_Read(VixDiskLibHandle diskHandle, VixDiskLibSectorType startSector,
                                    VixDiskLibSectorType numSectors, std::uint8_t* readBuffer) {
  if (const VixError e = CheckTransfer(diskHandle, readBuffer, startSector, numSectors, false); e != VIX_OK) return e;
  // Must follow the check: the wait uses the handle and adds start and num, which the range check
  // has shown cannot wrap. A refused read therefore never waits.
  WaitHeldRead(diskHandle, startSector, numSectors);
  std::size_t want = numSectors * VIXDISKLIB_SECTOR_SIZE, done = 0;
  off_t at = static_cast<off_t>(startSector * VIXDISKLIB_SECTOR_SIZE);
  while (done < want) {
    // pread takes an explicit offset and leaves the file position alone, so reads on one handle do
    // not disturb each other. After a short read the loop goes on at done, for example asking for
    // the last 3072 of 4096 bytes.
    ssize_t n = ::pread(diskHandle->Fd, readBuffer + done, want - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return VIX_E_FILE_ERROR;
    if (n == 0) {  // a data file shorter than the capacity reads as zeros beyond its end
      std::memset(readBuffer + done, 0, want - done);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return VIX_OK;
}

VIX_EXPORT VixError VixDiskLib_Write(VixDiskLibHandle diskHandle, VixDiskLibSectorType startSector,
                                     VixDiskLibSectorType numSectors, const std::uint8_t* writeBuffer) {
  Trace("Write " + std::to_string(startSector) + " " + std::to_string(numSectors));
  // Runs after the trace, so refused writes are recorded too.
  if (const VixError e = CheckTransfer(diskHandle, writeBuffer, startSector, numSectors, true); e != VIX_OK) return e;
  std::size_t want = numSectors * VIXDISKLIB_SECTOR_SIZE, done = 0;
  off_t at = static_cast<off_t>(startSector * VIXDISKLIB_SECTOR_SIZE);
  while (done < want) {
    ssize_t n = ::pwrite(diskHandle->Fd, writeBuffer + done, want - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure as well, since done would not advance and the loop would
    // never end. Bytes written by earlier passes stay in the file.
    if (n <= 0) return VIX_E_FILE_ERROR;
    done += static_cast<std::size_t>(n);
  }
  return VIX_OK;
}

VIX_EXPORT VixError VixDiskLib_ReadMetadata(VixDiskLibHandle diskHandle, const char* key, char* buf,
                                            std::size_t bufLen, std::size_t* requiredLen) {
  Trace("ReadMetadata " + Text(key) + " " + std::to_string(bufLen));
  if (!diskHandle || !key) return VIX_E_INVALID_ARG;
  // The closing NUL is part of the value, so "ide" needs a buffer of 4 bytes and reports 4 as its
  // length.
  for (const auto& [k, v] : MetadataOf(diskHandle->Desc))
    if (k == key) return CopyOut(std::string(v.c_str(), v.size() + 1), buf, bufLen, requiredLen);
  return VIX_E_FILE_NOT_FOUND;
}

VIX_EXPORT VixError VixDiskLib_WriteMetadata(VixDiskLibHandle diskHandle, const char* key,
                                             const char* val) {
  Trace("WriteMetadata " + Text(key));
  if (!diskHandle || !key || !val) return VIX_E_INVALID_ARG;
  if (diskHandle->ReadOnly) return VIX_E_FILE_READ_ONLY;
  diskHandle->Desc.Meta.emplace_back(key, val);  // kept for the handle's life only
  return VIX_OK;
}

VIX_EXPORT VixError VixDiskLib_GetMetadataKeys(VixDiskLibHandle diskHandle, char* keys,
                                               std::size_t maxLen, std::size_t* requiredLen) {
  Trace("GetMetadataKeys " + std::to_string(maxLen));
  if (!diskHandle) return VIX_E_INVALID_ARG;
  std::string list;  // each key ends with a NUL, and one more NUL ends the list
  // For the keys "a" and "bc" the list is a, NUL, b, c, NUL, NUL: 6 bytes. string::size counts the
  // embedded NULs, so CopyOut copies them all.
  for (const auto& kv : MetadataOf(diskHandle->Desc)) list.append(kv.first).push_back('\0');
  list.push_back('\0');
  return CopyOut(list, keys, maxLen, requiredLen);
}

VIX_EXPORT char* VixDiskLib_GetErrorText(VixError err, const char* locale) {
  (void)locale;
  const char* text = nullptr;
  // Only the low 16 bits hold the error code, so extra information in the upper bits does not hide
  // the text. A code not listed gives null.
  switch (err & 0xFFFF) {
    case VIX_OK: text = "The operation was successful"; break;
    case VIX_E_FAIL: text = "Unknown error"; break;
    case VIX_E_INVALID_ARG: text = "One of the parameters was invalid"; break;
    case VIX_E_FILE_NOT_FOUND: text = "The file was not found"; break;
    case VIX_E_NOT_SUPPORTED: text = "The operation is not supported"; break;
    case VIX_E_FILE_READ_ONLY: text = "The file is write-protected"; break;
    case VIX_E_FILE_ERROR: text = "A file access error occurred on the host or guest operating system"; break;
    case VIX_E_BUFFER_TOOSMALL: text = "The buffer is too small"; break;
    case VIX_E_HOST_USER_PERMISSIONS: text = "Insufficient permissions in the host operating system"; break;
    case VIX_E_DISK_OUTOFRANGE: text = "One of the parameters supplied is out of range"; break;
    default: return nullptr;
  }
  // A copy is returned because the caller hands it to FreeErrorText, which calls free; a string
  // literal must not go there.
  return ::strdup(text);
}

VIX_EXPORT void VixDiskLib_FreeErrorText(char* errMsg) { std::free(errMsg); }
