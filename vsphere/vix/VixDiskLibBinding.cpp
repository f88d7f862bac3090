/*
 * Loads the disk library for the whole process, initialises it and hands sessions copies of its
 * entry points. All of this lives in one state object behind one lock. InitVixDiskLib loads on
 * demand, and UnloadVixDiskLib returns everything to the start so that a later call can load
 * again. Messages from the library pass through the three callbacks to a single log target, the
 * one given by the latest InitVixDiskLib call, until it is detached.
 */
#include "vsphere/vix/VixDiskLibBinding.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "foundation/TextUtils.h"
#include "platform/ProgramFile.h"

namespace {

constexpr const char* kLibraryFile = "libvixDiskLib.so";
constexpr auto kUnloadWait = std::chrono::milliseconds(5000);

struct TBindingState {
  // Recursive because InitVixDiskLib calls LoadVixDiskLib while holding it, and because the
  // library may call a log callback on the same thread during InitEx.
  std::recursive_mutex Lock;
  void* Library = nullptr;  // freed by UnloadVixDiskLib only
  bool LoadAttempted = false;
  bool Initialised = false;
  TAppLog* LogTarget = nullptr;
  TVixDiskLibEntryPoints Entry;
  TVixUnloadWait Wait;
};

TBindingState& State() {
  static TBindingState state;
  return state;
}

// F is deduced from the table's field, so each address is cast to the shape declared for that
// field. A name the library lacks gives null, which AllResolved detects.
template <typename F>
void Resolve(void* ALib, const char* AName, F*& AEntry) {
  AEntry = reinterpret_cast<F*>(::dlsym(ALib, AName));
}

// One missing entry point out of the 22 makes the library count as not loaded. A new one has to be
// added both here and in LoadVixDiskLib.
bool AllResolved(const TVixDiskLibEntryPoints& e) {
  const void* all[] = {
      reinterpret_cast<const void*>(e.InitEx), reinterpret_cast<const void*>(e.Init),
      reinterpret_cast<const void*>(e.Exit), reinterpret_cast<const void*>(e.ListTransportModes),
      reinterpret_cast<const void*>(e.Cleanup), reinterpret_cast<const void*>(e.Connect),
      reinterpret_cast<const void*>(e.PrepareForAccess), reinterpret_cast<const void*>(e.ConnectEx),
      reinterpret_cast<const void*>(e.Disconnect), reinterpret_cast<const void*>(e.EndAccess),
      reinterpret_cast<const void*>(e.Open), reinterpret_cast<const void*>(e.GetInfo),
      reinterpret_cast<const void*>(e.FreeInfo), reinterpret_cast<const void*>(e.GetTransportMode),
      reinterpret_cast<const void*>(e.Close), reinterpret_cast<const void*>(e.Read),
      reinterpret_cast<const void*>(e.Write), reinterpret_cast<const void*>(e.ReadMetadata),
      reinterpret_cast<const void*>(e.WriteMetadata), reinterpret_cast<const void*>(e.GetMetadataKeys),
      reinterpret_cast<const void*>(e.GetErrorText), reinterpret_cast<const void*>(e.FreeErrorText)};
  for (const void* p : all)
    if (!p) return false;
  return true;
}

void LogFromLibrary(TAppLogMsgType AKind, const char* AFormat, va_list AArgs) noexcept {
  try {
    // Held while the message is written, so once DetachVixLog has returned no callback is still
    // using the old target.
    std::lock_guard<std::recursive_mutex> g(State().Lock);
    char buf[4096];
    int n = AFormat ? std::vsnprintf(buf, sizeof buf, AFormat, AArgs) : 0;
    // vsnprintf tells what it would have written; only the buffer's part exists.
    if (n < 0) n = 0;
    // A message of 5000 characters is cut to 4095, as the last byte of the buffer holds the
    // terminating NUL.
    if (n > static_cast<int>(sizeof buf) - 1) n = static_cast<int>(sizeof buf) - 1;
    // Trims spaces and control characters at both ends, so the line break that usually ends a
    // message does not reach the log.
    size_t b = 0, e = static_cast<size_t>(n);
    while (b < e && static_cast<unsigned char>(buf[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(buf[e - 1]) <= 32) --e;
    if (State().LogTarget) State().LogTarget->LogMsg(AKind, "VixDiskLib", std::string(buf + b, e - b));
  } catch (...) {
    // The library's thread must never see an exception.
  }
}

extern "C" void VixLogCallback(const char* AFormat, va_list AArgs) {
  LogFromLibrary(almtTrace, AFormat, AArgs);
}
extern "C" void VixWarningCallback(const char* AFormat, va_list AArgs) {
  LogFromLibrary(almtWarning, AFormat, AArgs);
}
// A panic is logged as an error and control returns to the library; the program is not ended here.
extern "C" void VixPanicCallback(const char* AFormat, va_list AArgs) {
  LogFromLibrary(almtError, AFormat, AArgs);
}

}  // namespace

// "/opt/app/bin/tool" and "/opt/app/tool" both give "/opt/app": a last folder named "bin", in any
// ASCII case, is dropped.
std::string VixLibraryFolder(const std::string& AProgramFile) {
  std::filesystem::path folder = std::filesystem::path(AProgramFile).parent_path();
  if (SameTextAscii(folder.filename().string(), "bin")) folder = folder.parent_path();
  return folder.string();
}

// "/opt/app/tool" gives "/opt/app/tool.ini"; an extension already there is replaced.
std::string VixConfigFile(const std::string& AProgramFile) {
  return std::filesystem::path(AProgramFile).replace_extension(".ini").string();
}

// Tries once and remembers the attempt even when it failed, so later calls just check the table
// again. UnloadVixDiskLib allows a new attempt.
bool LoadVixDiskLib() {
  TBindingState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (!s.LoadAttempted) {
    s.LoadAttempted = true;
    std::string program = GetProgramFileName();
    if (!program.empty()) {
      // A full path beside the program keeps dlopen from searching the system's library folders
      // for this file.
      std::string file = (std::filesystem::path(program).parent_path() / kLibraryFile).string();
      // RTLD_NOW makes unresolved functions fail here and not in the middle of a disk operation;
      // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
      s.Library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (s.Library) {
      TVixDiskLibEntryPoints& e = s.Entry;
      Resolve(s.Library, "VixDiskLib_InitEx", e.InitEx);
      Resolve(s.Library, "VixDiskLib_Init", e.Init);
      Resolve(s.Library, "VixDiskLib_Exit", e.Exit);
      Resolve(s.Library, "VixDiskLib_ListTransportModes", e.ListTransportModes);
      Resolve(s.Library, "VixDiskLib_Cleanup", e.Cleanup);
      Resolve(s.Library, "VixDiskLib_Connect", e.Connect);
      Resolve(s.Library, "VixDiskLib_PrepareForAccess", e.PrepareForAccess);
      Resolve(s.Library, "VixDiskLib_ConnectEx", e.ConnectEx);
      Resolve(s.Library, "VixDiskLib_Disconnect", e.Disconnect);
      Resolve(s.Library, "VixDiskLib_EndAccess", e.EndAccess);
      Resolve(s.Library, "VixDiskLib_Open", e.Open);
      Resolve(s.Library, "VixDiskLib_GetInfo", e.GetInfo);
      Resolve(s.Library, "VixDiskLib_FreeInfo", e.FreeInfo);
      Resolve(s.Library, "VixDiskLib_GetTransportMode", e.GetTransportMode);
      Resolve(s.Library, "VixDiskLib_Close", e.Close);
      Resolve(s.Library, "VixDiskLib_Read", e.Read);
      Resolve(s.Library, "VixDiskLib_Write", e.Write);
      Resolve(s.Library, "VixDiskLib_ReadMetadata", e.ReadMetadata);
      Resolve(s.Library, "VixDiskLib_WriteMetadata", e.WriteMetadata);
      Resolve(s.Library, "VixDiskLib_GetMetadataKeys", e.GetMetadataKeys);
      Resolve(s.Library, "VixDiskLib_GetErrorText", e.GetErrorText);
      Resolve(s.Library, "VixDiskLib_FreeErrorText", e.FreeErrorText);
    }
  }
  // A library with gaps stays mapped, but is reported as not loaded.
  return AllResolved(s.Entry);
}

bool InitVixDiskLib(TAppLog* AAppLog) {
  TBindingState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // Set before InitEx so that messages from the initialisation itself are logged. It also applies
  // when the library is already initialised, so the last session to call receives the messages of
  // all.
  s.LogTarget = AAppLog;
  if (!s.Initialised && LoadVixDiskLib()) {
    std::string program = GetProgramFileName();
    std::string config = VixConfigFile(program);
    std::string folder = VixLibraryFolder(program);
    VixError err = s.Entry.InitEx(1, 0, &VixLogCallback, &VixWarningCallback, &VixPanicCallback,
                                  folder.c_str(), config.c_str());
    // A failed InitEx is not remembered, so the next call tries it again, unlike a failed load.
    if (err == VIX_OK) s.Initialised = true;
  }
  return s.Initialised;
}

void DetachVixLog() {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().LogTarget = nullptr;
}

// Sessions must have disconnected before this, because the entry points they copied lead into
// memory that dlclose may unmap.
void UnloadVixDiskLib() {
  TBindingState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (s.Initialised) {
    // An exception from the shutdown must not keep the library from being released below.
    try {
      s.Entry.Exit();
    } catch (...) {
    }
    // The library's own threads finish after its shutdown; give them time before unmapping.
    if (s.Wait) s.Wait(kUnloadWait);
    else std::this_thread::sleep_for(kUnloadWait);
  }
  if (s.Library) ::dlclose(s.Library);
  s.Library = nullptr;
  s.LoadAttempted = false;
  s.Initialised = false;
  s.LogTarget = nullptr;
  // Without this the table would keep addresses of the unloaded library and AllResolved would
  // still accept it.
  s.Entry = {};
}

// Builds the library's text followed by the low 16 bits of the code: 0x10018 without a text gives
// "Unknown (24)".
std::string VixErrorText(VixError Err) {
  std::string text;
  bool haveText = false;
  {
    std::lock_guard<std::recursive_mutex> g(State().Lock);
    const TVixDiskLibEntryPoints& e = State().Entry;
    if (e.GetErrorText && e.FreeErrorText) {
      char* p = e.GetErrorText(Err, nullptr);
      if (p) {
        haveText = true;
        // Copying may throw when memory runs out; the library's text is given back in that case
        // too.
        try {
          text = p;
        } catch (...) {
          e.FreeErrorText(p);
          throw;
        }
        e.FreeErrorText(p);
      }
    }
  }
  if (!haveText) text = "Unknown";
  return text + " (" + std::to_string(Err & 0xFFFF) + ")";
}

// Returns a copy made under the lock. Its pointers are all null before a load, and must not be
// used after an unload.
TVixDiskLibEntryPoints VixDiskLibEntryPoints() {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  return State().Entry;
}

// Replaces the pause used on unloading; an empty function brings back the plain sleep.
void SetVixUnloadWait(TVixUnloadWait AWait) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().Wait = std::move(AWait);
}
