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

// Takes the full backup AFull of AList out of the rotation: the backups resting on it are
// deleted first, newest first; then, with AToMonth, it is moved to a month backup under ARoot,
// and deleted when that move fails or without AToMonth. While something still rests on it,
// it stays as it is. AFull becomes null when its record was freed.
void RetireFullBackup(TVirtualIO& AIO, TRotatedBackupsList& AList, TRotatedBackupInfo*& AFull, bool AToMonth,
                      const std::string& ARoot, const std::string& APrefix);

// Deletes the oldest month backups (invalid ones first) beyond AHistoryMonths, or all of them
// when month backups are off (AHistoryDayOfMonth <= 0); what rests on a month backup goes first.
void PurgeMonthBackups(TVirtualIO& AIO, TRotatedBackupsList& AList, std::int32_t AHistoryMonths,
                       std::int32_t AHistoryDayOfMonth);
