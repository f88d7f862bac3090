#pragma once
// A backup job into the settings wizard's pages and back: InitFromConfig fills a state from a
// job (the VM selection goes aside into the selection's Initial fields), GetConfig builds a job
// from the pages or names the first invalid value. Also the cipher choices of page 8 and the
// check of a typed server address. None raises.
#include <string>
#include <vector>

#include "records/BackupConfig.h"
#include "wizards/model/SettingsState.h"
#include "wizards/model/VMSelection.h"

// One item of the cipher combos.
struct TDiskEncryptionCB {
  int Index = -1;
  std::string Cipher, Hash;
};
using TDiskEncryptionCBArray = std::vector<TDiskEncryptionCB>;
// The five QCOW2 choices in combo order, with their texts.
const TDiskEncryptionCBArray& QCOW2EncryptionChoices();
std::vector<std::string> QCOW2EncryptionTexts();
// The first choice with the encryption's cipher and hash (folded); -1 when none matches, or
// when the match has neither and the encryption no password.
int SelectDiskEncryptionCB(const TDiskEncryption& Enc, const TDiskEncryptionCBArray& Choices);
// Cipher and hash of the choice at Index; false when there is none.
bool GetDiskEncryptionFromCB(TDiskEncryption& Enc, const TDiskEncryptionCBArray& Choices, int Index);

// The pin in use: the job's thumbprint while the address typed is the job's (folded).
std::string PinnedThumbprintFor(const TSettingsState& S);
// The password a login sends: the job's while the edit holds the placeholder.
std::string LoginPassword(const TSettingsState& S);
// A host name, an IPv4 address or a bracketed IPv6 address, each with an optional ":port"
// (1..65535). Anything that would change the URL built from it ("/", "@", "?", "#", blanks,
// control characters, a second ":") is refused with a text naming the address.
bool CheckServerAddress(const std::string& Addr, std::string& ErrorDesc);

void InitFromConfig(TSettingsState& S, TVMSelection& Selection, const TBackupConfig& Config);
bool GetConfig(const TSettingsState& S, const TVMSelection& Selection, TBackupConfig& Config, std::string& ErrorDesc);
