/*
 * Exercises memory and file streams, and the helpers that repeat short reads and writes until a
 * whole buffer has been moved. A memory stream with a limit per call stands in for a slow or stuck
 * device. The error tests compare exception texts in full, including the file name and system
 * error for file streams.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/FileStream.h"
#include "foundation/MemoryStream.h"
#include "foundation/StreamUtils.h"
#include "tests/support/TempFolder.h"

namespace {
// A memory stream that moves at most Limit bytes per call and records the largest call.
class TChunkyStream : public TMemoryStream {
 public:
  explicit TChunkyStream(int64_t limit) : Limit(limit) {}
  int64_t Read(void* b, int64_t n) override { return TMemoryStream::Read(b, std::min(n, Limit)); }
  int64_t Write(const void* b, int64_t n) override {
    ++Writes;
    // Records the size asked for, not the part that is moved after the limit is applied.
    Largest = std::max(Largest, n);
    return TMemoryStream::Write(b, std::min(n, Limit));
  }
  // A limit of 0 makes a stream that never advances, and INT64_MAX makes one that takes everything
  // at once.
  int64_t Limit;
  int64_t Largest = 0;
  int Writes = 0;
};

std::string Content(TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), s.Size()); }
}  // namespace

TEST(Streams, MemoryStreamReadWriteSeek) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Seek(8, soBeginning), 8);
  s.WriteBuffer("!", 1);  // past the end: the gap reads as zeros
  // The explicit length 9 is needed because the text contains zero bytes.
  EXPECT_EQ(Content(s), std::string("hello\0\0\0!", 9));
  EXPECT_EQ(s.Seek(-2, soEnd), 7);
  char b[4] = {};
  EXPECT_EQ(s.Read(b, 4), 2);
  EXPECT_EQ(s.Read(b, 4), 0);
  // The position was 9 and is pulled back to the new end.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(Content(s), "hel");
  // From position 3 this would lead to -1, which raises instead of stopping at 0.
  EXPECT_THROW(s.Seek(-4, soCurrent), EStreamError);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(Streams, WholeBufferHelpersRepeatShortCalls) {
  // With a limit of 3, the eight bytes below take three calls: 3, 3 and 2.
  TChunkyStream s(3);
  StreamWriteAll(s, "abcdefgh", 8);
  StreamWriteLnA(s, "xy");
  StreamWriteStrA(s, "");
  EXPECT_EQ(Content(s), "abcdefghxy\r\n");
  s.SetPosition(0);
  char b[12];
  StreamReadAll(s, b, 12);
  EXPECT_EQ(std::string(b, 12), "abcdefghxy\r\n");
  StreamReadAll(s, b, 0);  // nothing asked, nothing raised at the end
}

TEST(Streams, StreamsThatStopRaise) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(1);
  char b[4];
  try {
    // Two bytes are left and four are wanted. The first read gives 2, the next gives 0, and that
    // raises.
    StreamReadAll(m, b, 4);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(ExceptionText(e), "EReadError : Stream read error");
  }
  // Writes here return 0. The helper must raise then, as repeating the call would never end.
  TChunkyStream stuck(0);
  try {
    StreamWriteAll(stuck, "a", 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(ExceptionText(e), "EWriteError : Stream write error");
  }
}

TEST(Streams, WriteFillUsesOneBufferOfAtMostOneMiB) {
  struct Case {
    int64_t count, largest;
    int writes;
  };
  // The last case is three full blocks of 1 MiB plus one byte, so four writes. Zero and negative
  // counts write nothing.
  for (const Case& c : {Case{0, 0, 0}, Case{-5, 0, 0}, Case{5, 5, 1}, Case{(3 << 20) + 1, 1 << 20, 4}}) {
    TChunkyStream s(INT64_MAX);
    StreamWriteFill(s, 0xAB, c.count);
    EXPECT_EQ(s.Size(), std::max<int64_t>(c.count, 0)) << c.count;
    EXPECT_EQ(s.Largest, c.largest) << c.count;
    EXPECT_EQ(s.Writes, c.writes) << c.count;
    // Checks a sample of the bytes. The step does not divide 1 MiB, so the samples fall at
    // different offsets in each block.
    for (int64_t i = 0; i < s.Size(); i += 4099) ASSERT_EQ(s.Memory()[i], 0xAB);
  }
}

TEST(Streams, CopyFromZeroTakesAllFromTheStart) {
  TMemoryStream src, dst;
  src.WriteBuffer("0123456789", 10);
  // The source stands at its end after the write, so a count of 0 has to rewind it first.
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);
  src.SetPosition(4);
  EXPECT_EQ(dst.CopyFrom(src, 3), 3);
  EXPECT_EQ(Content(dst), "0123456789456");
  // The source is at position 7 with three bytes left, so asking for ten raises.
  EXPECT_THROW(dst.CopyFrom(src, 10), EReadError);
}

TEST(FileStreams, ReadWriteSeekAndSize) {
  TTempFolder dir;
  const std::string name = dir / "f.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
    EXPECT_EQ(f.Size(), 6);
    // Growing the file leaves the position at 6; shrinking it to 4 below pulls the position back
    // to the new end.
    f.SetSize(10);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Position(), 6);
    f.SetSize(4);
    EXPECT_EQ(f.Position(), 4);
    f.Flush();
  }
  EXPECT_EQ(ReadWholeFile(name), "abcd");
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.Seek(1, soBeginning), 1);
  char b[8];
  EXPECT_EQ(f.Read(b, 8), 3);
  EXPECT_EQ(std::string(b, 3), "bcd");
  EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);  // opened for reading only
}

TEST(FileStreams, FailuresNameTheFile) {
  TTempFolder dir;
  const std::string missing = dir / "no/such.bin";
  struct Case {
    std::string file;
    uint16_t mode;
    std::string text;
  };
  for (const Case& c : {
           // The folder "no" does not exist, so opening and creating both fail with error 2.
           Case{missing, fmOpenRead, "EFOpenError : Cannot open file \"" + missing + "\". No such file or directory (2)"},
           Case{missing, fmCreate, "EFCreateError : Cannot create file \"" + missing + "\". No such file or directory (2)"},
           Case{dir.Path(), fmOpenRead, "EFOpenError : Cannot open file \"" + dir.Path() + "\". Is a directory (21)"},
       }) {
    try {
      TFileStream f(c.file, c.mode);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.file;
    } catch (const EStreamError& e) {
      EXPECT_EQ(ExceptionText(e), c.text);
    }
  }
}

TEST(FileStreams, FullDiskFailsWithTheFileName) {
  // On this Linux device writes fail with "no space left", which tests a full disk without filling
  // one.
  TFileStream f("/dev/full", fmOpenWrite);
  try {
    StreamWriteFill(f, 0, 100000);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(ExceptionText(e), "EWriteError : Cannot write file \"/dev/full\". No space left on device (28)");
  }
}
