#pragma once
// Whether two records describe the same VM. The instance ids decide when they are set; the
// BIOS (SMBIOS) ids decide only when both instance ids are empty. Ids compare ASCII
// case-insensitively. Functions of their arguments only; none raises.
#include <string>

// Reason is emptied, and on false names the ids that differ.
bool CheckSameVM(const std::string& SMBIOS_A, const std::string& SMBIOS_B,
                 const std::string& InstanceID_A, const std::string& InstanceID_B,
                 std::string& Reason);
bool IsSameVM(const std::string& SMBIOS_A, const std::string& SMBIOS_B,
              const std::string& InstanceID_A, const std::string& InstanceID_B);
