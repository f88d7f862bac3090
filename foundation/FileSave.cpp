/*
 * Saves and loads whole files and turns exceptions into a false result with a text. Each operation
 * runs as a lambda inside one shared guard, which clears the error text, runs it and formats what
 * it throws. Saves write to a TSafeFileStream and commit as the last step.
 */
#include "foundation/FileSave.h"

#include "foundation/FileStream.h"
#include "foundation/SafeFileStream.h"
#include "foundation/StreamUtils.h"

namespace {
template <typename Fn>
bool Guarded(std::string& ErrorText, Fn&& fn) {
  ErrorText.clear();
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    // The lambda's streams are already destroyed here, since unwinding comes before the handler.
    ErrorText = FileExceptionText(e);
  }
  return false;
}
}  // namespace

std::string FileExceptionText(const std::exception& e) {
  // Null for exceptions not derived from EBaseException; their help context is then given as 0.
  const auto* own = dynamic_cast<const EBaseException*>(&e);
  return "EXCEPTION " + ExceptionClassName(e) + " (" + std::to_string(own ? own->HelpContext() : 0) + ") " +
         e.what();
}

bool SaveStreamToFile(const std::string& FileName, TStream& Source, std::string& ErrorText, mode_t NewFileMode) {
  return Guarded(ErrorText, [&] {
    TSafeFileStream f(FileName, NewFileMode);
    f.CopyFrom(Source, 0);
    // Reached only when the copy raised nothing; a failed write leaves the lambda before the
    // commit.
    f.Commit();
  });
}

bool LoadFileToStream(const std::string& FileName, TStream& Target, std::string& ErrorText) {
  return Guarded(ErrorText, [&] {
    Target.SetSize(0);
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = f.Size();
    Target.SetSize(size);
    Target.SetPosition(0);
    // An empty file must skip the copy: a count of 0 asks for the whole source, as
    // SaveStreamToFile uses it.
    if (size > 0) Target.CopyFrom(f, size);
  });
}

bool SaveAnsiStrToFile(const std::string& FileName, const std::string& Data, std::string& ErrorText,
                       mode_t NewFileMode) {
  return Guarded(ErrorText, [&] {
    TSafeFileStream f(FileName, NewFileMode);
    StreamWriteStrA(f, Data);
    f.Commit();
  });
}

bool SaveBytesToFile(const std::string& FileName, const std::vector<uint8_t>& Data, std::string& ErrorText,
                     mode_t NewFileMode) {
  return Guarded(ErrorText, [&] {
    TSafeFileStream f(FileName, NewFileMode);
    StreamWriteBuffer(f, Data.data(), static_cast<int64_t>(Data.size()));
    f.Commit();
  });
}
