#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "foundation/FileStream.h"
#include "foundation/LnStreamReader.h"
#include "foundation/MemoryStream.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {
struct TMemText {
  explicit TMemText(const std::string& bytes) { Stream.WriteBuffer(bytes.data(), bytes.size()), Stream.SetPosition(0); }
  TMemoryStream Stream;
};

// Every line the reader gives until it answers false.
std::vector<std::string> ReadAll(TStream& s, TTextEncoding enc, int maxBytes = 0) {
  TLnStreamReaderEx r(s, enc);
  std::vector<std::string> lines;
  std::string line = "stale";
  while (r.ReadLnStrMaxBytes(maxBytes, line)) lines.push_back(line);
  EXPECT_EQ(line, "");
  return lines;
}

std::vector<std::string> ReadAll(const std::string& bytes, TTextEncoding enc, int maxBytes = 0) {
  TMemText t(bytes);
  return ReadAll(t.Stream, enc, maxBytes);
}

using Lines = std::vector<std::string>;

void Iconv(const std::string& in, const std::string& to, const std::string& out) {
  std::string converted;
  ASSERT_EQ(RunProcess({"iconv", "-f", "UTF-8", "-t", to, in}, &converted), 0) << in << " to " << to << ": " << converted;
  WriteWholeFile(out, converted);
}
}  // namespace

TEST(LineReader, LineEndsAndEdges) {
  struct Case {
    std::string bytes;
    TTextEncoding given;
    Lines lines;
  };
  for (const Case& c : {
           Case{"", teUTF8, {}},
           Case{"A\r\n", teUTF8, {"A"}},
           Case{"a\rb\nc\r\nd", teUTF8, {"a", "b", "c", "d"}},  // the last line has no end
           Case{"a\r\rb", teUTF8, {"a", "", "b"}},
           Case{"\n\n", teUTF8, {"", ""}},
           Case{"\xEF\xBB\xBFx\xC3\xA4", teAnsi, {"x\xC3\xA4"}},
           Case{"caf\xE9\n", teAnsi, {"caf\xC3\xA9"}},  // not UTF-8: read as Windows-1252
           Case{"\xFF\xFE", teAnsi, {"\xC3\xBF\xC3\xBE"}},  // too short for a mark
           Case{std::string("a\0b\0", 4), teAnsi, {"ab"}},  // UTF-16LE without a mark
           Case{std::string("\0a\0b\0\r\0\n\0c", 10), teAnsi, {"ab", "c"}},
           Case{std::string("a\0b", 3), teUTF8, {std::string("a\0b", 3)}},  // 3 bytes: not taken as UTF-16
           Case{std::string("a\0b\0c", 5), teAnsi, {"ab\xEF\xBF\xBD"}},  // odd last byte once
           Case{std::string("\xFF\xFE\x3D\xD8\x00\xDE\r\0", 8), teAnsi, {"\xF0\x9F\x98\x80"}},  // surrogate pair
           Case{std::string("\xFE\xFF\0a\0\n\xD8\x00", 8), teAnsi, {"a", "\xEF\xBF\xBD"}},  // unpaired surrogate
       })
    EXPECT_EQ(ReadAll(c.bytes, c.given), c.lines) << c.bytes;
}

TEST(LineReader, MaxLineBytesAndStopChar) {
  const std::string l129(129, 'x'), l130(130, 'y');
  EXPECT_EQ(ReadAll(l129 + "\r\n" + l130 + "\r\nz", teUTF8, 129), Lines{l129});

  TMemText t("k=v;w\n");
  TLnStreamReaderEx r(t.Stream, teUTF8);
  uint16_t eol;
  int bytes;
  std::string line;
  ASSERT_TRUE(r.ReadLnStrEx(0, ';', true, eol, bytes, line));
  EXPECT_EQ(line, "k=v");
  EXPECT_EQ(eol, ';');
  ASSERT_TRUE(r.ReadLnStrEx(0, ';', false, eol, bytes, line));
  EXPECT_EQ(line, "");
  EXPECT_EQ(bytes, 1);
  EXPECT_EQ(eol, '\n');
  EXPECT_FALSE(r.ReadLnStrEx(0, ';', true, eol, bytes, line));
}

// A line over MaxLineBytes is stepped over in buffer-sized reads, and reading goes on after it.
TEST(LineReader, SkipsLongLines) {
  const std::string big(300000, 'x');  // beyond the first buffers
  auto Utf16 = [](const std::string& Ascii) {
    std::string R = "\xFF\xFE";
    for (char c : Ascii) R += c, R += '\0';
    return R;
  };
  struct Case {
    std::string bytes;
    Lines lines;
  };
  for (const Case& c : {
           Case{"a\r\n" + big + "\r\nb\r\n", {"a", "b"}},
           Case{big + "\rb\n" + big + "\n\nc", {"b", "", "c"}},
           Case{"a\n" + big, {"a"}},
           Case{Utf16("a\r\n" + std::string(20001, 'y') + "\r\nb"), {"a", "b"}},
       }) {
    TMemText t(c.bytes);
    TLnStreamReaderEx r(t.Stream, teUTF8);
    Lines got;
    std::string line;
    for (;;) {
      if (r.ReadLnStrMaxBytes(1000, line)) got.push_back(line);
      else if (!r.SkipLongLine()) break;
    }
    EXPECT_EQ(got, c.lines) << c.bytes.substr(0, 8);
  }
}

