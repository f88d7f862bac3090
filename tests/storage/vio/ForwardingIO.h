/*
 * Each override calls the method of the same name on Inner with the arguments it was given and
 * returns the result unchanged. A subclass therefore changes one operation by overriding it and
 * calls Inner for the real work. The wrapping goes one way: when Inner carries out an operation by
 * calling its own methods, those calls do not come back through a subclass's overrides.
 */
#pragma once
// A storage that passes every operation to another one; tests override single operations to
// put a fault where no real peer can (a full disk, a file that shrinks).
#include "storage/vio/VirtualIO.h"

class TForwardingIO : public TVirtualIO {
 public:
  // Keeps a reference and takes no ownership, so AInner has to outlive this object.
  explicit TForwardingIO(TVirtualIO& AInner) : Inner(AInner) {}
  bool Reconnect(std::string& E) override { return Inner.Reconnect(E); }
  bool RenameDir(const std::string& S, const std::string& D) override { return Inner.RenameDir(S, D); }
  using TVirtualIO::DeleteDir;
  // An override hides the base's other functions of the same name, so the using line above keeps
  // any further DeleteDir overloads callable through this class.
  bool DeleteDir(const std::string& D, const std::string& M, std::string& E) override { return Inner.DeleteDir(D, M, E); }
  bool ClearDir(const std::string& D) override { return Inner.ClearDir(D); }
  bool IsDirEmpty(const std::string& D) override { return Inner.IsDirEmpty(D); }
  bool RenameFile(const std::string& S, const std::string& D) override { return Inner.RenameFile(S, D); }
  bool DeleteFile(const std::string& F) override { return Inner.DeleteFile(F); }
  bool ReadStreamFromFile(const std::string& F, TStream* S, std::string& E) override {
    return Inner.ReadStreamFromFile(F, S, E);
  }
  std::int64_t GetFileSizeInt64(const std::string& F) override { return Inner.GetFileSizeInt64(F); }
  bool GetFreeSpaceInt64(const std::string& F, std::int64_t& S, std::string& E) override {
    return Inner.GetFreeSpaceInt64(F, S, E);
  }
  // The path helpers are forwarded too, so paths built through the wrapper follow the inner
  // storage's delimiter and rules.
  std::string IncludeTrailingPathDelim(const std::string& P) const override { return Inner.IncludeTrailingPathDelim(P); }
  std::string ExcludeTrailingPathDelim(const std::string& P) const override { return Inner.ExcludeTrailingPathDelim(P); }
  std::string AdjustPathDelim(const std::string& P) const override { return Inner.AdjustPathDelim(P); }
  char PathDelim() const override { return Inner.PathDelim(); }
  std::string ExtractFileName(const std::string& P) const override { return Inner.ExtractFileName(P); }
  std::string ExtractFilePath(const std::string& P) const override { return Inner.ExtractFilePath(P); }
  bool GetAbsolutePath(const std::string& R, std::string& A) override { return Inner.GetAbsolutePath(R, A); }
  bool GetFileNames(const std::string& F, const std::string& M, std::vector<std::string>& N) override {
    return Inner.GetFileNames(F, M, N);
  }
  bool GetDirNames(const std::string& F, const std::string& M, std::vector<std::string>& N) override {
    return Inner.GetDirNames(F, M, N);
  }
  std::int64_t GetFilesSize(const std::string& F, const std::string& M) override { return Inner.GetFilesSize(F, M); }
  std::string LastListBoundText() const override { return Inner.LastListBoundText(); }
  bool DirectoryExists(const std::string& P) override { return Inner.DirectoryExists(P); }
  bool ForceDirectories(const std::string& P, std::string& E) override { return Inner.ForceDirectories(P, E); }
  TVirtualIOFileHandlePtr OpenFileForRead(const std::string& F, std::string& E) override {
    return Inner.OpenFileForRead(F, E);
  }
  // The handle comes back as Inner made it, so reads and writes on it bypass this class. A
  // subclass that has to see them must return a handle of its own around this one.
  TVirtualIOFileHandlePtr CreateFile(const std::string& F, std::int64_t S, std::string& E) override {
    return Inner.CreateFile(F, S, E);
  }
  bool GetFileModTime(const std::string& F, std::int64_t& T) override { return Inner.GetFileModTime(F, T); }
  bool SetFileModTime(const std::string& F, std::int64_t T) override { return Inner.SetFileModTime(F, T); }
  bool IsRegularFile(const std::string& F) override { return Inner.IsRegularFile(F); }
  bool IsLink(const std::string& F) override { return Inner.IsLink(F); }

 protected:
  // Subclasses reach the real operation through this reference; calling their own override instead
  // would recurse.
  TVirtualIO& Inner;
};
