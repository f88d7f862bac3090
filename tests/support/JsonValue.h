#pragma once
// Just enough JSON to read what helper programs print: objects, arrays and strings, with
// numbers, true, false and null kept as their text.
#include <string>
#include <utility>
#include <vector>

struct TJsonValue {
  enum class TKind { Null, Text, Literal, Object, Array };
  TKind Kind = TKind::Null;
  std::string Text;  // a string's value, or a literal's spelling
  std::vector<std::pair<std::string, TJsonValue>> Members;
  std::vector<TJsonValue> Items;

  // The member named AName; throws std::runtime_error when missing.
  const TJsonValue& operator[](const std::string& AName) const;
  // The member's string value; throws when missing or not a string.
  const std::string& TextOf(const std::string& AName) const;
};

// Throws std::runtime_error on malformed input or anything after the value.
TJsonValue ParseJson(const std::string& AText);
