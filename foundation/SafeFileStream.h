#pragma once
// Replaces a file atomically: data goes to a temporary file in the target's folder, and only
// Commit puts it in the target's place, so a full disk or a crash leaves the old file whole.
#include <sys/types.h>

#include <string>

#include "foundation/FileStream.h"

class TSafeFileStream : public TFileStream {
 public:
  // Temporaries of the same target that have not been written for this long are left by a
  // killed save: a save under way writes far more often.
  static constexpr time_t kStaleTempSeconds = 15 * 60;

  // Creates the temporary file "." + target name + ".tmp" + random letters, a name that no
  // listing mask of the program but "*" matches, and removes the target's stale temporaries. It
  // gets the mode (and, where the process may set it, the owner) of the existing target, or
  // NewFileMode (before the umask) for a new one: 0600 for files holding passwords. A target
  // that is a link is replaced behind the link. Raises EFCreateError naming FileName.
  explicit TSafeFileStream(const std::string& FileName, mode_t NewFileMode = 0666);
  // Removes the temporary file unless committed.
  ~TSafeFileStream() override;

  // fsync, close, rename(2) over the target, fsync of the folder. Raises EWriteError naming the
  // target; the temporary file is then removed and the old target stays untouched.
  void Commit();
  // Errors name the target, not the temporary file.
  const std::string& TargetName() const { return FTargetName; }

 private:
  struct TTempFile {
    std::string Target, Temp;
    int Handle;
  };
  static TTempFile CreateTemp(const std::string& FileName, mode_t NewFileMode);
  explicit TSafeFileStream(TTempFile Temp);
  void Discard() noexcept;

  std::string FTargetName;  // the file replaced; links already resolved
  std::string FTempName;
  bool FCommitted = false;
};
