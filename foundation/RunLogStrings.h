#pragma once
// The words the run-log writers and the log viewer summary show in the user's language.
// One table holds them; a translation replaces that table's texts and nothing else.
#include <string>

enum TRunLogString {
  rlsMsgUnknown,
  rlsMsgInformation,
  rlsMsgError,
  rlsMsgWarning,
  rlsYes,
  rlsNo,
  rlsDateTime,
  rlsProductVersion,
  rlsExeFileVersion,
  rlsUserName,
  rlsComputerName,
  rlsAccessCredentials,
  rlsNetworkPaths,
  rlsQLanternTask,
  rlsDescription,
  rlsNotMapped,
  rlsUnknownUser,
};

// The localised text of one entry.
const std::string& RunLogResStr(TRunLogString Id);
