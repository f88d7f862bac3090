#pragma once
// Reads of the disk library stand-in held at a point of a disk (holdread in vddk/StandInFiles.h),
// so a test sees a job stand in the middle of a disk, acts there, and then lets it read on. Each
// held read connects to this object's socket and goes on when released, or when this object
// goes. One thread; every wait has a deadline.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"

class THeldReads {
 public:
  // Listens on a socket in a temporary folder; throws std::system_error on failure.
  THeldReads();
  ~THeldReads();
  THeldReads(const THeldReads&) = delete;
  THeldReads& operator=(const THeldReads&) = delete;

  // The map lines that hold every read reaching ASector or beyond.
  std::string MapLines(std::uint64_t ASector) const;
  // Waits up to ATimeout for the next held read; its first sector, or none when none came. A
  // read still held from before is released first.
  std::optional<std::uint64_t> WaitHeld(std::chrono::milliseconds ATimeout);
  // Lets the held read go on.
  void Release();

 private:
  TTempFolder FFolder{"bgheld"};
  std::string FSocket;
  int FListen = -1;
  int FHeld = -1;
};
