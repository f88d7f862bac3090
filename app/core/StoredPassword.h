#pragma once
// The stored form of the passwords a settings file holds. It is scrambled, not encrypted: the
// keys and the symbol alphabet are fixed in the program, so the form only keeps a password from
// being read at a glance and lets a damaged text be told from a good one (CRC-32). Pure
// functions; any thread; nothing raises except std::bad_alloc.
//
// A stored text is two symbols per byte of: the escaped item list (random filler, password,
// random filler), XOR-ed with a 17-character key and then with a 31-character key, followed by
// its CRC-32. Every symbol is a letter, digit or one of $%&()*+-./:=?@[]^_ , so a stored text
// needs no escaping in a settings line.
#include <string>

#include "foundation/ByteCoding.h"

// The 16 disjoint symbol sets the stored texts are written with (fixed for every build).
const TSymbolAlphabet& StoredPasswordSymbols();

// Empty APassword: ACached emptied, result empty. A cached text that decodes to exactly
// APassword is returned unchanged, so unchanged settings save unchanged; otherwise a new text
// (different each time) becomes the result and ACached. On a failure the result is empty and
// ACached stays.
std::string EncodeStoredPassword(const std::string& APassword, std::string& ACached);

// APassword is emptied first. An empty text is no password and true. False for a text that is
// not a stored password (foreign symbols, odd length, checksum mismatch). True with an empty
// password when the checked bytes hold fewer than three items.
bool DecodeStoredPassword(const std::string& AText, std::string& APassword);
