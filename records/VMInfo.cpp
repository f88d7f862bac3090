/*
 * Converts a VM record to a flat list of key/value strings and back. Tables pair each VM and host
 * key with a pointer to its member, and both directions walk them, so one new row extends writer
 * and reader alike. Disk fields are instead spelled out once in the writer and once in the reader.
 * Reading takes one pair at a time and changes only the field that pair names, so a record should
 * be cleared before its pairs are applied.
 */
#include "records/VMInfo.h"

#include <cstddef>

#include "foundation/TextUtils.h"

namespace {

// Any text that is not blank counts as true, so "0" is true as well as the "X" the writer puts
// out.
bool FlagValue(const std::string& value) { return !TrimText(value).empty(); }

// The text and Boolean fields of a VM and its host, in writing order, with their keys.
struct TTextKey {
  const char* Key;
  std::string TVMInfo::*Field;
};
// Keys are fixed by the stored form and need not match the member: Type_ is stored as "Type",
// OVFDesc as "OVFDescriptor".
const TTextKey kVMTexts[] = {
    {"GuestName", &TVMInfo::GuestName},   {"GuestDesc", &TVMInfo::GuestDesc},
    {"Text", &TVMInfo::Text},             {"Type", &TVMInfo::Type_},
    {"VMName", &TVMInfo::VMName},         {"VMPath", &TVMInfo::VMPath},
    {"VMSMBIOSID", &TVMInfo::VMSMBIOSID}, {"VMInstanceID", &TVMInfo::VMInstanceID},
    {"XMLConfig", &TVMInfo::XMLConfig},   {"OVFDescriptor", &TVMInfo::OVFDesc},
    {"OVFEnv", &TVMInfo::OVFEnv},
};

struct TFlagKey {
  const char* Key;
  bool TVMInfo::*Field;
};
// These keys must stay in upper case: the reader compares them as they stand with an upper-cased
// key, while it folds the text and host keys first.
const TFlagKey kVMFlags[] = {
    {"_CTE", &TVMInfo::changeTrackingEnabled},
    {"_CTS", &TVMInfo::changeTrackingSupported},
    {"_MSS", &TVMInfo::memorySnapshotsSupported},
    {"_QSS", &TVMInfo::quiescedSnapshotsSupported},
    {"_PSS", &TVMInfo::poweredOffSnapshotsSupported},
    {"_SOS", &TVMInfo::snapshotOperationsSupported},
};

struct THostKey {
  const char* Key;
  TSharedText TVMHostInfo::*Field;
};
const THostKey kHostTexts[] = {
    {"HostText", &TVMHostInfo::HostText},     {"HostType", &TVMHostInfo::HostType},
    {"HostName", &TVMHostInfo::HostName},     {"HostID", &TVMHostInfo::HostID},
    {"HostHW", &TVMHostInfo::HostHW},         {"HostIP", &TVMHostInfo::HostIP},
    {"DCText", &TVMHostInfo::DatacenterText}, {"DCType", &TVMHostInfo::DatacenterType},
    {"DCName", &TVMHostInfo::DatacenterName}, {"DCPath", &TVMHostInfo::DatacenterPath},
};

class TPairWriter {
 public:
  TPairWriter(std::string prefix, std::vector<std::string>& out)
      : FPrefix(std::move(prefix)), FOut(out) {}
  void Text(const char* key, const std::string& value) {
    if (!value.empty()) Pair(key, value);
  }
  // Written even when false, so that reading the pair back resets a flag that was set.
  void Flag(const char* key, bool value) { Pair(key, value ? "X" : ""); }
  void Number(const char* key, std::int64_t value) { Pair(key, std::to_string(value)); }

 private:
  void Pair(const char* key, std::string value) {
    FOut.push_back(FPrefix + key);
    FOut.push_back(std::move(value));
  }
  std::string FPrefix;
  std::vector<std::string>& FOut;
};

// Expects the key already in upper case. A new disk field needs a branch here and a line in
// WriteVMInfoValues.
bool ReadDiskValue(TVMDiskInfo& d, const std::string& key, const std::string& value) {
  if (key == "FILENAME") d.FileName = value;
  else if (key == "ROOTFILENAME") d.RootFileName = value;
  else if (key == "CAPACITYKB") TryStrToInt64(TrimText(value), d.CapacitykB_x64);
  else if (key == "DISKTYPE") d.DiskType = value;
  else if (key == "DEVICEKEY") TryStrToInt(TrimText(value), d.DeviceKey);
  else if (key == "CANBACKUP") d.CanBackup = FlagValue(value);
  else if (key == "CHANGEIDAVAIL") d.ChangeIDAvail = FlagValue(value);
  else if (key == "DISKUUID") d.DiskUUID = value;
  else if (key == "CHANGEID") d.ChangeID = value;
  else if (key == "DOBACKUP") d.DoBackup = FlagValue(value);
  else return false;
  return true;
}

}  // namespace

