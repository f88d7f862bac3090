// The VM sub-folder of a rotated job keeps VMs apart whose names clean to one folder name.
#include <gtest/gtest.h>

#include "app/jobs/VMSubFolder.h"
#include "tests/engine/RotatedFolders.h"
#include "tests/support/TempFolder.h"

namespace {

TVMInfo OtherVM() {
  TVMInfo vm = SampleVM();
  vm.VMSMBIOSID = "4222cccc";
  vm.VMInstanceID = "5022cccc";
  return vm;
}

struct TVMIds {
  std::string Name, SMBIOS, Instance;
};

}  // namespace

TEST(VMSubFolder, Choice) {
  const TVMInfo sample = SampleVM();
  const TVMIds web{"web", sample.VMSMBIOSID, sample.VMInstanceID};
  struct TCase {
    const char* Name;
    bool Rotation;
    // Backups made before the run: folder below the temporary root, folder name, VM.
    std::vector<std::tuple<std::string, std::string, TVMInfo>> Existing;
    std::vector<TVMIds> VMs;  // in the order of the run
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"names that clean alike", true, {}, {{"db 1", "41", "50a"}, {"DB_1", "42", "50b"}}, {"DB_1", "DB_1_50B"}},
      {"a name of symbols", true, {}, {{"%%", "41", "50a"}}, {"_50A"}},
      {"without instance id the BIOS id", true, {}, {{"db", "41", ""}, {"DB", "42x", ""}}, {"DB", "DB_42X"}},
      {"newest backup of another VM", true,
       {{"bk/WEB", "VMW2026_12_01_10_00F%1", sample}, {"bk/WEB", "VMW2026_12_02_10_00F%2", OtherVM()}},
       {web},
       {"WEB_5011AAAA-BBBB"}},
      {"newest backup of this VM", true,
       {{"bk/WEB", "VMW2026_12_01_10_00F%1", OtherVM()}, {"bk/WEB", "VMW2026_12_02_10_00F%2", sample}},
       {web},
       {"WEB"}},
      {"newest full backup of another VM", true, {{"full/WEB", "VMW2026_12_01_10_00F%3", OtherVM()}}, {web},
       {"WEB_5011AAAA-BBBB"}},
      {"simple backups keep the name", false, {{"bk/WEB", "VMW2026_12_02_10_00F%2", OtherVM()}},
       {web, {"WEB", "41", "50a"}},
       {"WEB", "WEB"}},
  };
  for (const auto& c : cases) {
    TTempFolder tmp("jobsub");
    for (const auto& [folder, name, vm] : c.Existing) MakeBackupFolder(tmp / folder, name, "", vm);
    TVMBackupParams P;
    P.BackupsRotation = c.Rotation;
    P.BackupsFolder = tmp / "bk";
    P.FullBackupsFolderExpanded = tmp / "full";
    // The same choice on the next run: nothing here depends on what the backups write later.
    for (int run = 0; run < 2; ++run) {
      std::vector<std::string> taken, chosen;
      for (const auto& vm : c.VMs) chosen.push_back(ChooseVMSubFolder(P, vm.Name, vm.SMBIOS, vm.Instance, taken));
      EXPECT_EQ(chosen, c.Expected) << c.Name;
      EXPECT_EQ(taken, c.Expected) << c.Name;
    }
  }
}

// The folder a VM got because another VM's backups fill its plain name stays the VM's folder,
// and the other VM keeps the plain name.
TEST(VMSubFolder, TwoVMsKeepTheirFolders) {
  TTempFolder tmp("jobsub");
  const TVMInfo a = SampleVM(), b = OtherVM();
  TVMBackupParams P;
  P.BackupsRotation = true;
  P.BackupsFolder = tmp / "bk";
  std::vector<std::string> taken;
  const std::string fa = ChooseVMSubFolder(P, "web", a.VMSMBIOSID, a.VMInstanceID, taken);
  const std::string fb = ChooseVMSubFolder(P, "Web", b.VMSMBIOSID, b.VMInstanceID, taken);
  ASSERT_EQ(fa, "WEB");
  ASSERT_EQ(fb, "WEB_5022CCCC");
  MakeBackupFolder(tmp / ("bk/" + fa), "VMW2026_12_01_10_00F%1", "", a);
  MakeBackupFolder(tmp / ("bk/" + fb), "VMW2026_12_01_10_00F%1", "", b);
  // Next run, in the other order.
  taken.clear();
  EXPECT_EQ(ChooseVMSubFolder(P, "Web", b.VMSMBIOSID, b.VMInstanceID, taken), "WEB_5022CCCC");
  EXPECT_EQ(ChooseVMSubFolder(P, "web", a.VMSMBIOSID, a.VMInstanceID, taken), "WEB");
}
