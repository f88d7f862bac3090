#pragma once
// The program-wide pseudo-random generator (not for keys: those come from OpenSSL) and the
// random filler text drawn from it. Safe to call from any thread.
//
// Until Randomize or RandomSeed is called the sequence is the same on every run; the program
// calls Randomize once at start.
#include <cstdint>
#include <string>

void Randomize();  // seeds from the system's clocks
void RandomSeed(std::uint64_t Seed);
// 0 to Range - 1; 0 when Range <= 0.
int Random(int Range);
// MinLen + Random(MaxLen - MinLen + 1) characters (MinLen when MinLen >= MaxLen), each of
// codes 32 to 95: blank, digits, upper-case letters and punctuation.
std::string RandomStr(int MinLen, int MaxLen);
inline std::string RandomStrUpTo(int MaxLen) { return RandomStr(1, MaxLen); }
