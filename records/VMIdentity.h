#pragma once
// What names a VM, and whether two records describe the same VM. The instance ids decide
// when they are set; the BIOS (SMBIOS) ids decide only when both instance ids are empty. Ids
// compare ASCII case-insensitively. A value record and functions of their arguments only; none
// raises.
#include <string>

// The fields every record of a VM carries, whether the host described it or a job names it.
struct TVMIdentity {
  std::string GuestName;
  std::string GuestDesc;
  std::string Text, Type_;  // the VM's managed object reference
  std::string VMName;
  std::string VMPath;  // datastore path of the ".vmx" file
  std::string VMSMBIOSID;
  std::string VMInstanceID;
};

// Reason is emptied, and on false names the ids that differ.
bool CheckSameVM(const std::string& SMBIOS_A, const std::string& SMBIOS_B,
                 const std::string& InstanceID_A, const std::string& InstanceID_B,
                 std::string& Reason);
bool IsSameVM(const std::string& SMBIOS_A, const std::string& SMBIOS_B,
              const std::string& InstanceID_A, const std::string& InstanceID_B);

// The same VM entry: the same reference and name (ASCII case ignored), the same ".vmx" file
// name (SameVMPath) and the same VM by its ids (IsSameVM).
bool SameVMEntry(const TVMIdentity& A, const TVMIdentity& B);
