// The settings wizard's page 1 over a large inventory: a vCenter test host with VMS VMs (in
// folders, some off or suspended), read and shown the way the wizard does, off-screen:
//   load           the login thread's work: connect, the whole inventory in pages, log out
//   re-apply       the inventory taken over with a job that selects every VM one by one
//   by folders     the folder tree built and shown (model and tree view, laid out)
//   by hosts       the same for the tree grouped by hosts (what a type switch rebuilds)
//   dialog login   the wizard's Login button until page 1 is shown (load and tree)
//   dialog switch  the wizard's tree-type box to hosts, and back to folders
// Wall and processor time (this process, all threads) of each, medians of the rounds; the test
// host runs in a process of its own and is not counted in the processor time.
//   bench_settings_tree [VMS] [ROUNDS]   (default 5000 VMs, 3 rounds)
//
// A folder chain of a host's answer, one round in this process (run it under a timer, rounds
// from a shell; a crash is the process's end on a signal):
//   bench_settings_tree chain FOLDERS model    the inventory taken over, the folder tree built
//                                              and sorted, then freed
//   bench_settings_tree chain FOLDERS widget   that tree shown in the view (laid out, painted),
//                                              then cleared
// FOLDERS folders in a chain below the datacenter's VM folder, one VM in the last. Prints
// "PEAK_KIB SECONDS RESULT": the resident memory the step added at its peak, its seconds, and
// the VMs and deepest level the tree held. bench/compare_settings_chain.sh runs it against another
// build, round by round.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "controls/UiPrompts.h"
#include "tests/support/InventoryNodes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"
#include "wizards/SettingsDlg.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/HostLoginThread.h"
#include "wizards/model/RecentServerAddr.h"

namespace {

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Nothing is asked in a run that goes well: any prompt is printed and answered no.
class TBenchPrompts : public TUiPrompts {
 public:
  int Shown = 0;
  TPromptAnswer ShowMessage(TPromptKind, const QString&, const QString& Text) override {
    ++Shown;
    std::fprintf(stderr, "prompt: %s\n", Text.toUtf8().constData());
    return TPromptAnswer::No;
  }
  QString OpenFileName(const TFileDialogRequest&) override { return {}; }
  QString ChooseFolder(const QString&, const QString&) override { return {}; }
  int ShowModal(QDialog&) override { return 0; }
  bool InputText(const QString&, const QString&, QString&) override { return false; }

 protected:
  QString ChooseSaveFileName(const TFileDialogRequest&) override { return {}; }
};

struct TTimes {
  std::vector<double> Wall, Cpu;
};

class TStages {
 public:
  // Runs AWork once, timed under AName; false when it said so.
  bool Time(const std::string& AName, const std::function<bool()>& AWork) {
    const double wall = NowSeconds(), cpu = CpuSeconds();
    const bool ok = AWork();
    FTimes[AName].Wall.push_back(NowSeconds() - wall);
    FTimes[AName].Cpu.push_back(CpuSeconds() - cpu);
    if (std::find(FOrder.begin(), FOrder.end(), AName) == FOrder.end()) FOrder.push_back(AName);
    return ok;
  }
  void Print() const {
    std::printf("%-26s %9s %9s   %s\n", "stage", "wall s", "cpu s", "wall s of each round");
    for (const std::string& name : FOrder) {
      const TTimes& t = FTimes.at(name);
      std::string rounds;
      for (double w : t.Wall) rounds += std::to_string(w).substr(0, 6) + " ";
      std::printf("%-26s %9.3f %9.3f   %s\n", name.c_str(), Median(t.Wall), Median(t.Cpu), rounds.c_str());
    }
  }

