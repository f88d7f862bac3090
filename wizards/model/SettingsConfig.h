#pragma once
// A backup job into the settings wizard's pages and back: InitFromConfig fills a state from a
// job (the VM selection goes aside into the selection's Initial fields), GetConfig builds a job
// from the pages or names the first invalid value. Both are made of the pages' own parts
// (SettingsPageConfig.h), in page order. Also the check of a typed server address. None raises.
#include <string>

#include "records/BackupConfig.h"
#include "wizards/model/SettingsPageConfig.h"
#include "wizards/model/SettingsState.h"
#include "wizards/model/VMSelection.h"

// A host name, an IPv4 address or a bracketed IPv6 address, each with an optional ":port"
// (1..65535). Anything that would change the URL built from it ("/", "@", "?", "#", blanks,
// control characters, a second ":") is refused with a text naming the address.
bool CheckServerAddress(const std::string& Addr, std::string& ErrorDesc);

void InitFromConfig(TSettingsState& S, TVMSelection& Selection, const TBackupConfig& Config);
bool GetConfig(const TSettingsState& S, const TVMSelection& Selection, TBackupConfig& Config, std::string& ErrorDesc);
