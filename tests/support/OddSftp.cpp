/*
 * Builds the server's command line and reads its report back as name and count pairs; a report
 * that cannot be opened gives an empty map.
 */
#include "tests/support/OddSftp.h"

#include <fstream>

std::vector<std::string> OddSftpCommand(const std::string& AMode, const std::string& AReportFile) {
  return {BG_ODD_SFTP_PROGRAM, AMode, AReportFile};
}

std::map<std::string, std::int64_t> OddSftpCounts(const std::string& AReportFile) {
  std::map<std::string, std::int64_t> counts;
  std::ifstream in(AReportFile);
  std::string name;
  std::int64_t count = 0;
  while (in >> name >> count) counts[name] = count;
  return counts;
}
