/*
 * Moves a backup job into the settings wizard's state and back by running the page converters one
 * after another, and checks a typed server address. Building a job stops at the first converter
 * that fails and hands on its error text, so the order of the calls decides which error the user
 * sees first.
 */
#include "wizards/model/SettingsConfig.h"

#include <algorithm>

namespace {

// Bytes from 0x80 up pass, so host names in non-ASCII letters are accepted. The parameter must
// stay unsigned char: as a signed char such bytes would be negative and fail the test.
bool IsHostChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c >= 0x80;
}

bool IsIPv6Char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The length and digit tests must come before std::stoi, which throws on text without a number or
// on overflow; five digits are at most 99999. Leading zeros pass, so "00080" counts as 80.
bool ValidPort(const std::string& P) {
  if (P.empty() || P.size() > 5) return false;
  if (!std::all_of(P.begin(), P.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int v = std::stoi(P);
  return v >= 1 && v <= 65535;
}

}  // namespace

bool CheckServerAddress(const std::string& Addr, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // Not trimmed: the address goes into the URL exactly as checked.
  const std::string& a = Addr;
  std::string host, port;
  bool ok = !a.empty();
  if (ok && a.front() == '[') {
    const auto close = a.find(']');
    // A close of 1 means "[]", an empty address.
    ok = close != std::string::npos && close > 1;
    if (ok) {
      host = a.substr(1, close - 1);
      ok = std::all_of(host.begin(), host.end(), [](unsigned char c) { return IsIPv6Char(c); }) &&
           host.find(':') != std::string::npos;
      // For "[::1]:443" host is "::1" and rest is ":443"; text after the bracket that does not
      // start with a colon is refused.
      const std::string rest = a.substr(close + 1);
      if (ok && !rest.empty()) ok = rest.front() == ':' && ValidPort(rest.substr(1));
    }
  } else if (ok) {
    const auto colon = a.find(':');
    // Without a colon, substr takes the whole text. A second colon lands in port and fails its
    // digit test, which also refuses an IPv6 address without brackets.
    host = a.substr(0, colon);
    if (colon != std::string::npos) {
      port = a.substr(colon + 1);
      ok = ValidPort(port);
    }
    ok = ok && !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) { return IsHostChar(c); });
  }
  if (!ok)
    ErrorDesc = "Invalid server address \"" + Addr +
                "\".\r\n\r\nEnter a host name, an IPv4 address or an IPv6 address in brackets, optionally "
                "followed by \":\" and a port.";
  return ok;
}

void InitFromConfig(TSettingsState& S, TVMSelection& Selection, const TBackupConfig& C) {
  LoginFromConfig(S, C);
  VMachinesFromConfig(Selection, C);
  BackupTypeFromConfig(S, C);
  BackupSpecsFromConfig(S, C);
  OffsiteFullFromConfig(S, C);
  OffsiteDiffIncrFromConfig(S, C);
  FormatSpecsFromConfig(S, C);
  CompressionFromConfig(S, C);
  EncryptionFromConfig(S, C);
  OptionsFromConfig(S, C);
}

// C is cleared first, so nothing of its earlier content survives. A false return does not undo
// what the converters before the failing one wrote, so C is usable only after true.
bool GetConfig(const TSettingsState& S, const TVMSelection& Selection, TBackupConfig& C, std::string& ErrorDesc) {
  ClearBackupConfig(C);
  ErrorDesc.clear();
  // The selection comes last: that nothing is chosen is said only when every page is right.
  if (!LoginToConfig(S, C, ErrorDesc) || !BackupTypeToConfig(S, C, ErrorDesc) ||
      !BackupSpecsToConfig(S, C, ErrorDesc) || !OffsiteFullToConfig(S, C, ErrorDesc) ||
      !OffsiteDiffIncrToConfig(S, C, ErrorDesc) || !FormatSpecsToConfig(S, C, ErrorDesc) ||
      !CompressionToConfig(S, C, ErrorDesc) || !EncryptionToConfig(S, C, ErrorDesc) ||
      !OptionsToConfig(S, C, ErrorDesc) || !VMachinesToConfig(Selection, C, ErrorDesc))
    return false;
  // An empty machine list is valid only when the job backs up all machines.
  if (!C.BackupAllVM && C.BackupVM.empty()) {
    ErrorDesc = "None virtual machine is selected";
    return false;
  }
  return true;
}
