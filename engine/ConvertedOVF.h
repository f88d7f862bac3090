#pragma once
// The OVF descriptor of a converted VM: the descriptor stored with the backup, rewritten so
// that its file references name the converted disks.
//
// The descriptor is read with the limits of every XML text (ParseXmlText: no DTD or entity
// expansion, UTF-8 only, bounded size, depth and attributes), the same the backup wrote it
// under. Every element and attribute other than the rewritten references, sizes and formats is
// written back as stored. Never throws.
#include <string>

#include "engine/RestoredFiles.h"

// Writes FileName (created or replaced). A File reference that names a converted disk (its
// href, percent-decoded or as written, equal to an entry's BackupFileName, ASCII case
// ignored) gets that disk's href: relative to the OVF's folder when the disk lies in it or
// below (the folder prefix compared exactly), else "file://" and the full path; percent-encoded
// with "/" kept. Other File references are removed; their Disk entries lose ovf:fileRef, and
// every Disk entry loses ovf:populatedSize. The file is written indented; one that would be
// larger than the XML limit is refused, nothing written. False with ErrorDesc on failure.
bool SaveConvertedOVF(const std::string& OVFDescriptor, const std::string& FileName,
                      const TRestoredFiles& RestoredFiles, std::string& ErrorDesc);

// AHref with each "%" and two hexadecimal digits (either case) replaced by that byte; empty
// when a "%" is not followed by two hexadecimal digits.
std::string DecodeOVFHref(const std::string& AHref);
