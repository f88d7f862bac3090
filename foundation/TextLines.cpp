/*
 * Keeps all lines in one string and records the running end of each, which must stay below 2^32.
 */
#include "foundation/TextLines.h"

#include <stdexcept>

TTextLines::TTextLines(std::initializer_list<std::string_view> ALines) {
  for (std::string_view L : ALines) push_back(L);
}

void TTextLines::push_back(std::string_view ALine) {
  if (ALine.size() >= UINT32_MAX - FText.size()) throw std::length_error("TTextLines: 4 GiB of text");
  FText.append(ALine);
  FEnds.push_back(static_cast<std::uint32_t>(FText.size()));
}

void TTextLines::append(const TTextLines& AOther) {
  // Appending to itself would raise size() with each line and keep the loop from ending, hence the
  // copy.
  if (&AOther == this) {
    const TTextLines Copy = AOther;
    append(Copy);
    return;
  }
  for (std::size_t i = 0; i < AOther.size(); ++i) push_back(AOther[i]);
}

void TTextLines::clear() {
  FText.clear();
  FEnds.clear();
}
