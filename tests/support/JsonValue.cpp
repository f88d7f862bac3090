/*
 * Turns JSON text into a TJsonValue tree by recursive descent and looks up members in that tree.
 * The parsing methods share one offset into the text, which is also the place a failure reports.
 * Value picks the kind from the first character and calls itself for members and items, while
 * String handles names and texts. The first error ends the parse with std::runtime_error, so no
 * half-built tree is returned.
 */
#include "tests/support/JsonValue.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "foundation/LnStreamReader.h"

namespace {

class TJsonParser {
 public:
  explicit TJsonParser(const std::string& AText) : FText(AText) {}

  TJsonValue Document() {
    TJsonValue v = Value(0);
    SkipSpace();
    if (FPos != FText.size()) Fail("text after the value");
    return v;
  }

 private:
  // The outermost value has depth 0, so 65 nested arrays parse and a 66th fails. The limit keeps
  // the recursion from exhausting the stack.
  static constexpr int MaxDepth = 64;

  [[noreturn]] void Fail(const std::string& AWhat) const {
    throw std::runtime_error("JSON: " + AWhat + " at offset " + std::to_string(FPos));
  }
  void SkipSpace() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  // Skips white space first, even when the character then does not match; that does no harm
  // between tokens, but String must not use it inside a text.
  bool Take(char AChar) {
    SkipSpace();
    if (FPos < FText.size() && FText[FPos] == AChar) {
      ++FPos;
      return true;
    }
    return false;
  }
  void Expect(char AChar) {
    if (!Take(AChar)) Fail(std::string("expected '") + AChar + "'");
  }

  TJsonValue Value(int ADepth) {
    if (ADepth > MaxDepth) Fail("nested too deeply");
    SkipSpace();
    if (FPos >= FText.size()) Fail("unexpected end");
    TJsonValue v;
    char c = FText[FPos];
    if (c == '{') {
      ++FPos;
      v.Kind = TJsonValue::TKind::Object;
      if (Take('}')) return v;
      do {
        SkipSpace();
        std::string name = String();
        Expect(':');
        // Members keep their order and duplicates stay. After a comma a further name is required,
        // so a trailing comma fails.
        v.Members.emplace_back(std::move(name), Value(ADepth + 1));
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++FPos;
      v.Kind = TJsonValue::TKind::Array;
      if (Take(']')) return v;
      do v.Items.push_back(Value(ADepth + 1));
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.Kind = TJsonValue::TKind::Text;
      v.Text = String();
    } else {
      size_t start = FPos;
      // Takes the whole run unchecked: -1.5e+3 stays as spelled, and a misspelt word also becomes
      // a Literal.
      while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) ||
                                     FText[FPos] == '-' || FText[FPos] == '+' || FText[FPos] == '.'))
        ++FPos;
      if (FPos == start) Fail("unexpected character");
      v.Text = FText.substr(start, FPos - start);
      v.Kind = v.Text == "null" ? TJsonValue::TKind::Null : TJsonValue::TKind::Literal;
    }
    return v;
  }

  std::string String() {
    if (FPos >= FText.size() || FText[FPos] != '"') Fail("expected a string");
    ++FPos;
    std::string out;
    for (;;) {
      if (FPos >= FText.size()) Fail("unterminated string");
      char c = FText[FPos++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (FPos >= FText.size()) Fail("unterminated escape");
      switch (char e = FText[FPos++]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': AppendEscapedUtf16(out); break;
        default:
          if (e != '"' && e != '\\' && e != '/') Fail("unknown escape");
          out += e;
      }
    }
  }

  unsigned Hex4() {
    if (FPos + 4 > FText.size()) Fail("short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = FText[FPos++];
      if (!std::isxdigit(static_cast<unsigned char>(c))) Fail("bad \\u escape");
      // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 14, then 14 * 16 + 9
      // = 233.
      v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return v;
  }

  // A run of \u escapes is UTF-16 (surrogate pairs span two); a lone surrogate becomes U+FFFD.
  void AppendEscapedUtf16(std::string& AOut) {
    std::vector<uint8_t> units;
    for (;;) {
      unsigned u = Hex4();
      units.push_back(static_cast<uint8_t>(u & 0xFF));
      units.push_back(static_cast<uint8_t>(u >> 8));
      if (FText.compare(FPos, 2, "\\u") != 0) break;
      FPos += 2;
    }
    AOut += Utf16BytesToUtf8(units.data(), static_cast<int>(units.size()), false);
  }

  // Only a reference: the text must outlive the parser, as ParseJson's argument does.
  const std::string& FText;
  size_t FPos = 0;
};

}  // namespace

const TJsonValue& TJsonValue::operator[](const std::string& AName) const {
  // The first of several members with the same name wins. Values other than objects have no
  // members, so they throw here too.
  for (const auto& [name, value] : Members)
    if (name == AName) return value;
  throw std::runtime_error("JSON: no member \"" + AName + "\"");
}

const std::string& TJsonValue::TextOf(const std::string& AName) const {
  const TJsonValue& v = (*this)[AName];
  if (v.Kind != TKind::Text) throw std::runtime_error("JSON: member \"" + AName + "\" is not a string");
  return v.Text;
}

TJsonValue ParseJson(const std::string& AText) { return TJsonParser(AText).Document(); }
