#pragma once
// Stored containers as plain bytes, for comparing what the engine wrote with its source through
// our own readers (qemu-img cannot open differencing VHDs).
#include <string>

// Reads AFile's whole chain (parents found as stored) into the raw image ARawFile. False with
// the reader's error text.
bool StoredChainToRaw(const std::string& AFile, const std::string& APassword,
                      const std::string& ARawFile, std::string& AErrorDesc);
