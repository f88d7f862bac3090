#pragma once
// What names a VM, and whether two records describe the same VM. The instance ids decide
// when they are set; the BIOS (SMBIOS) ids decide only when both instance ids are empty. Ids
// compare ASCII case-insensitively. A value record and functions of their arguments only; none
// raises.
#include <cstddef>
#include <cstdint>
#include <map>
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

// Negative, zero or positive: an order of records in which those SameVMEntry takes for one VM
// are neighbours (zero exactly when it holds).
int CompareVMEntries(const TVMIdentity& A, const TVMIdentity& B);

// A job's entries by the VM they name: the first entry naming a VM in some log n comparisons,
// where a job lists up to 100,001 VMs and as many excluded ones and each VM of a host's
// inventory is looked up. Points to the records added, which must outlive it; one thread.
class TVMEntryIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  TVMEntryIndex() : FFirst(TLess{&FSteps}) {}
  TVMEntryIndex(const TVMEntryIndex&) = delete;
  TVMEntryIndex& operator=(const TVMEntryIndex&) = delete;

  // Keeps AIndex for the VM AEntry names, unless an entry added before names it.
  void Add(const TVMIdentity& AEntry, std::size_t AIndex) { FFirst.emplace(&AEntry, AIndex); }
  // The index kept for the VM AVM is (SameVMEntry), or npos.
  std::size_t Find(const TVMIdentity& AVM) const;
  // Pairs of records compared so far.
  std::uint64_t Steps() const { return FSteps; }

 private:
  struct TLess {
    std::uint64_t* Steps;
    bool operator()(const TVMIdentity* A, const TVMIdentity* B) const {
      ++*Steps;
      return CompareVMEntries(*A, *B) < 0;
    }
  };
  std::uint64_t FSteps = 0;
  std::map<const TVMIdentity*, std::size_t, TLess> FFirst;
};
