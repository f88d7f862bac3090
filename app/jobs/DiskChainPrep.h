#pragma once
// Steps the restore and the conversion job take alike for each stored disk before its data
// moves: the chain's used areas, the job's total and the chain in the log.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/AppLog.h"

class TChangedDiskAreasList;
class TReadVirtualDisk;

using TJobLogFnc = std::function<void(TAppLogMsgType AKind, const std::string& AText)>;

// Makes AUsedAreas in ADisk's cluster size and fills it across the chain; adds the disk's size
// to AGrandTotal (held at INT64_MAX) and logs the chain (top first, two more blanks per level,
// at most 100 readers). False with "Getting disk used area fail : " + the reader's text.
bool PrepareStoredDisk(TReadVirtualDisk& ADisk, const TJobLogFnc& ALog,
                       std::unique_ptr<TChangedDiskAreasList>& AUsedAreas, std::int64_t& AGrandTotal,
                       std::string& AErrorDesc);

// "H:MM:SS" of an elapsed time, hours counting whole days as 24.
std::string FormatElapsedTime(std::chrono::steady_clock::duration AElapsed);

// AName without its extension (the part from the last "." on, when that dot is not first).
std::string WithoutFileExt(const std::string& AName);

// AFormat with its first "%s" replaced by A and its second by B.
std::string FormatText(const std::string& AFormat, const std::string& A, const std::string& B = {});
