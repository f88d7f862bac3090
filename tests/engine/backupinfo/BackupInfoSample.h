#pragma once
// A backup whose values need every escape of the file (";", "#", ",", CR LF, "<", ">", "|",
// non-ASCII text, bytes 0x00 and 0xFF), with false flags, GUIDs and an unsigned time stamp
// above 2^31; and helpers to write its content files and edit stored pairs.
#include <ostream>
#include <string>

#include "engine/backupinfo/BackupInfo.h"

inline void PrintTo(TBackupInfoFailure AFailure, std::ostream* os) { *os << static_cast<int>(AFailure); }

TBackupDetails SampleDetails();
// One disk with two content files and two metadata pairs (the second without a value).
TFilesForBackup SampleFiles();
// The same disk and a second one with other names, no parent and false flags.
TFilesForBackup SampleFilesTwoDisks();

// Writes every content file the records name into AFolder, of its recorded size.
void WriteContentFiles(const std::string& AFolder, const TFilesForBackup& AFiles);
// Saves the records and returns the file's bytes; the test fails when the save does.
std::string SaveAndRead(const std::string& AFileName, const TFilesForBackup& AFiles, const TBackupDetails& ADetails);

// Edits of a stored file's items: drops the pair of AKey (escaped as stored); WithPair also
// appends AKey with AValue (given escaped), which then wins over any earlier pair.
std::string WithoutPair(std::string AContent, const std::string& AKey);
std::string WithPair(const std::string& AContent, const std::string& AKey, const std::string& AValue);
