#pragma once
// The purge steps the folder preparation and the deferred rotation share. Local folders only.
#include <cstdint>
#include <string>

class TRotatedBackupsList;
class TVirtualIO;
struct TRotatedBackupInfo;

// The storage the rotation works through: ALocalIO, else the local one.
TVirtualIO& RotationIO(TVirtualIO* ALocalIO);

// The error text of a rotated folder that could not be listed completely.
std::string BackupsListingFailedText(const std::string& AFolder);

// Renames the full backup AFull of AList into a month backup under ARoot and cuts the links of
// its chain. False, with nothing changed, when the folder could not be moved.
bool MoveToMonthBackup(TVirtualIO& AIO, TRotatedBackupsList& AList, TRotatedBackupInfo& AFull, const std::string& ARoot,
                       const std::string& APrefix);

// Deletes the oldest month backups (invalid ones first) beyond AHistoryMonths, or all of them
// when month backups are off (AHistoryDayOfMonth <= 0).
void PurgeMonthBackups(TVirtualIO& AIO, TRotatedBackupsList& AList, std::int32_t AHistoryMonths,
                       std::int32_t AHistoryDayOfMonth);
