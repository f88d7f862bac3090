#pragma once
// Whole-buffer stream writes and reads. All raise: EWriteError "Stream write error" or
// EReadError "Stream read error" when a stream stops moving bytes, or the stream's own error.
#include <cstdint>
#include <string>

#include "foundation/Stream.h"

// Writes all Count bytes, repeating short writes.
void StreamWriteAll(TStream& Stream, const void* Buf, int64_t Count);
void StreamWriteBuffer(TStream& Stream, const void* Buf, int64_t Count);
// Reads exactly Count bytes; a stream that ends early raises.
void StreamReadAll(TStream& Stream, void* Buf, int64_t Count);
// The bytes of S; nothing for an empty S.
void StreamWriteStrA(TStream& Stream, const std::string& S);
// The bytes of S, then CR LF.
void StreamWriteLnA(TStream& Stream, const std::string& S);
// Count copies of Value (zero areas of disk containers, up to many gigabytes) from one buffer of
// min(Count, 1 MiB) bytes; nothing when Count is 0 or less.
void StreamWriteFill(TStream& Stream, uint8_t Value, int64_t Count);
