/*
 * Decides whether two records describe one VM, and orders records for the index that looks VMs up.
 * The yes/no test and the three-way comparison go through the same fields, so a change to one
 * needs its counterpart in the other.
 */
#include "records/VMIdentity.h"

#include <cstddef>

#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"

namespace {

std::string Mismatch(const char* what, const std::string& a, const std::string& b) {
  return std::string(what) + " (\"" + a + "\" <> \"" + b + "\")";
}

}  // namespace

bool CheckSameVM(const std::string& SMBIOS_A, const std::string& SMBIOS_B,
                 const std::string& InstanceID_A, const std::string& InstanceID_B,
                 std::string& Reason) {
  Reason.clear();
  // An id set on one side only is a mismatch too; the BIOS ids are not consulted then.
  if (!SameTextAscii(InstanceID_A, InstanceID_B)) {
    Reason = Mismatch("VM Instance ID", InstanceID_A, InstanceID_B);
    return false;
  }
  // Both ids are equal here, so testing one covers both.
  if (!InstanceID_A.empty()) return true;
  if (SameTextAscii(SMBIOS_A, SMBIOS_B)) return true;
  Reason = Mismatch("VM SMBIOS ID", SMBIOS_A, SMBIOS_B);
  return false;
}

bool IsSameVM(const std::string& SMBIOS_A, const std::string& SMBIOS_B,
              const std::string& InstanceID_A, const std::string& InstanceID_B) {
  std::string reason;
  return CheckSameVM(SMBIOS_A, SMBIOS_B, InstanceID_A, InstanceID_B, reason);
}

bool SameVMEntry(const TVMIdentity& A, const TVMIdentity& B) {
  return SameTextAscii(A.Text, B.Text) && SameTextAscii(A.Type_, B.Type_) && SameTextAscii(A.VMName, B.VMName) &&
         SameVMPath(A.VMPath, B.VMPath) && IsSameVM(A.VMSMBIOSID, B.VMSMBIOSID, A.VMInstanceID, B.VMInstanceID);
}

int CompareVMEntries(const TVMIdentity& A, const TVMIdentity& B) {
  if (const int c = CompareTextAscii(A.Text, B.Text)) return c;
  if (const int c = CompareTextAscii(A.Type_, B.Type_)) return c;
  if (const int c = CompareTextAscii(A.VMName, B.VMName)) return c;
  if (const int c = CompareTextAscii(ExtractDSFileName(A.VMPath), ExtractDSFileName(B.VMPath))) return c;
  // As IsSameVM: the instance ids decide when set, the BIOS ids when both are empty.
  if (const int c = CompareTextAscii(A.VMInstanceID, B.VMInstanceID)) return c;
  // Reached only with equal instance ids, so an empty one in A means an empty one in B.
  return A.VMInstanceID.empty() ? CompareTextAscii(A.VMSMBIOSID, B.VMSMBIOSID) : 0;
}

std::size_t TVMEntryIndex::Find(const TVMIdentity& AVM) const {
  // The map compares through its pointers, so the address of a record that was never added serves
  // as a key.
  const auto it = FFirst.find(&AVM);
  return it == FFirst.end() ? npos : it->second;
}