// After a long line has grown the buffer, short lines are read without moving the rest of it
// again and again: reading stays linear in the file.
TEST(LineReader, ShortLinesAfterALongOneMoveLittle) {
  const std::string Short = "abcdefg\n";
  std::string bytes(4 << 20, 'x');
  bytes += '\n';
  while (bytes.size() < (12u << 20)) bytes += Short;
  TMemText t(bytes);
  TLnStreamReaderEx r(t.Stream, teUTF8);
  std::string line;
  std::size_t n = 0;
  while (r.ReadLnStr(line)) ++n;
  EXPECT_EQ(n, 1 + (8u << 20) / Short.size());
  EXPECT_LE(r.BytesMoved(), static_cast<int64_t>(bytes.size()));
}

TEST(LineReader, PositionsAndRewind) {
  TMemText t("\xEF\xBB\xBF" "first\r\nsecond\n");
  TLnStreamReaderEx r(t.Stream, teAnsi);
  EXPECT_EQ(r.BOMSize(), 3);
  EXPECT_EQ(r.GetCurrByteStreamPosition(), 3);
  std::string line;
  ASSERT_TRUE(r.ReadLnStr(line));
  EXPECT_EQ(r.GetCurrByteStreamPosition(), 9);  // the LF of CR LF is still unread
  ASSERT_TRUE(r.ReadLnStr(line));
  EXPECT_EQ(line, "second");
  r.SetPosFromStart(0);
  ASSERT_TRUE(r.ReadLnStr(line));
  EXPECT_EQ(line, "first");
  r.SetPosFromStart(10);
  ASSERT_TRUE(r.ReadLnStrAnsi(line));
  EXPECT_EQ(line, "second");
}

TEST(LineReader, EndlessLineStopsAtTheHardCap) {
  TTempFolder dir;
  const std::string name = dir / "endless.txt";
  WriteWholeFile(name, "short\n");
  std::filesystem::resize_file(name, TLnStreamReaderEx::kHardMaxLineBytes + 100);  // sparse zeros
  TFileStream f(name, fmOpenRead);
  TLnStreamReaderEx r(f, teUTF8);
  std::string line;
  ASSERT_TRUE(r.ReadLnStr(line));
  try {
    r.ReadLnStr(line);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Line longer than 67108864 bytes in file \"" + name + "\"");
  }
  r.SetPosFromStart(0);  // nor is such a line skipped
  ASSERT_TRUE(r.ReadLnStrMaxBytes(1000, line));
  EXPECT_FALSE(r.ReadLnStrMaxBytes(1000, line));
  EXPECT_FALSE(r.SkipLongLine());
}

// A text of mixed scripts and line ends, over 200 KB, written by iconv in every encoding the
// reader knows, with and without byte-order marks.
TEST(LineReader, ReadsWhatIconvWrites) {
  const std::vector<std::string> samples = {"",
                                            "plain ascii",
                                            "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln",
                                            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                            "emoji \xF0\x9F\x98\x80 and \xF0\x9F\x92\xBE",
                                            std::string(1000, 'L')};
  std::mt19937 rng(7);
  // UTF-16 without a mark is recognised by two ASCII characters at the start.
  Lines expected = {"Settings"};
  std::string text = "Settings\r\n";
  while (text.size() < 210 * 1024) {
    const std::string& s = samples[rng() % samples.size()];
    std::string sep = rng() % 3 == 0 ? "\r\n" : rng() % 2 ? "\n" : "\r";
    if (sep == "\r" && s.empty()) sep = "\n";  // CR, then an empty line ended by LF would read as CR LF
    expected.push_back(s);
    text += s + sep;
    if (sep == "\r") {  // a CR must not meet an LF that starts the next line's end
      expected.push_back("x");
      text += "x\n";
    }
  }
  const std::string limitLines = std::string(128, 'a') + "\n" + std::string(129, 'b') + "\r\n" + std::string(130, 'c') + "\n";

  TTempFolder dir;
  WriteWholeFile(dir / "text.utf8", text);
  WriteWholeFile(dir / "limits.utf8", limitLines);
  struct Enc {
    std::string iconvName, bom;
    int unit;
  };
  for (const Enc& e : {Enc{"UTF-8", "", 1}, Enc{"UTF-8", "\xEF\xBB\xBF", 1}, Enc{"UTF-16LE", "", 2},
                       Enc{"UTF-16LE", "\xFF\xFE", 2}, Enc{"UTF-16BE", "", 2}, Enc{"UTF-16BE", "\xFE\xFF", 2}}) {
    const std::string tag = e.iconvName + (e.bom.empty() ? "" : "+BOM");
    for (const char* part : {"text", "limits"}) {
      const std::string src = dir / (std::string(part) + ".utf8"), out = dir / (std::string(part) + ".conv");
      Iconv(src, e.iconvName, out);
      WriteWholeFile(out, e.bom + ReadWholeFile(out));
    }
    ASSERT_GT(std::filesystem::file_size(dir / "text.conv"), 200u * 1024) << tag;
    TFileStream f(dir / "text.conv", fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(f, teAnsi), expected) << tag;

    TFileStream lim(dir / "limits.conv", fmOpenRead);
    EXPECT_EQ(ReadAll(lim, teAnsi, 129 * e.unit), (Lines{std::string(128, 'a'), std::string(129, 'b')})) << tag;
  }
}
