/*
 * Builds a small set of stored backups on disk for the wizard tests and gives them the means to
 * check it. MakeBackups writes raw disk contents, turns them into QCOW2 containers with qemu-img,
 * then saves info files whose disk records come from StoredDisk and whose VM comes from StoredVM.
 * Sizes and container names are repeated across these pieces and must stay in step. A test can
 * take FolderState before and after a walk and compare the two lists.
 */
#include "tests/wizards/RestoreWizardBackups.h"

#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <filesystem>

#include "tests/support/BackupFolders.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

// A fills 0 to 96 KiB and B 512 to 600 KiB, upper ends exclusive, so StoredDiskBytes must not drop
// below 614400.
std::string Pattern(char A, char B) {
  std::string s(StoredDiskBytes, '\0');
  std::fill(s.begin(), s.begin() + 96 * 1024, A);
  std::fill(s.begin() + 512 * 1024, s.begin() + 600 * 1024, B);
  return s;
}

TFileForBackup StoredDisk(const std::string& ARoot, const std::string& AFile) {
  TFileForBackup d;
  d.DiskFileName = d.RootDiskFileName = "[ds1] web/" + ARoot + ".vmdk";
  d.CapacitykB_x64 = StoredDiskBytes / 1024;
  d.DiskType = "VirtualDiskFlatVer2BackingInfo";
  d.DeviceKey = ARoot == "web" ? 2000 : 2001;
  d.CanBackup = d.ChangeIDAvail = true;
  d.DiskUUID = "6000C29a-" + ARoot;
  d.BackupFileName = AFile;
  // 98304 bytes, the populatedSize that StoredVM's descriptor states for each disk.
  d.UsedSizeB_x64 = 96 * 1024;
  d.Files = {{AFile, 96 * 1024}};
  return d;
}

namespace {

// The VM as a backup stores it, with the OVF descriptor the host gave for its two disks.
TVMInfo StoredVM() {
  TVMInfo vm = SampleVM();
  // The hrefs match the container names MakeBackups writes, and 1 * 2^20 bytes equals
  // StoredDiskBytes.
  vm.OVFDesc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Envelope xmlns=\"http://schemas.dmtf.org/ovf/envelope/1\" "
      "xmlns:ovf=\"http://schemas.dmtf.org/ovf/envelope/1\">\n"
      "  <References>\n"
      "    <File ovf:href=\"web.qcow2\" ovf:id=\"file1\"/>\n"
      "    <File ovf:href=\"web_1.qcow2\" ovf:id=\"file2\"/>\n"
      "  </References>\n"
      "  <DiskSection>\n"
      "    <Info>Virtual disk information</Info>\n"
      "    <Disk ovf:capacity=\"1\" ovf:capacityAllocationUnits=\"byte * 2^20\" ovf:diskId=\"vmdisk1\" "
      "ovf:fileRef=\"file1\" ovf:populatedSize=\"98304\"/>\n"
      "    <Disk ovf:capacity=\"1\" ovf:capacityAllocationUnits=\"byte * 2^20\" ovf:diskId=\"vmdisk2\" "
      "ovf:fileRef=\"file2\" ovf:populatedSize=\"98304\"/>\n"
      "  </DiskSection>\n"
      "  <VirtualSystem ovf:id=\"web\">\n"
      "    <Info>A virtual machine</Info>\n"
      "    <Name>web</Name>\n"
      "  </VirtualSystem>\n"
      "</Envelope>\n";
  return vm;
}

}  // namespace

void MakeBackups(const std::string& ARoot) {
  const std::string full = ARoot + "/backups/web/full", incr = ARoot + "/backups/web/incr", frozen = ARoot + "/frozen";
  for (const auto& f : {full, incr, frozen}) fs::create_directories(f);
  WriteWholeFile(frozen + "/web0.raw", Pattern('\x11', '\x22'));
  WriteWholeFile(frozen + "/web1.raw", Pattern('\x33', '\x44'));
  WriteWholeFile(frozen + "/web.raw", Pattern('\x55', '\x22'));  // the incremental's state of disk 1
  // On failure QVERIFY returns from this function, which therefore has to be void; no info file is
  // saved after a failed conversion.
  QVERIFY(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", frozen + "/web0.raw", full + "/web.qcow2"}) == 0);
  QVERIFY(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", frozen + "/web1.raw", full + "/web_1.qcow2"}) == 0);
  // The relative backing name is resolved from the new image's folder, incr, so it means the
  // container made above, which has to exist first.
  QVERIFY(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", "-F", "qcow2", "-B", "../full/web.qcow2",
                          frozen + "/web.raw", incr + "/web.qcow2"}) == 0);
  QVERIFY(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", frozen + "/web1.raw", incr + "/web_1.qcow2"}) == 0);
  SaveBackupInfoOf(full, "", bckkFull, {StoredDisk("web", "web.qcow2"), StoredDisk("web_1", "web_1.qcow2")},
                   TDateTime::Encode(2026, 12, 1, 22, 0), "", StoredVM());
  SaveBackupInfoOf(incr, "", bckkIncr, {StoredDisk("web", "web.qcow2"), StoredDisk("web_1", "web_1.qcow2")},
                   TDateTime::Encode(2026, 12, 2, 22, 0), full, StoredVM());
}

std::vector<std::string> FolderState(const std::string& AFolder) {
  std::vector<std::string> state;
  for (const auto& e : fs::recursive_directory_iterator(AFolder)) {
    std::string line = e.path().string();
    // Folders contribute their path alone, so one added or removed shows up but a changed folder
    // time does not.
    if (e.is_regular_file())
      line += " " + std::to_string(e.file_size()) + " " +
              std::to_string(e.last_write_time().time_since_epoch().count());
    state.push_back(line);
  }
  // Directory iteration has no specified order; sorting makes two snapshots comparable.
  std::sort(state.begin(), state.end());
  return state;
}

// Visits a parent before its children, so the parent wins when both match; the match on column 0
// is case-sensitive.
QTreeWidgetItem* FindItem(QTreeWidget* Tree, const QString& Contains) {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if ((*it)->text(0).contains(Contains)) return *it;
  return nullptr;
}

