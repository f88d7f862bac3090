#pragma once
// An immutable text that copies share: a text many records carry alike (a datacenter's folder
// path, a host's addresses, the same for every VM on it) is held once, however many records
// copy it. Reads like a const std::string; assigning a new text (or clear) never changes another
// copy. Copies may go to other threads. Nothing here raises but std::bad_alloc.
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class TSharedText {
 public:
  TSharedText() = default;
  TSharedText(std::string AText)  // NOLINT: texts convert freely
      : FText(AText.empty() ? nullptr : std::make_shared<const std::string>(std::move(AText))) {}
  TSharedText(const char* AText) : TSharedText(std::string(AText)) {}  // NOLINT

  const std::string& Text() const {
    static const std::string kEmpty;
    return FText ? *FText : kEmpty;
  }
  operator const std::string&() const { return Text(); }  // NOLINT
  operator std::string_view() const { return Text(); }    // NOLINT
  bool empty() const { return !FText; }
  std::size_t size() const { return Text().size(); }
  void clear() { FText.reset(); }

  friend bool operator==(const TSharedText& A, const TSharedText& B) { return A.Text() == B.Text(); }
  friend bool operator==(const TSharedText& A, const std::string& B) { return A.Text() == B; }
  friend bool operator==(const TSharedText& A, const char* B) { return A.Text() == B; }
  friend std::string operator+(const TSharedText& A, const std::string& B) { return A.Text() + B; }
  friend std::string operator+(const TSharedText& A, const char* B) { return A.Text() + B; }
  friend std::string operator+(const std::string& A, const TSharedText& B) { return A + B.Text(); }
  friend std::string operator+(const char* A, const TSharedText& B) { return A + B.Text(); }
  friend std::string operator+(const TSharedText& A, const TSharedText& B) { return A.Text() + B.Text(); }
  friend std::ostream& operator<<(std::ostream& AOut, const TSharedText& A) { return AOut << A.Text(); }

 private:
  std::shared_ptr<const std::string> FText;  // none for the empty text
};
