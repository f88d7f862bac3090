#pragma once
#include <string>

// Full path of the running program file (links resolved); empty when the system cannot tell.
std::string GetProgramFileName();
