/*
 * Fixes the binary contract between the program and a C library that is loaded at run time. The
 * entry points are looked up by name, so neither compiler nor linker can notice a wrong field
 * order, width or parameter list here; a mismatch shows up as corrupted calls. The binding keeps
 * pointers to the function shapes, and TVixConnection fills the connect record and passes the
 * handles back. Connection and disk handles are opaque to the program.
 */
#pragma once
// The C interface of the virtual disk library as its published reference documents it: the
// records the program hands over or reads back, and the shapes of the entry points it resolves.
// Written from that documentation alone; the library's own header is not used. Both the binding
// and the stand-in library in vddk/ compile against this one declaration.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

// 64-bit code, 0 = success; the low 16 bits are the error number.
typedef std::uint64_t VixError;
// A sector number or a count of sectors, not bytes: sector 2048 starts at byte 2048 * 512 =
// 1048576.
typedef std::uint64_t VixDiskLibSectorType;
typedef char VixBool;

// A failure may carry further bits above the low 16, so compare Err & 0xFFFF with the error names.
// VIX_OK can be compared with the whole value.
enum : VixError {
  VIX_OK = 0,
  VIX_E_FAIL = 1,
  VIX_E_INVALID_ARG = 3,
  VIX_E_FILE_NOT_FOUND = 4,
  VIX_E_NOT_SUPPORTED = 6,
  VIX_E_FILE_READ_ONLY = 10,
  VIX_E_FILE_ERROR = 11,
  VIX_E_BUFFER_TOOSMALL = 24,
  VIX_E_HOST_USER_PERMISSIONS = 3015,
  VIX_E_DISK_OUTOFRANGE = 16004,
};

constexpr std::uint32_t VIXDISKLIB_SECTOR_SIZE = 512;
// The open flags are single bits to be combined with |: read-only and unbuffered give 4 | 1 = 5.
// With 0 the disk is opened for reading and writing.
constexpr std::uint32_t VIXDISKLIB_FLAG_OPEN_UNBUFFERED = 1;
constexpr std::uint32_t VIXDISKLIB_FLAG_OPEN_SINGLE_LINK = 2;
constexpr std::uint32_t VIXDISKLIB_FLAG_OPEN_READ_ONLY = 4;

// Says which member of VixDiskLibCreds is valid: uid, sessionId or ticketId for the first three
// values.
enum VixDiskLibCredType : std::int32_t {
  VIXDISKLIB_CRED_UID = 1,
  VIXDISKLIB_CRED_SESSIONID = 2,
  VIXDISKLIB_CRED_TICKETID = 3,
  VIXDISKLIB_CRED_SSPI = 4,
  VIXDISKLIB_CRED_UNKNOWN = 256,
};

// The value comes from the library and may lie outside this list. The fixed underlying type makes
// it valid to hold such a value, so a switch needs a default.
enum VixDiskLibAdapterType : std::int32_t {
  VIXDISKLIB_ADAPTER_IDE = 1,
  VIXDISKLIB_ADAPTER_SCSI_BUSLOGIC = 2,
  VIXDISKLIB_ADAPTER_SCSI_LSILOGIC = 3,
  VIXDISKLIB_ADAPTER_UNKNOWN = 256,
};

struct VixDiskLibUidPasswdCreds {
  char* userName;
  char* password;
};

struct VixDiskLibSessionIdCreds {
  char* cookie;
  char* userName;
  char* key;
};

// The members share their storage, so writing one overwrites the others. The largest holds three
// pointers, 24 bytes on a 64-bit system.
union VixDiskLibCreds {
  VixDiskLibUidPasswdCreds uid;
  VixDiskLibSessionIdCreds sessionId;
  void* ticketId;
};

// The order and types of the fields are the layout the library reads. On 64-bit Linux credType is
// at offset 32, creds at 40 after 4 bytes of padding, port at 64, and the whole record takes 88
// bytes. The text pointers are borrowed from the caller.
struct VixDiskLibConnectParams {
  char* vmxSpec;     // "moid=" + the VM's reference value
  char* serverName;
  char* thumbPrint;  // host certificate's SHA-1, "AA:BB:..."
  long privateUse;
  VixDiskLibCredType credType;
  VixDiskLibCreds creds;
  std::uint32_t port;         // 0: the library's default
  std::uint32_t nfcHostPort;  // 0: the library's default
  char* vimApiVer;
  char reserved[8];
};

// The product of the three is a sector count, for example 1024 * 255 * 63 = 16450560. It can fall
// short of the real size, so take the size from capacity.
struct VixDiskLibGeometry {
  std::uint32_t cylinders;
  std::uint32_t heads;
  std::uint32_t sectors;
};

