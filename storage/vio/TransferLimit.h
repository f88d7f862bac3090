#pragma once
// The transfer limit of folder copies; it starts again with every file.
#include <cstdint>
#include <functional>

// Sleeps until ADoneBytes are due at ALimitBps since AStartTick, in pieces of at most 2000 ms
// so that an abort is noticed soon, asking AFailed after each piece; false when it answered
// true. Nothing happens without a limit (0 or less).
bool ApplyTransferLimit(std::uint32_t AStartTick, std::int64_t ADoneBytes, std::int64_t ALimitBps,
                        const std::function<bool()>& AFailed);
