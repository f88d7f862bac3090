#pragma once
// The "Settings" of a restore or conversion run: the job as rows of the Action page's grid and
// as lines of the run log, written together when the run starts. Labels and label-like values
// come with their localised twins. No row or line holds a password, only whether one is set.
// Window thread; nothing raises except std::bad_alloc.
#include <cstdint>
#include <functional>
#include <string>

#include "app/jobs/BackupSettingsTexts.h"
#include "foundation/RunLog.h"
#include "records/RestoreConfig.h"

// Adds one grid row (kind unknown, no time); an empty row is a pair of empty texts.
using TSettingsRowSink = std::function<void(const TLocText& ARow)>;

// The rows and lines of a restore job, into the sub-section the caller has opened.
void WriteRestoreSettings(const TRestoreConfig& AConfig, TLogFile& ALog, const TSettingsRowSink& AAddRow);
// The rows and lines of a conversion job, likewise.
void WriteConversionSettings(const TRestoreConfig& AConfig, TLogFile& ALog, const TSettingsRowSink& AAddRow);

// The container a conversion writes, as the settings name it.
struct TConversionFormatDesc {
  std::string Ext;          // ".vmdk", ".vhd", ".qcow2", ".img"; ".???" for an unknown family
  std::string Description;  // "QCOW2 - compressed single file"
  bool Compressed = false;  // a compression line follows
  bool Encrypted = false;   // an encryption line follows
};
TConversionFormatDesc ConversionFormatDesc(const TDiskConversionSettings& S);

// The compression level's name: "none" below 1, else "fastest (1)" to "best (9)".
std::string CompressionLevelName(std::int32_t ALevel);

// The provisioning a restored disk gets: "Thin Provision", "Original (Thin Provision)", ...
std::string ProvisioningText(TRestoreDiskFormat ADestFormat, TRestoreDiskFormat AOriginalFormat);

// A backup's time as the settings show it: "2024.03.05 / 14:07"; "<unknown datetime>" for none.
std::string BackupDateTimeText(TDateTime ADateTime);
