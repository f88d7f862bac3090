#pragma once
// The program's file and product versions, as the run-log headers and the About box show them.
#include <string>

// "FileVersion" of the program, e.g. "2.0.0.0".
const std::string& GetAppFileVersion();
// "ProductVersion" of the program, e.g. "2.0.0".
const std::string& GetAppProductVersion();