 private:
  std::map<std::string, TTimes> FTimes;
  std::vector<std::string> FOrder;
};

bool Load(const TTestHost& AHost, TObjContentInfoList& AList) {
  TInitTreeThread thread(AHost.HostPort(), AHost.User(), AHost.Password(), AHost.Thumbprint());
  thread.Execute();
  if (!thread.SuccDone) {
    std::fprintf(stderr, "load: %s\n", thread.ErrorDesc.c_str());
    return false;
  }
  AList = std::move(thread.List);
  return true;
}

int CountVMItems(TVMTreeWidget& ATree) {
  int n = 0;
  for (QTreeWidgetItemIterator it(&ATree); *it; ++it) n += TVMTreeWidget::VMOf(*it) ? 1 : 0;
  return n;
}

// Builds a tree shape into the shown view and lets it lay out and paint.
bool ShowTree(TVMSelection& ASelection, TVMTreeWidget& AView, bool AByHosts, int AVMs) {
  TVMTree tree;
  std::string error;
  const bool ok = AByHosts ? ASelection.BuildTreeByHosts("vcenter", tree, error)
                           : ASelection.BuildTreeByFolders("vcenter", tree, error);
  if (!ok) {
    std::fprintf(stderr, "tree: %s\n", error.c_str());
    return false;
  }
  AView.Show(tree, ASelection.BackupAllVM);
  QApplication::processEvents();
  AView.repaint();
  return CountVMItems(AView) == AVMs;
}

// The VMs and the deepest level (the root's children at 1) of a tree, walked without recursion.
std::string TreeCounts(const TVMTreeNode& ARoot) {
  int vms = 0, deepest = 0;
  std::vector<std::pair<const TVMTreeNode*, int>> stack = {{&ARoot, 0}};
  while (!stack.empty()) {
    const auto [n, depth] = stack.back();
    stack.pop_back();
    vms += n->Kind == TVMTreeNodeKind::VM ? 1 : 0;
    deepest = std::max(deepest, depth);
    for (const TVMTreeNode& c : n->Children) stack.push_back({&c, depth + 1});
  }
  return "vms:" + std::to_string(vms) + ",depth:" + std::to_string(deepest);
}

std::string ItemCounts(TVMTreeWidget& AView) {
  int deepest = 0;
  for (QTreeWidgetItemIterator it(&AView); *it; ++it) {
    int depth = 0;
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    deepest = std::max(deepest, depth);
  }
  return "vms:" + std::to_string(CountVMItems(AView)) + ",depth:" + std::to_string(deepest);
}

int ChainMain(int argc, char** argv, int AFolders, const std::string& AMode) {
  if (AMode != "model" && AMode != "widget") {
    std::fprintf(stderr, "mode: model or widget\n");
    return 2;
  }
  TObjContentInfoList list = FolderChainInventory(AFolders, {AFolders});
  std::string error;
  TVMWServer server(nullptr);
  if (!server.VMTreeOfAnswer(list, error)) {
    std::fprintf(stderr, "inventory: %s\n", error.c_str());
    return 1;
  }
  TVMSelection selection;
  if (AMode == "model") {
    const TReadPeak peak;
    selection.TakeInventory(std::move(list));
    std::string counts;
    {
      TVMTree tree;
      if (!selection.BuildTreeByFolders("vcenter", tree, error)) {
        std::fprintf(stderr, "tree: %s\n", error.c_str());
        return 1;
      }
      counts = TreeCounts(tree.Root);
    }
    peak.Print(counts);
    return 0;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QWidget window;
  window.resize(420, 600);
  TVMTreeWidget view(&window);
  view.resize(420, 600);
  window.show();
  QApplication::processEvents();
  selection.TakeInventory(std::move(list));
  TVMTree tree;
  if (!selection.BuildTreeByFolders("vcenter", tree, error)) {
    std::fprintf(stderr, "tree: %s\n", error.c_str());
    return 1;
  }
  const TReadPeak peak;
  view.Show(tree, selection.BackupAllVM);
  QApplication::processEvents();
  view.repaint();
  const std::string counts = ItemCounts(view);
  view.clear();
  peak.Print(counts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "chain")
    return ChainMain(argc, argv, std::max(0, std::atoi(argv[2])), argc > 3 ? argv[3] : "widget");
  const int vmCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2]) : 3);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  const double setupStart = NowSeconds();
  TTestHost host(TTestHostOptions{.Model = TTestHostModel::VCenter, .VMCount = vmCount, .DiskKiB = 4});
  const double setup = NowSeconds() - setupStart;
  // A vCenter answers a large inventory in pages of its own measure; so does the test host here.
  TestHostControl(host, "pagesize?n=1000", true);

  // The job: every VM selected one by one, as the wizard writes it.
  TBackupConfig job;
  {
    TObjContentInfoList list;
    if (!Load(host, list)) return 1;
    TVMSelection all;
    all.TakeInventory(std::move(list));
    if (static_cast<int>(all.VMObjects.size()) != vmCount) {
      std::fprintf(stderr, "the host served %zu VMs, not %d\n", all.VMObjects.size(), vmCount);
      return 1;
    }
    for (auto& vm : all.VMObjects) ToggleVMNode(*vm);
    all.WriteTo(job);
  }
  job.vCenterAddr = host.HostPort();
  job.vCenterThumbprint = host.Thumbprint();
  job.vCenterUser = host.User();
  job.vCenterPass = host.Password();
  job.BackupsFolder.Original = "/backups";
  job.DiskFileFormat = bffVMDK;

  std::printf("VMs: %d (%zu in the job)  rounds: %d (medians)  cores: %ld  test host start: %.1f s  load before: %s\n",
              vmCount, job.BackupVM.size(), rounds, sysconf(_SC_NPROCESSORS_ONLN), setup, LoadAverage().c_str());

  TStages stages;
  TTempFolder work("bgbenchtree");
  TRecentServerAddrs recent(work / "BronRecentAddr.cnf");
  TBenchPrompts prompts;
  QWidget window;
  window.resize(420, 600);
  TVMTreeWidget view(&window);
  view.resize(420, 600);
  window.show();
  for (int r = 0; r < rounds; ++r) {
    TObjContentInfoList list;
    if (!stages.Time("load", [&] { return Load(host, list); })) return 1;
    TVMSelection selection;
    selection.InitialBackupVM = job.BackupVM;
    if (!stages.Time("re-apply (every VM)", [&] {
          selection.TakeInventory(std::move(list));
          return std::all_of(selection.VMObjects.begin(), selection.VMObjects.end(),
                             [](const auto& vm) { return VMCheckState(*vm) == ncsChecked; });
        })) {
      std::fprintf(stderr, "the job's selection did not come back whole\n");
      return 1;
    }
    if (!stages.Time("by folders (build, show)", [&] { return ShowTree(selection, view, false, vmCount); }) ||
        !stages.Time("by hosts (build, show)", [&] { return ShowTree(selection, view, true, vmCount); }))
      return 1;
    view.clear();

    TSettingsDlgForm form(prompts, recent);
    form.InitFromConfig(job);
    form.show();
    QApplication::processEvents();
    auto* login = form.findChild<QPushButton*>("btLogin");
    auto* type = form.findChild<QComboBox*>("cbTreeType");
    if (!login || !type) return 1;
    const auto shown = [&] {
      QApplication::processEvents();
      form.Tree()->repaint();
      return CountVMItems(*form.Tree()) == vmCount;
    };
    if (!stages.Time("dialog login", [&] {
          login->click();
          return form.PageIndex() == 1 && shown();
        }) ||
        !stages.Time("dialog switch to hosts", [&] {
          type->setCurrentIndex(1);
          return shown();
        }) ||
        !stages.Time("dialog switch to folders", [&] {
          type->setCurrentIndex(0);
          return shown();
        })) {
      std::fprintf(stderr, "the dialog did not show %d VMs\n", vmCount);
      return 1;
    }
    form.reject();
  }
  stages.Print();
  std::printf("peak resident: %ld KiB  prompts: %d  load after: %s\n", PeakRssKiB(), prompts.Shown,
              LoadAverage().c_str());
  return prompts.Shown == 0 ? 0 : 1;
}
