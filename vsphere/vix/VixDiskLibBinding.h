#pragma once
// The binding to the virtual disk library, loaded at run time from the program's own folder
// (never from the search path) and bound once per process: a failed load or a missing entry
// point is not retried until the program ends. All module state is guarded by one re-entrant
// lock; the library's log callbacks take it too, and the library calls them from inside
// InitEx and Exit, on the thread that already holds it.
//
// Shutdown is explicit: the program calls UnloadVixDiskLib before it returns from main. No
// static destructor touches the library.
#include <chrono>
#include <functional>
#include <string>

#include "foundation/AppLog.h"
#include "vsphere/vix/VixDiskLibApi.h"

// The 22 resolved entry points; all set after a successful LoadVixDiskLib, until unloading.
struct TVixDiskLibEntryPoints {
  VixDiskLibInitExFn* InitEx = nullptr;
  VixDiskLibInitFn* Init = nullptr;
  VixDiskLibExitFn* Exit = nullptr;
  VixDiskLibListTransportModesFn* ListTransportModes = nullptr;
  VixDiskLibCleanupFn* Cleanup = nullptr;
  VixDiskLibConnectFn* Connect = nullptr;
  VixDiskLibPrepareForAccessFn* PrepareForAccess = nullptr;
  VixDiskLibConnectExFn* ConnectEx = nullptr;
  VixDiskLibDisconnectFn* Disconnect = nullptr;
  VixDiskLibEndAccessFn* EndAccess = nullptr;
  VixDiskLibOpenFn* Open = nullptr;
  VixDiskLibGetInfoFn* GetInfo = nullptr;
  VixDiskLibFreeInfoFn* FreeInfo = nullptr;
  VixDiskLibGetTransportModeFn* GetTransportMode = nullptr;
  VixDiskLibCloseFn* Close = nullptr;
  VixDiskLibReadFn* Read = nullptr;
  VixDiskLibWriteFn* Write = nullptr;
  VixDiskLibReadMetadataFn* ReadMetadata = nullptr;
  VixDiskLibWriteMetadataFn* WriteMetadata = nullptr;
  VixDiskLibGetMetadataKeysFn* GetMetadataKeys = nullptr;
  VixDiskLibGetErrorTextFn* GetErrorText = nullptr;
  VixDiskLibFreeErrorTextFn* FreeErrorText = nullptr;
};

// Loads "<program folder>/libvixDiskLib.so" and resolves the entry points on the first call;
// true when all 22 are known.
bool LoadVixDiskLib();
// Sets the log target (the last caller's log receives the library's messages) and initialises
// the library once; true when it is initialised.
bool InitVixDiskLib(TAppLog* AAppLog);
// Library messages are dropped from now on.
void DetachVixLog();
// Shuts the library down when it was initialised, waits 5000 ms after that shutdown, frees the
// library and clears the module state.
void UnloadVixDiskLib();
// The library's text of the code ("Unknown" without one), " (", the low 16 bits, ")".
std::string VixErrorText(VixError Err);

// The entry points as resolved now (all empty before a successful load).
TVixDiskLibEntryPoints VixDiskLibEntryPoints();

// The folder and configuration file InitEx receives for a program file: the program's folder,
// or its parent when the folder is named "bin" in any case; the program path with ".ini" as
// its extension.
std::string VixLibraryFolder(const std::string& AProgramFile);
std::string VixConfigFile(const std::string& AProgramFile);

// The pause after the library's shutdown; tests replace it. An empty function restores the
// real sleep.
using TVixUnloadWait = std::function<void(std::chrono::milliseconds)>;
void SetVixUnloadWait(TVixUnloadWait AWait);