void ClearVMDiskInfo(TVMDiskInfo& disk) { disk = TVMDiskInfo{}; }
void ClearVMHostInfo(TVMHostInfo& host) { host = TVMHostInfo{}; }
void ClearVMInfo(TVMInfo& vm) { vm = TVMInfo{}; }

// Power state, status, disk mode and the disks' provisioning flags have no key, so they do not
// survive a round trip.
void WriteVMInfoValues(const TVMInfo& vm, std::int32_t Index, bool WithHostInfo, bool WithDisks,
                       std::vector<std::string>& Strings) {
  const std::string prefix = Index < 0 ? "VMI" : "VMI[" + std::to_string(Index) + "]";
  TPairWriter w(prefix, Strings);
  for (const auto& t : kVMTexts) w.Text(t.Key, vm.*t.Field);
  for (const auto& f : kVMFlags) w.Flag(f.Key, vm.*f.Field);
  if (WithHostInfo) {
    for (const auto& h : kHostTexts) w.Text(h.Key, vm.VMHostInfo.*h.Field);
  }
  if (!WithDisks) return;
  for (std::size_t i = 0; i < vm.DisksInfo.size(); ++i) {
    const TVMDiskInfo& d = vm.DisksInfo[i];
    // Disk keys nest in the VM's prefix: the first disk of VM 2 has keys such as
    // "VMI[2]DI[0]CapacitykB".
    TPairWriter dw(prefix + "DI[" + std::to_string(i) + "]", Strings);
    dw.Text("FileName", d.FileName);
    dw.Text("RootFileName", d.RootFileName);
    dw.Number("CapacitykB", d.CapacitykB_x64);
    dw.Text("DiskType", d.DiskType);
    dw.Number("DeviceKey", d.DeviceKey);
    dw.Flag("CanBackup", d.CanBackup);
    dw.Flag("ChangeIDAvail", d.ChangeIDAvail);
    dw.Text("DiskUUID", d.DiskUUID);
    dw.Text("ChangeID", d.ChangeID);
    dw.Flag("DoBackup", d.DoBackup);
  }
}

bool ReadVMInfoValue(TVMInfo& vm, const std::string& Key, const std::string& Value) {
  const std::string key = UpperCaseAscii(Key);
  if (key.compare(0, 3, "VMI") != 0) return false;
  std::size_t pos = 3;
  if (pos < key.size() && key[pos] == '[') {
    // The VM's index is skipped, not checked against anything: choosing the record it belongs to
    // is up to the caller.
    ++pos;
    while (pos < key.size() && key[pos] >= '0' && key[pos] <= '9') ++pos;
    if (pos >= key.size() || key[pos] != ']') return false;
    ++pos;
  }
  const std::string rest = key.substr(pos);

  for (const auto& t : kVMTexts)
    if (rest == UpperCaseAscii(t.Key)) {
      vm.*t.Field = Value;
      return true;
    }
  for (const auto& f : kVMFlags)
    if (rest == f.Key) {
      vm.*f.Field = FlagValue(Value);
      return true;
    }
  for (const auto& h : kHostTexts)
    if (rest == UpperCaseAscii(h.Key)) {
      vm.VMHostInfo.*h.Field = Value;
      return true;
    }

  std::int32_t n;
  std::string diskKey;
  if (!ParseIndexedKey("DI", rest, n, diskKey)) return false;
  // Pairs may come in any order: a key for disk 2 in an empty list creates disks 0 to 2, the first
  // two with default values. The limit on n bounds this growth and keeps n + 1 from overflowing.
  if (vm.DisksInfo.size() < static_cast<std::size_t>(n) + 1) vm.DisksInfo.resize(n + 1);
  return ReadDiskValue(vm.DisksInfo[n], diskKey, Value);
}

bool ParseIndexedKey(const std::string& Prefix, const std::string& Key, std::int32_t& Index,
                     std::string& Rest) {
  // The outputs are reset before Key is read, so Rest must not be the same string as Key.
  Index = -1;
  Rest.clear();
  const std::size_t open = Prefix.size();
  // Asking for one character beyond the bracket keeps the digit test below within the key.
  if (Key.size() < open + 2 || Key[open] != '[') return false;
  if (!TextStartsWith(Prefix, Key)) return false;
  std::size_t pos = open + 1;
  if (Key[pos] < '0' || Key[pos] > '9') return false;
  std::int32_t n = 0;
  while (pos < Key.size() && Key[pos] >= '0' && Key[pos] <= '9') {
    n = n * 10 + (Key[pos] - '0');
    // Tested after each digit, so n is at most 100000 before the next one and n * 10 + 9 fits in
    // 32 bits however many digits follow.
    if (n > kMaxIndexedKey) return false;
    ++pos;
  }
  if (pos >= Key.size() || Key[pos] != ']') return false;
  // Set only once the closing bracket is found: "DI[12]FILENAME" gives 12 and "FILENAME", while
  // "DI[12" leaves -1 and an empty rest.
  Index = n;
  Rest = Key.substr(pos + 1);
  return true;
}
