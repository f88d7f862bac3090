#pragma once
// Backslash and XML escaping, name cleaning and character doubling.
#include <string>
#include <string_view>

// "\n" or "\N" -> CR LF, "\t" or "\T" -> TAB, a backslash before any other character gives that
// character ("\\" -> "\"); a lone backslash at the very end is dropped.
std::string ExpandEscapes(std::string_view S);
// printf-style formatting of ExpandEscapes(Fmt); the arguments are not expanded.
std::string FormatEsc(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));
// & " ' > < as entities, U+00A9 as "&#169;" and U+00B5 as "&#181;"; control characters other
// than TAB, LF and CR are dropped.
std::string XmlEscape(std::string_view S);
// S with every Ch doubled.
std::string DoubleChar(std::string_view S, char Ch);
// A folder name made of "0"-"9", "A"-"Z", single "_" for blanks and controls, single "-":
// "My VM (test) #1" -> "MY_VM_TEST_1". Blanks and controls at both ends are dropped first.
std::string MakeSafeName(std::string_view S);
