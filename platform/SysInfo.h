#pragma once
// Names of the user and the machine the program runs as and on.
#include <string>

// The name of the effective user; empty when it cannot be found.
std::string GetUserNameStr();
// The host name up to its first "."; empty on failure.
std::string GetComputerNameStr();
// The account the process runs under. Linux accounts carry no domain, so this is the same name as
// GetUserNameStr.
std::string GetProcessUserName();
// The account named by a launcher in the start-up window title. Linux passes no such title to a
// process, so this is always empty.
std::string GetAccessCredentials();
