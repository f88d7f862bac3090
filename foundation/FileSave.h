#pragma once
// Whole-file save and load. Saves replace the file atomically (see TSafeFileStream). All answer
// false with ErrorText "EXCEPTION <class> (<help context>) <message>" and never raise; ErrorText
// is emptied first. NewFileMode is the permission of a file that did not exist (0600 for files
// holding passwords); an existing file keeps its own.
#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/Stream.h"

// Copies the whole of Source, from its beginning.
bool SaveStreamToFile(const std::string& FileName, TStream& Source, std::string& ErrorText,
                      mode_t NewFileMode = 0666);
// Empties Target (also when the file cannot be opened), then fills it with the file; Target's
// position ends after the data.
bool LoadFileToStream(const std::string& FileName, TStream& Target, std::string& ErrorText);
bool SaveAnsiStrToFile(const std::string& FileName, const std::string& Data, std::string& ErrorText,
                       mode_t NewFileMode = 0666);
bool SaveBytesToFile(const std::string& FileName, const std::vector<uint8_t>& Data, std::string& ErrorText,
                     mode_t NewFileMode = 0666);

// "EXCEPTION <class> (<help context>) <message>".
std::string FileExceptionText(const std::exception& e);
