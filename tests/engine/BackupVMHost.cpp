/*
 * Runs backups of a test host's first VM and finds the files behind its disks. The constructor
 * connects and reads the VM once; backups and disk lookups then start from that stored record.
 * LiveDataFile and FrozenDataFile read the descriptors anew on each call, so their answers follow
 * the snapshots, and ChangeLiveDisk writes to whatever file LiveDataFile names at that moment.
 * CompareChain needs no host: it checks a finished container chain against a raw image.
 */
#include "BackupVMHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "storage/disks/Disk_VHD.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TestHostControl.h"
#include "engine/backupinfo/BackupInfo.h"

namespace fs = std::filesystem;

namespace {

// Takes the first line that starts with AKey and returns what follows its first '=', so
// "data=a.vmdk" gives "a.vmdk" for the key "data=". No match gives an empty string.
std::string DescriptorValue(const std::string& AText, const std::string& AKey) {
  std::string found;
  std::size_t pos = 0;
  while (pos < AText.size()) {
    std::size_t end = AText.find('\n', pos);
    if (end == std::string::npos) end = AText.size();
    const std::string line = AText.substr(pos, end - pos);
    if (line.rfind(AKey, 0) == 0) {
      found = line.substr(line.find('=') + 1);
      break;
    }
    pos = end + 1;
  }
  return found;
}

}  // namespace

TVMBackupParams BackupParams(const std::string& AFolder, bool ARotated, std::int32_t AFull, std::int32_t ADiff,
                             TDiskFileFormat AFormat) {
  TVMBackupParams p;
  p.BackupsRotation = ARotated;
  p.BackupsFolder = AFolder;
  p.BR_Full = AFull;
  p.BR_Diff = ADiff;
  p.MaxDiffSizeValue = 100;
  p.MaxDiffSizeUnit = mdbsuPercent;
  p.FullFileFormat = p.DiffFileFormat = AFormat;
  return p;
}

TBackupVMHost::TBackupVMHost(std::int64_t ADiskKB) : Log({}, true, {}), Server(&Log) {
  ::setenv("BG_VDDK_MAP", Host.VixMapFile().c_str(), 1);
  // The size must be set before the VM is read below, because ChangeLiveDisk takes its bounds from
  // the capacity stored in VM.
  if (ADiskKB > 0) TestHostControl(Host, "disksize?kb=" + std::to_string(ADiskKB), true);
  Clock.RealTicks = Clock.StandStill = true;
  Server.SetClock(Clock);
  ConnectToTestHost(Server, Host);
  VM = FirstTestHostVM(Server);
  for (TVMDiskInfo& disk : VM.DisksInfo) disk.DoBackup = true;
}

TBackupVMOutcome TBackupVMHost::Backup(const TVMBackupParams& AParams, TBackupType AType, const TDateTime& ADTM,
                                       const std::string& ASubFolder, TRotatedBackupsList* AProtected,
                                       const TProgressCallbackFnc& AProgress, const TStopQueryFnc& AStop) {
  TBackupVMOutcome out;
  // BackupVM gets a copy, so whatever a run does to its argument, the next backup starts from the
  // same VM and disk selection.
  TVMInfo vm = VM;
  const TBackupVMRequest request{.DatacenterPathName = VM.VMHostInfo.DatacenterPath,
                                 .VMSubFolder = ASubFolder,
                                 .ProtectedBackups = AProtected,
                                 .BackupDTM = ADTM,
                                 .BackupType = AType,
                                 .ProgressCallBack = AProgress,
                                 .StopQuery = AStop};
  TBackupVMOutput made;
  out.Result = BackupVM(Server, AParams, vm, request, made, out.Error);
  // The output is copied whatever the result, so a test can also look at what a failed run left in
  // it.
  out.BackupFolder = made.BackupFolder;
  out.DiskBackupFolder = made.DiskBackupFolder;
  out.Details = made.BackupDetails;
  out.Warnings = made.WarningsBits;
  return out;
}

std::string TBackupVMHost::LocalPath(const std::string& ADatastorePath) const { return Host.LocalPath(ADatastorePath); }

// The descriptor names its data file relative to its own folder, hence the folder is put in front.
// A disk index out of range throws from at().
std::string TBackupVMHost::LiveDataFile(std::size_t ADisk) const {
  const std::string descriptor = LocalPath(VM.DisksInfo.at(ADisk).RootFileName);
  const std::string folder = descriptor.substr(0, descriptor.rfind('/') + 1);
  return folder + DescriptorValue(ReadWholeFile(descriptor), "data=");
}

std::string TBackupVMHost::FrozenDataFile(std::size_t ADisk) const {
  // Each snapshot names its frozen copy in the descriptor that was live when it was taken (the
  // base, then each delta); the newest snapshot has the highest number.
  const std::string descriptor = LocalPath(VM.DisksInfo.at(ADisk).RootFileName);
  const fs::path folder = fs::path(descriptor).parent_path();
  const std::string stem = fs::path(descriptor).stem();
  long best = -1;
  std::string frozen;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename();
    // Delta descriptors share the base's stem as a prefix. The "-flat" files are skipped by name
    // because they hold disk data, not descriptor text.
    if (name.rfind(stem, 0) != 0 || e.path().extension() != ".vmdk" || name.find("-flat") != std::string::npos)
      continue;
    const std::string text = ReadWholeFile(e.path());
    for (std::size_t pos = text.find("frozen."); pos != std::string::npos; pos = text.find("frozen.", pos + 1)) {
      const std::size_t eq = text.find('=', pos), end = text.find('\n', pos);
      const std::string key = text.substr(pos + 7, eq - pos - 7);
      // The digits after the key's last '-' are compared as a number: "frozen.snapshot-12=a.vmdk"
      // gives the key "snapshot-12" and 12, which beats 9, though as text "9" would sort higher.
      // The order in which the directory lists its files therefore does not matter.
      const long number = std::strtol(key.substr(key.rfind('-') + 1).c_str(), nullptr, 10);
      if (number > best) {
        best = number;
        frozen = (folder / text.substr(eq + 1, end - eq - 1)).string();
      }
    }
  }
  return frozen;
}

