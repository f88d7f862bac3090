#pragma once
// Many lines of text in one buffer, each found by where it ends: a line costs its bytes and
// four more however short it is, where a string of its own costs tens. Lines are read as views
// into the buffer, valid until the next change. Holds less than 4 GiB of text. One thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

class TTextLines {
 public:
  TTextLines() = default;
  TTextLines(std::initializer_list<std::string_view> ALines);

  std::size_t size() const { return FEnds.size(); }
  bool empty() const { return FEnds.empty(); }
  // Line I, 0 <= I < size().
  std::string_view operator[](std::size_t I) const {
    const std::size_t Begin = I == 0 ? 0 : FEnds[I - 1];
    return std::string_view(FText).substr(Begin, FEnds[I] - Begin);
  }
  // Room for ABytes of text in all, so that lines up to it never move the text.
  void reserve(std::size_t ABytes) { FText.reserve(ABytes); }
  // Raises std::length_error when the text would reach 4 GiB.
  void push_back(std::string_view ALine);
  void append(const TTextLines& AOther);
  void clear();
  // The bytes of all lines together.
  std::size_t TextBytes() const { return FText.size(); }

  friend bool operator==(const TTextLines&, const TTextLines&) = default;

 private:
  std::string FText;
  // A deque: growing never holds an old and a new copy of the ends at once.
  std::deque<std::uint32_t> FEnds;
};
