// Every storage operation against the local and the SFTP storage, from one table of cases with
// the expected answer of each storage (they differ on purpose where noted).
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstddef>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/SshServer.h"
#include "TestFiles.h"
#include "tests/support/TempFolder.h"
#include "foundation/MemoryStream.h"
#include "storage/vio/FileMask.h"
#include "storage/vio/StorageIO.h"
#include "storage/vio/VirtualIOLocal.h"
#include "storage/vio/VirtualIOSFTP.h"

namespace fs = std::filesystem;

namespace {

// Answers become text so that one case can join several of them into a single string to compare.
std::string B(bool b) { return b ? "true" : "false"; }

// The list is sorted because storages may list in different orders. The sort goes by bytes, so
// capitals come first: "B.VMDK" stands before "a.vmdk". The parameter is a copy, and the caller's
// list keeps its order.
std::string Names(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  std::string s = "[";
  for (const auto& n : v) s += (s.size() > 1 ? "," : "") + n;
  return s + "]";
}

// The status is that of the entry itself, so a link counts as present even when its target is
// gone.
std::string Exists(const std::string& p) { return fs::exists(fs::symlink_status(p)) ? "1" : "0"; }

// One row of the table. Setup prepares the case's folder directly on disk, Op works through the
// storage and returns its answers as text, and Local and SFTP hold the text expected from each
// storage.
struct TCase {
  const char* Name;
  std::function<void(const std::string& dir)> Setup;
  std::function<std::string(TVirtualIO& io, const std::string& dir)> Op;
  std::string Local, SFTP;
};

// Parent folders are made on the way, so "x.vmdk/inner" also yields a folder named x.vmdk, and an
// empty text yields an empty file.
void Files(const std::string& dir, std::initializer_list<std::pair<const char*, const char*>> files) {
  for (const auto& [name, text] : files) {
    fs::create_directories(fs::path(dir + "/" + name).parent_path());
    WriteWholeFile(dir + "/" + name, std::string(text));
  }
}

auto NoSetup = [](const std::string&) {};

// The table is built once, on first use, and shared by both storages. A case's position gives its
// folder number, so inserting a row renumbers the folders after it.
const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      // Listings
      {"names of an empty folder (local: none added is false)", NoSetup,
       [](TVirtualIO& io, const std::string& d) {
         // The name already in the list shows that a listing adds to the list and does not clear
         // it, even when the call answers false.
         std::vector<std::string> v{"keep"};
         std::ostringstream o;
         // The operands of << are evaluated from left to right (C++17), so the call fills v before
         // Names reads it. Many cases below rely on this order to act first and then look at the
         // result.
         o << B(io.GetFileNames(d, "", v)) << Names(v);
         return o.str();
       },
       "false[keep]", "true[keep]"},
      {"names of a missing folder", NoSetup,
       [](TVirtualIO& io, const std::string& d) {
         std::vector<std::string> v{"keep"};
         std::ostringstream o;
         o << B(io.GetFileNames(d + "/missing", "*", v)) << Names(v);
         return o.str();
       },
       "false[keep]", "false[keep]"},
      {"names by mask, files only, case folded, list appended",
       [](const std::string& d) {
         // The folder x.vmdk fits the mask as well, so its absence from the answer shows that
         // folders are left out. B.VMDK shows that case is ignored.
         Files(d, {{"a.vmdk", "1"}, {"B.VMDK", "22"}, {"c.txt", "333"}, {"x.vmdk/inner", "4"}});
       },
       [](TVirtualIO& io, const std::string& d) {
         std::vector<std::string> v{"keep"};
         std::ostringstream o;
         o << B(io.GetFileNames(d, "*.vmdk", v)) << Names(v);
         return o.str();
       },
       "true[B.VMDK,a.vmdk,keep]", "true[B.VMDK,a.vmdk,keep]"},
      // "\\" is an ordinary name character on both storages, so such files can be emptied too.
      {"names holding a backslash are listed on both storages",
       [](const std::string& d) { Files(d, {{"a\\b", "1"}, {"c", "22"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::vector<std::string> v;
         std::ostringstream o;
         // The size at the end is 1 + 2 = 3 bytes, so the file with the backslash is counted and
         // not just listed.
         o << B(io.GetFileNames(d, "", v)) << Names(v) << io.GetFilesSize(d, "*");
         return o.str();
       },
       "true[a\\b,c]3", "true[a\\b,c]3"},
      {"folder names, files left out",
       [](const std::string& d) { Files(d, {{"d1/x", "1"}, {"d2/y", "2"}, {"f", "3"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::vector<std::string> v;
         std::ostringstream o;
         o << B(io.GetDirNames(d, "*", v)) << Names(v);
         return o.str();
       },
       "true[d1,d2]", "true[d1,d2]"},
      {"a link to a folder lists as a folder only locally",
       [](const std::string& d) {
         fs::create_directory(d + "/real");
         fs::create_directory_symlink(d + "/real", d + "/link");
       },
       [](TVirtualIO& io, const std::string& d) {
         std::vector<std::string> v;
         io.GetDirNames(d, "", v);
         return Names(v);
       },
       "[link,real]", "[real]"},
      {"files size: sum of matching files, folders ignored",
       [](const std::string& d) { Files(d, {{"a.bin", "123"}, {"b.bin", "12345"}, {"sub/c.bin", "1"}}); },
       [](TVirtualIO& io, const std::string& d) {
         // "*" gives 3 + 5 = 8; the byte in sub/c.bin is not added because subfolders are not
         // entered. "a*" leaves the 3 bytes of a.bin.
         std::ostringstream o;
         o << std::to_string(io.GetFilesSize(d, "*")) << "," << std::to_string(io.GetFilesSize(d, "a*"));
         return o.str();
       },
       "8,3", "8,3"},
      {"files size of a missing folder, of folders only, without a match",
       [](const std::string& d) { fs::create_directories(d + "/only/sub"); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // Three situations in turn: no folder, a folder holding just a subfolder, and a mask
         // nothing fits. The storages part on the last one: locally it is -1 like a missing
         // folder, over SFTP it is 0.
         o << std::to_string(io.GetFilesSize(d + "/missing", "*")) << "," << std::to_string(io.GetFilesSize(d + "/only", "*")) << "," << std::to_string(io.GetFilesSize(d + "/only", "*.zzz"));
         return o.str();
       },
       "-1,0,-1", "-1,0,0"},
      // Emptiness, clearing, deleting
      {"empty test: missing, empty, non-empty",
       [](const std::string& d) { Files(d, {{"full/x", "1"}}), fs::create_directory(d + "/empty"); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // A missing folder counts as empty locally but not over SFTP, so a caller can't take
         // "empty" to mean that the folder exists.
         o << B(io.IsDirEmpty(d + "/missing")) << B(io.IsDirEmpty(d + "/empty")) << B(io.IsDirEmpty(d + "/full"));
         return o.str();
       },
       "truetruefalse", "falsetruefalse"},
      {"clear a missing folder", NoSetup,
       [](TVirtualIO& io, const std::string& d) { return B(io.ClearDir(d + "/missing")); }, "true", "false"},
      {"clear keeps the folder and removes the tree",
       [](const std::string& d) { Files(d, {{"t/a", "1"}, {"t/s/b", "2"}, {"t/s/s2/c", "3"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // The folder itself must survive: is_empty would throw on a missing path.
         o << B(io.ClearDir(d + "/t")) << Exists(d + "/t") << B(fs::is_empty(d + "/t"));
         return o.str();
       },
       "true1true", "true1true"},
      // Locally a link to a folder inside the tree is left alone, so the tree stays (and says so).
      {"delete a tree; its links are never followed",
       [](const std::string& d) {
         Files(d, {{"t/a", "1"}, {"t/s/b", "2"}, {"outside/keep", "3"}});
         // One link leads to a folder and one to a file, both pointing outside the tree. Following
         // either could remove outside/keep, which must be there afterwards on both storages.
         fs::create_directory_symlink(d + "/outside", d + "/t/s/dirlink");
         fs::create_symlink(d + "/outside/keep", d + "/t/filelink");
       },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // Locally the answer is false and the tree is still there; over SFTP the links go with
         // the tree. The last digit is 1 for both, as the links' target stays.
         o << B(io.DeleteDir(d + "/t/")) << Exists(d + "/t") << Exists(d + "/outside/keep");
         return o.str();
       },
       "false11", "true01"},
      // A tree 64 levels below the folder goes; one a level deeper fails with the reason, and
      // what lies past the bound stays.
      {"delete a tree as deep as the bound, and one a level deeper",
       [](const std::string& d) {
         std::string deep64 = d + "/t64", deep65 = d + "/t65";
         // Both paths grow together until level 64; the last round adds a level to deep65 alone,
         // which leaves them 64 and 65 folders below their tops.
         for (int level = 1; level <= 65; ++level) {
           if (level <= 64) deep64 += "/l";
           deep65 += "/l";
         }
         WriteWholeFile(deep64 + "/f", std::string("1"));
         WriteWholeFile(deep65 + "/f", std::string("1"));
       },
       [](TVirtualIO& io, const std::string& d) {
         // why64 starts with a text so that the empty brackets in the answer prove that a
         // successful delete clears the reason.
         std::string why64 = "x", why65;
         std::ostringstream o;
         o << B(io.DeleteDir(d + "/t64", "", why64)) << "[" << why64 << "]" << Exists(d + "/t64");
         o << B(io.DeleteDir(d + "/t65/", "", why65));
         // The case's folder differs from run to run, so its path is replaced by DIR to compare
         // with a fixed text. The reason names the folder without the trailing slash it was given.
         if (const auto at = why65.find(d); at != std::string::npos) why65.replace(at, d.size(), "DIR");
         // The file below the 65th level is looked up by its full path; the closing 1 in the
         // answer means that it is still there.
         std::string deepest = d + "/t65";
         for (int level = 1; level <= 65; ++level) deepest += "/l";
         o << "[" << why65 << "]" << Exists(deepest + "/f");
         return o.str();
       },
       "true[]0false[Deleting folder \"DIR/t65\" stopped : folders nest more than 64 levels deep]1",
       "true[]0false[Deleting folder \"DIR/t65\" stopped : folders nest more than 64 levels deep]1"},
      {"delete a folder that is a link removes the link alone",
       [](const std::string& d) {
         Files(d, {{"outside/keep", "3"}});
         fs::create_directory_symlink(d + "/outside", d + "/link");
       },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // The link is gone (0) while the file behind it remains (1).
         o << B(io.DeleteDir(d + "/link")) << Exists(d + "/link") << Exists(d + "/outside/keep");
         return o.str();
       },
       "true01", "true01"},
      {"delete a folder that is a link, its info files first: the link alone goes",
       [](const std::string& d) {
         Files(d, {{"outside/Brontavex_VMW202101011000F%1.bin", "1"}, {"outside/disk.vmdk", "2"}});
         fs::create_directory_symlink(d + "/outside", d + "/link");
       },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // The second argument is a mask for files to delete ahead of the rest. One file behind
         // the link fits it, so a delete that applied the mask through the link would remove that
         // file and turn the first of the two closing digits to 0.
         o << B(io.DeleteDir(d + "/link", "Brontavex*.bin")) << Exists(d + "/link")
           << Exists(d + "/outside/Brontavex_VMW202101011000F%1.bin") << Exists(d + "/outside/disk.vmdk");
         return o.str();
       },
       "true011", "true011"},
      {"delete the root or nothing is refused", NoSetup,
       [](TVirtualIO& io, const std::string&) {
         std::ostringstream o;
         // Four spellings of the root or of no path at all. The case's own folder plays no part,
         // so the refusal has to come from the path text and before anything is removed.
         o << B(io.DeleteDir("/")) << B(io.DeleteDir("")) << B(io.DeleteDir("//")) << B(io.DeleteDir("/."));
         return o.str();
       },
       "falsefalsefalsefalse", "falsefalsefalsefalse"},
      {"delete a missing folder", NoSetup,
       [](TVirtualIO& io, const std::string& d) { return B(io.DeleteDir(d + "/missing")); }, "true", "false"},
      {"delete file: existing, missing, a folder, empty name",
       [](const std::string& d) { Files(d, {{"f", "1"}, {"dir/x", "2"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // Locally a missing file and even a folder answer true, yet the folder stays (the 1 after
         // it). A true answer there means that no such file is left, not that something was
         // deleted. Over SFTP both answer false, and an empty name is refused by both.
         o << B(io.DeleteFile(d + "/f")) << Exists(d + "/f") << B(io.DeleteFile(d + "/missing")) << B(io.DeleteFile(d + "/dir")) << Exists(d + "/dir") << B(io.DeleteFile(""));
         return o.str();
       },
       "true0truetrue1false", "true0falsefalse1false"},
      // Renames never replace
      {"rename file: new name, onto an existing file, onto itself",
       [](const std::string& d) { Files(d, {{"a", "A"}, {"b", "B"}, {"c", "C"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // In order: a becomes n and holds A; b onto c is refused, with B and C both unchanged; c
         // onto itself is refused too and keeps its content.
         o << B(io.RenameFile(d + "/a", d + "/n")) << ReadWholeFile(d + "/n") << B(io.RenameFile(d + "/b", d + "/c")) << ReadWholeFile(d + "/b") << ReadWholeFile(d + "/c") << B(io.RenameFile(d + "/c", d + "/c")) << ReadWholeFile(d + "/c");
         return o.str();
       },
       "trueAfalseBCfalseC", "trueAfalseBCfalseC"},
      {"rename folder: new name, onto an existing folder",
       [](const std::string& d) { Files(d, {{"x/a", "A"}, {"y/b", "B"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // The refused second rename must leave both folders as they were, so a file in each is
         // looked up: z/a and y/b both give 1.
         o << B(io.RenameDir(d + "/x", d + "/z")) << ReadWholeFile(d + "/z/a") << B(io.RenameDir(d + "/z", d + "/y")) << Exists(d + "/z/a") << Exists(d + "/y/b");
         return o.str();
       },
       "trueAfalse11", "trueAfalse11"},
      // Existence, creation, sizes
      {"folder exists: folder, file, missing, empty path",
       [](const std::string& d) { Files(d, {{"f", "1"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // Over SFTP a plain file and the empty path answer true as well, so there the answer
         // tells that something is at the path, not that it is a folder.
         o << B(io.DirectoryExists(d)) << B(io.DirectoryExists(d + "/f")) << B(io.DirectoryExists(d + "/missing")) << B(io.DirectoryExists(""));
         return o.str();
       },
       "truefalsefalsefalse", "truetruefalsetrue"},
      {"force folders creates every level", NoSetup,
       [](TVirtualIO& io, const std::string& d) {
         // The starting text shows who touches the reason on success: the local storage clears it,
         // the SFTP one leaves "x" in place. The second call finds all levels present and still
         // answers true.
         std::string err = "x";
         std::ostringstream o;
         o << B(io.ForceDirectories(d + "/a/b/c/", err)) << "[" << err << "]" << Exists(d + "/a/b/c") << B(io.ForceDirectories(d + "/a/b/c", err));
         return o.str();
       },
       "true[]1true", "true[x]1true"},
      {"force folders below a file fails with the reason", [](const std::string& d) { Files(d, {{"f", "1"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::string err;
         const bool made = io.ForceDirectories(d + "/f/sub", err);
         // The wording differs between systems and storages, so the case checks just that a reason
         // was given.
         return B(made) + (err.empty() ? "[no reason]" : "[reason]");
       },
       "false[reason]", "false[reason]"},
      {"file size: file, missing, folder",
       [](const std::string& d) { Files(d, {{"f", "12345"}, {"dir/x", "1"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::ostringstream o;
         // A folder has size 0 locally but -1, the same as a missing file, over SFTP.
         o << std::to_string(io.GetFileSizeInt64(d + "/f")) << "," << std::to_string(io.GetFileSizeInt64(d + "/no")) << "," << std::to_string(io.GetFileSizeInt64(d + "/dir"));
         return o.str();
       },
       "5,-1,0", "5,-1,-1"},
      // Both storages see this machine's disk: the unused bytes available to the user, not the
      // free bytes (root's reserve included) nor the total. Other writers move it a little.
      {"free space is what the user may write", NoSetup,
       [](TVirtualIO& io, const std::string& d) {
         // Starting at -1 makes a call that answers true without setting the value fail the check
         // for more than 0.
         std::int64_t free = -1;
         std::string err;
         const bool ok = io.GetFreeSpaceInt64(d, free, err);
         struct statvfs vfs {};
         statvfs(d.c_str(), &vfs);
         // f_bavail counts blocks in units of f_frsize, so the product is in bytes. The comparison
         // allows 256 MiB either way, since the two readings are taken at different moments.
         const auto avail = static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize);
         std::ostringstream o;
         o << B(ok) << B(free > 0 && std::llabs(free - avail) < 256 * 1048576) << err;
         return o.str();
       },
       "truetrue", "truetrue"},
      {"absolute path of an existing path with \"..\"",
       [](const std::string& d) { fs::create_directories(d + "/sub"); },
       [](TVirtualIO& io, const std::string& d) {
         std::string abs;
         // The expected path is the case's folder plus "/sub", so this holds while the base
         // folder's own path is absolute and free of links and "..".
         const bool ok = io.GetAbsolutePath(d + "/sub/../sub", abs);
         std::ostringstream o;
         o << B(ok) << B(abs == d + "/sub");
         return o.str();
       },
       "truetrue", "truetrue"},
      {"path text", NoSetup,
       [](TVirtualIO& io, const std::string&) {
         std::ostringstream o;
         // Two parts differ between the storages: an empty path becomes "/" locally but stays
         // empty over SFTP, and the backslash is kept locally but turned into "/" over SFTP.
         o << io.IncludeTrailingPathDelim("") << "|" << io.IncludeTrailingPathDelim("/a/") << "|"
           << io.ExcludeTrailingPathDelim("/a/") << "|" << io.AdjustPathDelim("a\\b/c") << "|"
           << io.ExtractFilePath("/a/b.txt") << "|" << io.ExtractFileName("/a/b.txt") << "|" << io.PathDelim();
         return o.str();
       },
       "/|/a/|/a|a\\b/c|/a/|b.txt|/", "|/a/|/a|a/b/c|/a/|b.txt|/"},
      {"modification time kept (whole seconds over SFTP)", [](const std::string& d) { Files(d, {{"f", "1"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::int64_t t = 0;
         std::ostringstream o;
         // The time is in nanoseconds since 1970. The local storage returns all digits; over SFTP
         // the 123456789 ns after the second 1600000000 are dropped. A missing file answers false.
         o << B(io.SetFileModTime(d + "/f", 1600000000123456789)) << B(io.GetFileModTime(d + "/f", t)) << t
           << B(io.GetFileModTime(d + "/missing", t));
         return o.str();
       },
       "truetrue1600000000123456789false", "truetrue1600000000000000000false"},
      // Streams
      {"read a file into a stream", [](const std::string& d) { Files(d, {{"f", "content of f"}}); },
       [](TVirtualIO& io, const std::string& d) {
         TMemoryStream s;
         // The bytes already in the stream must vanish: a read that appended would give
         // "oldcontent of f".
         s.Write("old", 3);
         std::string err;
         const bool ok = io.ReadStreamFromFile(d + "/f", &s, err);
         std::ostringstream o;
         o << B(ok) << std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
         return o.str();
       },
       "truecontent of f", "truecontent of f"},
      {"read an empty file into a stream", [](const std::string& d) { Files(d, {{"f", ""}}); },
       [](TVirtualIO& io, const std::string& d) {
         TMemoryStream s;
         // An empty file is a success locally, and the error text is cleared. Over SFTP the answer
         // is false with the text untouched, so a caller there sees a failure without a reason.
         std::string err = "before";
         const bool ok = io.ReadStreamFromFile(d + "/f", &s, err);
         std::ostringstream o;
         o << B(ok) << std::to_string(s.Size()) << err;
         return o.str();
       },
       "true0", "false0before"},
      {"read a missing file into a stream", NoSetup,
       [](TVirtualIO& io, const std::string& d) {
         TMemoryStream s;
         std::string err;
         const bool ok = io.ReadStreamFromFile(d + "/missing", &s, err);
         std::ostringstream o;
         // The reason must name the file; "missing" is part of the path asked for.
         o << B(ok) << B(err.find("missing") != std::string::npos);
         return o.str();
       },
       "falsetrue", "falsetrue"},
      // Handles
      {"create with an announced size, write at its end, read back",
       NoSetup,
       [](TVirtualIO& io, const std::string& d) {
         std::string err;
         auto h = io.CreateFile(d + "/n", 100, err);
         if (!h) return "no handle: " + err;
         std::ostringstream r;
         // Locally the file has its announced 100 bytes at once; over SFTP it is still empty.
         // Creating it leaves the position at 0 in both.
         r << fs::file_size(d + "/n") << "," << h->GetPosition();
         const std::uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
         // Ten bytes written at offset 90 move the position to 100. The announced size is thereby
         // reached over SFTP too, although the 90 bytes before were not written.
         r << "," << h->WriteBytes(90, ten, 10, err) << "," << h->GetPosition();
         h->Close(err);
         auto rd = io.OpenFileForRead(d + "/n", err);
         std::uint8_t buf[64] = {};
         // From offset 95 only 5 of the 64 bytes asked for are left, and the first of them is
         // ten[5], which is 6. A read at offset 100, the end, gives 0 and not an error.
         r << "," << rd->ReadBytes(95, buf, 64, err) << ":" << int(buf[0]) << "," << rd->ReadBytes(100, buf, 64, err)
           << "," << fs::file_size(d + "/n");
         return r.str();
       },
       "100,0,10,100,5:6,0,100", "0,0,10,100,5:6,0,100"},
      {"create replaces an existing file", [](const std::string& d) { Files(d, {{"f", "old content"}}); },
       [](TVirtualIO& io, const std::string& d) {
         std::string err;
         // No size is announced here (-1). The new text is shorter than the old, so a file that
         // was opened without being emptied would read "new content".
         auto h = io.CreateFile(d + "/f", -1, err);
         const std::uint8_t b[3] = {'n', 'e', 'w'};
         h->WriteBytes(0, b, 3, err);
         h->Close(err);
         return ReadWholeFile(d + "/f");
       },
       "new", "new"},
      {"closed handle and missing file", NoSetup,
       [](TVirtualIO& io, const std::string& d) {
         std::string err;
         auto h = io.CreateFile(d + "/n", -1, err);
         std::ostringstream o;
         // The folder's path is cut off so that "/n" remains. Closing twice answers true both
         // times; after that the handle is no longer valid and its position is -1.
         o << B(h->Valid) << h->GetFileName().substr(d.size()) << B(h->Close(err)) << B(h->Close(err))
           << B(h->Valid) << h->GetPosition();
         std::uint8_t b[1] = {0};
         o << h->WriteBytes(0, b, 1, err) << err;
         // The text of the refused write is dropped, so what is searched next can come only from
         // the failed open.
         err.clear();
         auto none = io.OpenFileForRead(d + "/missing", err);
         o << B(none == nullptr) << B(err.find(d + "/missing") != std::string::npos);
         return o.str();
       },
       "true/ntruetruefalse-1-1File not openedtruetrue", "true/ntruetruefalse-1-1File not openedtruetrue"},
  };
  return cases;
}

// Runs the whole table against one storage. The base folder must exist, and server is null for the
// local storage; it also decides which expected column applies. A mismatch is reported with the
// case's name and the remaining cases still run.
void RunCases(TVirtualIO& io, const std::string& base, TTestSshServer* server) {
    const bool sftp = server != nullptr;
    int n = 0;
    for (const auto& c : Cases()) {
      // Each case gets its own folder (case1, case2 and so on), so what one leaves behind can't
      // change the answer of another.
      const std::string dir = base + "/case" + std::to_string(++n);
      fs::create_directory(dir);
      c.Setup(dir);
      // This process made the files, so they are handed to the server's user before the storage
      // acts on them. It has to follow Setup, or entries made later would be missed.
      if (sftp) server->GiveToUser(dir);
      EXPECT_EQ(c.Op(io, dir), sftp ? c.SFTP : c.Local) << (sftp ? "SFTP: " : "local: ") << c.Name;
    }
}

}  // namespace

TEST(StorageTable, LocalStorage) {
  TTempFolder dir;
  RunCases(LocalVirtualIO(), dir.Path(), nullptr);
}

TEST(StorageTable, SFTPStorage) {
  TTestSshServer server;
  // The server runs on this machine, so the cases can prepare and check files directly on disk
  // while the storage reaches the same folder over the connection.
  auto io = TVirtualIOSFTP::CreateEx("127.0.0.1", std::to_string(server.Port()), server.User(), "unused", true,
                                     server.UserKey("ed25519"), server.HostFingerPrint("ed25519"), 1, 0);
  RunCases(*io, server.NewDataFolder(), &server);
}

// Makes the listed system calls of this process fail with the given error numbers, as a
// filesystem without them would; false when the kernel does not allow the filter.
bool FailSystemCalls(const std::vector<std::pair<int, int>>& ACalls) {
  // The filter program begins by loading the number of the system call, which the comparisons
  // below test one after another.
  std::vector<sock_filter> code{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const auto& [nr, error] : ACalls) {
    // On a match the jump skips nothing and the next instruction returns the error; otherwise it
    // skips that one and goes on to the next pair. Three listed calls give 1 + 3 * 2 + 1 = 8
    // instructions.
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  // The program points into the vector, so it is built after the last push_back, which could still
  // move the data.
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  // Without the no-new-privileges flag the kernel refuses a filter from an unprivileged process,
  // so it is set first. A filter can't be taken off again, which is why this is to be called in a
  // child process and not in the test's own.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the filesystem lacks the no-replace flag (NFS answers EINVAL, old kernels ENOSYS) or
// hard links too (exFAT media), local renames still never replace an existing target.
TEST(StorageRename, NeverReplacesWithoutTheNoReplaceFlag) {
  // The link errors are set for both link and linkat, since the library may reach the kernel
  // through either. The expected answer is the same for all rows, whichever way the rename is
  // done.
  struct {
    const char* Name;
    std::vector<std::pair<int, int>> Calls;
  } cases[] = {
      {"flag refused (EINVAL)", {{SYS_renameat2, EINVAL}}},
      {"flag unknown (ENOSYS)", {{SYS_renameat2, ENOSYS}}},
      {"flag refused, no links (EPERM)", {{SYS_renameat2, EINVAL}, {SYS_link, EPERM}, {SYS_linkat, EPERM}}},
      {"flag refused, no links (EOPNOTSUPP)",
       {{SYS_renameat2, EINVAL}, {SYS_link, EOPNOTSUPP}, {SYS_linkat, EOPNOTSUPP}}},
  };
  for (const auto& c : cases) {
    TTempFolder tmp;
    Files(tmp.Path(), {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"x/f", "X"}});
    fs::create_directory(tmp / "y");  // rename(2) would replace an empty folder
    const std::string d = tmp.Path();
    // The renames and the checks run in the child, which alone carries the filter; its text comes
    // back to be compared here. Each row starts a new child, so the errors of one row don't reach
    // the next.
    const std::string answer = RunInChild([&]() -> std::string {
      if (!FailSystemCalls(c.Calls)) return "skip";
      TVirtualIOWindows& io = LocalVirtualIO();
      std::ostringstream o;
      // Four groups: a file moves to a free name and its old name is gone; a file onto an existing
      // one is refused and both keep their text; a folder moves to a free name; a folder onto the
      // empty folder y is refused, and y stays empty.
      o << B(io.RenameFile(d + "/a", d + "/n")) << ReadWholeFile(d + "/n") << Exists(d + "/a") << "|"
        << B(io.RenameFile(d + "/b", d + "/c")) << ReadWholeFile(d + "/b") << ReadWholeFile(d + "/c") << "|"
        << B(io.RenameDir(d + "/x", d + "/z")) << ReadWholeFile(d + "/z/f") << Exists(d + "/x") << "|"
        << B(io.RenameDir(d + "/z", d + "/y")) << ReadWholeFile(d + "/z/f") << B(fs::is_empty(d + "/y"));
      return o.str();
    });
    // This leaves the whole test, not just the row, because the filter would be refused for the
    // other rows as well.
    if (answer == "skip") GTEST_SKIP() << "no system-call filter";
    EXPECT_EQ(answer, "trueA0|falseBC|trueX0|falseXtrue") << c.Name;
  }
}

TEST(StoragePaths, DelimiterHelpers) {
  // The delimiter is "/" for this type, which is also the one LocalVirtualIO() returns. The
  // helpers are called on an object of its own, with no files involved.
  TVirtualIOWindows local;
  EXPECT_EQ(local.IncludeTrailingPathDelim(""), "/");
  EXPECT_EQ(local.IncludeTrailingPathDelim("/a/"), "/a/");
  EXPECT_EQ(local.ExcludeTrailingPathDelim("/a/"), "/a");
  EXPECT_EQ(local.ExtractFilePath("/a/b.txt"), "/a/");
  EXPECT_EQ(local.ExtractFileName("/a/b.txt"), "b.txt");
  EXPECT_EQ(local.AdjustPathDelim("a\\b/c"), "a\\b/c");  // "\" is a name character here
  EXPECT_EQ(local.PathDelim(), '/');
}

TEST(StoragePaths, FileMask) {
  // The less obvious rows: "*.*" also fits a name without a dot, an empty mask fits any name, "?"
  // needs exactly one character, and several "*" may stand for different lengths. Case is folded
  // for ASCII letters alone, so the UTF-8 bytes of a small and a capital accented e don't match.
  struct {
    const char* Name;
    const char* Mask;
    bool Match;
  } cases[] = {
      {"x.vmdk", "*.vmdk", true},   {"X.VMDK", "*.vmdk", true},  {"x.vmdk.part", "*.vmdk", false},
      {"noext", "*.*", true},       {"anything", "", true},      {"ab", "a?", true},
      {"a", "a?", false},           {"Brontavex1.bin", "Brontavex*.bin", true},
      {"aXbXc", "a*b*c", true},     {"abc", "a*b*c*d", false},   {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFileMask(c.Name, c.Mask), c.Match) << c.Name << " ~ " << c.Mask;
}

// A link planted at a file's name never receives what the storage writes; listings still
// report a link by its target, and IsRegularFile tells it apart.
TEST(StorageLinks, LocalFilesAreNeverWrittenThroughALink) {
  TTempFolder tmp;
  const std::string d = tmp.Path();
  Files(d, {{"outside", "old"}, {"f", "1"}, {"dir/x", "2"}});
  fs::create_symlink(d + "/outside", d + "/link");
  // The second link has no target. A create that followed it would make the file "missing", which
  // is checked below.
  fs::create_symlink(d + "/missing", d + "/dangling");
  TVirtualIOWindows& io = LocalVirtualIO();
  for (const char* name : {"link", "dangling"}) {
    std::string err;
    EXPECT_EQ(io.CreateFile(d + "/" + name, 10, err), nullptr) << name;
    // The reason must name the link's own path and say that it is a link, so that the user can
    // find the entry that is in the way.
    EXPECT_NE(err.find("Cannot create file \"" + d + "/" + name + "\". The name is a link"), std::string::npos) << err;
  }
  EXPECT_EQ(ReadWholeFile(d + "/outside"), "old");
  EXPECT_EQ(Exists(d + "/missing"), "0");

  std::vector<std::string> listed;
  io.GetFileNames(d, "*", listed);
  // The link to a file is listed; the folder is not, and neither is the dangling link, whose
  // target can't be found to be a file.
  EXPECT_EQ(Names(listed), "[f,link,outside]");
  std::ostringstream o;
  // Of the five names just f is a regular file itself. The link is refused here although the
  // listing above shows it.
  for (const char* name : {"f", "link", "dangling", "dir", "missing"}) o << B(io.IsRegularFile(d + "/" + name));
  EXPECT_EQ(o.str(), "truefalsefalsefalsefalse");
}

namespace {
// Allocations of this many bytes and more fail on this thread (0: none), as when memory runs out.
thread_local std::size_t FailAllocationsFrom = 0;
}  // namespace

// Replaces the allocation of the whole test program, and array new as well, which calls this by
// default. With the limit at 0 it behaves as usual. A size of 0 is raised to 1 because malloc(0)
// may return null, which would look like a failure.
void* operator new(std::size_t ASize) {
  if (FailAllocationsFrom != 0 && ASize >= FailAllocationsFrom) throw std::bad_alloc();
  if (void* p = std::malloc(ASize != 0 ? ASize : 1)) return p;
  throw std::bad_alloc();
}
// Kept out of line: the compiler would otherwise pair its own idea of new with this free.
__attribute__((noinline)) void operator delete(void* P) noexcept { std::free(P); }
// The memory comes from malloc whichever form of delete the compiler picks, so the sized one frees
// it in the same way and ignores the size.
__attribute__((noinline)) void operator delete(void* P, std::size_t) noexcept { std::free(P); }

// Sparse files whose sizes add up past the largest size, on a file system that allows them (a
// tmpfs in a private mount namespace): the sum stops there.
TEST(StorageLocal, FilesSizeStopsAtTheLargestSize) {
  TTempFolder dir;
  const std::string answer = RunOnPrivateTmpfs(dir / "mnt", "", [&] {
    for (const char* name : {"a", "b", "c"}) {
      WriteWholeFile(dir / "mnt/" + name, std::string());
      // Each file claims 2^62 bytes without using the space. Two of them already make 2^63, one
      // more than the largest signed 64-bit value, and the third goes further past it. The file is
      // created first because resize_file needs an existing one.
      fs::resize_file(dir / "mnt/" + name, std::uintmax_t(1) << 62);
    }
    return std::to_string(LocalVirtualIO().GetFilesSize(dir / "mnt", "*"));
  });
  if (answer == "skip") GTEST_SKIP() << "cannot mount here";
  // This is 2^63 - 1. A sum that wrapped around would be negative and look like the -1 of a
  // missing folder.
  EXPECT_EQ(answer, "9223372036854775807");
}

// Operations that answer a flag never throw, whatever fails inside them.
TEST(StorageLocal, AnswersInsteadOfThrowing) {
  // Built before the limit is set, since its own 64 MiB would otherwise fail here.
  const std::string huge(64 * 1048576, 'a');  // copying it fails below
  TVirtualIOWindows& io = LocalVirtualIO();
  std::string err, abs;
  // The limit lies between the 64 MiB of the path and the small texts used around it, so copies of
  // the path fail while ordinary allocations go on.
  FailAllocationsFrom = 32 * 1048576;
  std::ostringstream o;
  // Eight answers, each false. The third one says that ForceDirectories gave a reason even though
  // memory ran out; the last that CreateFile returned a null handle. IsDirEmpty must not answer
  // true, or a failed check would pass for an empty folder.
  o << B(io.GetAbsolutePath(huge, abs)) << B(io.ForceDirectories(huge, err)) << B(err.empty())
    << B(io.DeleteDir(huge)) << B(io.ClearDir(huge)) << B(io.IsDirEmpty(huge)) << B(io.DirectoryExists(huge))
    << B(io.CreateFile(huge, -1, err) != nullptr);
  // The limit is lifted before the comparison, so that the test framework's own allocations are
  // not touched by it.
  FailAllocationsFrom = 0;
  EXPECT_EQ(o.str(), "falsefalsefalsefalsefalsefalsefalsefalse");
}
