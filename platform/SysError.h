#pragma once
// Texts for system error codes (errno values).
#include <cstdint>
#include <string>

// "<message> (<code>)", or "(<code>)" alone for a code the system does not know. The message is
// always the system's English text: there are no per-language message tables to choose from, so
// UseLanguage and LanguageId are accepted for callers' sake and change nothing.
std::string SysErrorText(uint32_t Code, bool UseLanguage = false, uint32_t LanguageId = 0);