// Allocated by the library together with its texts, and released through FreeInfo. Copy whatever
// is needed longer.
struct VixDiskLibInfo {
  VixDiskLibGeometry biosGeo;
  VixDiskLibGeometry physGeo;
  // 41943040 sectors are 20 GiB.
  VixDiskLibSectorType capacity;  // sectors of 512 bytes
  VixDiskLibAdapterType adapterType;
  int numLinks;
  char* parentFileNameHint;
  char* uuid;
};

// Points to a struct that is not defined here. Its tag differs from the record
// VixDiskLibConnectParams only by the final "s"; the two are unrelated types.
typedef struct VixDiskLibConnectParam* VixDiskLibConnection;
typedef struct VixDiskLibHandleStruct* VixDiskLibHandle;

// The arguments arrive as a va_list, so a handler formats them with the v-variants of printf and
// can walk the list once.
typedef void VixDiskLibGenericLogFunc(const char* fmt, va_list args);

// Entry-point shapes, by the names the binding resolves (without the "VixDiskLib_" prefix).
typedef VixError VixDiskLibInitExFn(std::uint32_t majorVersion, std::uint32_t minorVersion,
                                    VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                                    VixDiskLibGenericLogFunc* panic, const char* libDir,
                                    const char* configFile);
typedef VixError VixDiskLibInitFn(std::uint32_t majorVersion, std::uint32_t minorVersion,
                                  VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                                  VixDiskLibGenericLogFunc* panic, const char* libDir);
typedef void VixDiskLibExitFn(void);
typedef const char* VixDiskLibListTransportModesFn(void);
typedef VixError VixDiskLibCleanupFn(const VixDiskLibConnectParams* connectParams,
                                     std::uint32_t* numCleanedUp, std::uint32_t* numRemaining);
typedef VixError VixDiskLibConnectFn(const VixDiskLibConnectParams* connectParams,
                                     VixDiskLibConnection* connection);
typedef VixError VixDiskLibPrepareForAccessFn(const VixDiskLibConnectParams* connectParams,
                                              const char* identity);
typedef VixError VixDiskLibConnectExFn(const VixDiskLibConnectParams* connectParams, VixBool readOnly,
                                       const char* snapshotRef, const char* transportModes,
                                       VixDiskLibConnection* connection);
typedef VixError VixDiskLibDisconnectFn(VixDiskLibConnection connection);
typedef VixError VixDiskLibEndAccessFn(const VixDiskLibConnectParams* connectParams,
                                       const char* identity);
// The const applies to the pointer parameter itself, not to the connection behind it.
typedef VixError VixDiskLibOpenFn(const VixDiskLibConnection connection, const char* path,
                                  std::uint32_t flags, VixDiskLibHandle* diskHandle);
typedef VixError VixDiskLibGetInfoFn(VixDiskLibHandle diskHandle, VixDiskLibInfo** info);
typedef void VixDiskLibFreeInfoFn(VixDiskLibInfo* info);
typedef const char* VixDiskLibGetTransportModeFn(VixDiskLibHandle diskHandle);
typedef VixError VixDiskLibCloseFn(VixDiskLibHandle diskHandle);
typedef VixError VixDiskLibReadFn(VixDiskLibHandle diskHandle, VixDiskLibSectorType startSector,
                                  VixDiskLibSectorType numSectors, std::uint8_t* readBuffer);
typedef VixError VixDiskLibWriteFn(VixDiskLibHandle diskHandle, VixDiskLibSectorType startSector,
                                   VixDiskLibSectorType numSectors, const std::uint8_t* writeBuffer);
typedef VixError VixDiskLibReadMetadataFn(VixDiskLibHandle diskHandle, const char* key, char* buf,
                                          std::size_t bufLen, std::size_t* requiredLen);
typedef VixError VixDiskLibWriteMetadataFn(VixDiskLibHandle diskHandle, const char* key,
                                           const char* val);
// Fills keys with the names one after another, each ended by a NUL, and an empty name closes the
// list. A buffer that is too small gives VIX_E_BUFFER_TOOSMALL with the needed size in
// requiredLen.
typedef VixError VixDiskLibGetMetadataKeysFn(VixDiskLibHandle diskHandle, char* keys,
                                             std::size_t maxLen, std::size_t* requiredLen);
// The text belongs to the library and goes back through FreeErrorText, not free().
typedef char* VixDiskLibGetErrorTextFn(VixError err, const char* locale);
typedef void VixDiskLibFreeErrorTextFn(char* errMsg);

}  // extern "C"

// The program's names for the records.
using TVixDiskLibConnectParams = VixDiskLibConnectParams;
using TVixDiskLibCreds = VixDiskLibCreds;
using TVixDiskLibInfo = VixDiskLibInfo;
