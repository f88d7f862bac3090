#include "platform/SysError.h"

#include <cstring>

std::string SysErrorText(uint32_t Code, bool /*UseLanguage*/, uint32_t /*LanguageId*/) {
  std::string msg;
  // Codes above INT_MAX wrap negative and are unknown to the table, like any other stray code.
  if (const char* d = strerrordesc_np(static_cast<int>(Code))) msg = d;
  while (!msg.empty() && (static_cast<unsigned char>(msg.back()) <= 32 || msg.back() == '.')) msg.pop_back();
  if (!msg.empty()) msg += ' ';
  return msg + "(" + std::to_string(Code) + ")";
}