// The same seed and count give the same offsets, lengths and bytes on a disk of the same size, so
// a change can be repeated exactly. The disk must be larger than 700 bytes, and its size less 700
// must fit in 32 bits.
void TBackupVMHost::ChangeLiveDisk(std::size_t ADisk, std::uint32_t ASeed, int ACount) {
  const std::string file = LiveDataFile(ADisk);
  const std::int64_t size = VM.DisksInfo.at(ADisk).CapacitykB_x64 * 1024;
  // Opening for both reading and writing keeps the existing content; output mode alone would
  // truncate the file.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::uint32_t x = ASeed * 2654435761U + 7;
  for (int i = 0; i < ACount; ++i) {
    x = x * 1103515245U + 12345U;
    // The offset is at most size - 701 and a run at most 700 bytes long, so the last byte written
    // is at size - 2 or before and the file never grows.
    const std::int64_t at = static_cast<std::int64_t>(x % static_cast<std::uint32_t>(size - 700));
    std::string bytes(1 + x % 700, static_cast<char>(ASeed + i));
    // Some runs write zeros, which a differencing container must store over its parent's data.
    if (i % 3 == 2) bytes.assign(bytes.size(), '\0');
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Stream errors persist, so this one check after the loop also catches a file that did not open.
  if (!f.good()) throw std::runtime_error("cannot write " + file);
}

std::vector<std::string> TBackupVMHost::OwnSnapshots() {
  TVMInfo vm;
  TVMBackupSnapshots own;
  std::string error;
  std::vector<std::string> names;
  // The failure is returned as if it were a snapshot name, so a test that expects an empty list
  // fails and shows the error.
  if (!Server.GetVMInfo(VM.Text, VM.Type_, vm, own, error)) return {"GetVMInfo fail : " + error};
  for (const TVMBackupSnapshot& s : own) names.push_back(s.Name);
  return names;
}

std::string TBackupVMHost::BackupFile(const std::string& AFolder, std::size_t ADisk) {
  std::string info, error;
  TFilesForBackup files;
  TBackupDetails details;
  // The order matters: the first call supplies the file name that the second loads, and only then
  // can the index be checked against the list. A failure at any step gives an empty string.
  if (!TBackupInfo::GetBackupInfoFileName(AFolder, "", info) ||
      !TBackupInfo::LoadBackupInfo(AFolder, info, files, details, error) || ADisk >= files.size())
    return "";
  return AFolder + "/" + files[ADisk].BackupFileName;
}

bool TBackupVMHost::Logged(const std::string& AText) const {
  std::string line;
  for (int i = 0; Log.GetMessage(i, line); ++i)
    if (line.find(AText) != std::string::npos) return true;
  return false;
}

std::string CompareChain(const std::string& ATop, const std::string& ARaw, const std::string& APassword,
                         int ALayers) {
  // The extension picks the reader and is also passed to qemu-img as the format name, so it has to
  // be one that qemu-img knows, such as qcow2 or vmdk.
  const std::string ext = ATop.substr(ATop.rfind('.') + 1);
  if (ext == "vhd") {
    std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
    std::string error;
    const auto factory = [](const std::string&) { return std::make_unique<TReadVirtualDisk_VHD>(65536); };
    if (OpenReadDiskChain(ATop, "", {}, factory, chain, error) != ordOK) return "open: " + error;
    const std::string raw = ReadWholeFile(ARaw);
    // With equal sizes established first, the loop's sector count, taken from the raw image, also
    // fits the chain: 1 MB makes 2048 sectors of 512 bytes.
    if (chain[0]->TotalSize_x64() != static_cast<std::int64_t>(raw.size())) return "size differs";
    TVirtualDiskThreadVars vars;
    std::string sector(512, '\0');
    for (std::int64_t s = 0; s * 512 < static_cast<std::int64_t>(raw.size()); ++s) {
      bool unused = false, zeroed = false;
      if (!chain[0]->ReadSector_x64(vars, s, reinterpret_cast<std::uint8_t*>(sector.data()), unused, zeroed, error))
        return "sector " + std::to_string(s) + ": " + error;
      if (raw.compare(static_cast<std::size_t>(s * 512), 512, sector) != 0)
        return "sector " + std::to_string(s) + " differs";
    }
    return "";
  }
  std::vector<std::string> args;
  if (!APassword.empty()) {
    // The one password is repeated for each layer, so ALayers must match the chain's depth.
    args = QemuQcow2ImageOpts(ATop, std::vector<std::string>(static_cast<std::size_t>(ALayers), APassword));
    args.push_back("driver=raw,file.filename=" + ARaw);
  } else {
    args = {"-f", ext, "-F", "raw", ATop, ARaw};
  }
  std::string out;
  // A nonzero exit without output still has to return some text, since an empty string means
  // equal.
  return QemuImgCompare(args, &out) == 0 ? std::string() : out.empty() ? "differs" : out;
}
