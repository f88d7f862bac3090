// The process runner hands a program its standard input and collects what it prints, also
// when both are larger than a pipe holds; forked children stop where the tests want them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RemovalHold.h"
#include "tests/support/TempFolder.h"

TEST(RunProcess, FeedsStandardInputAndCollectsOutput) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{1} << 20}) {
    std::string input(size, 'x'), output;
    for (std::size_t i = 0; i < size; ++i) input[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(RunProcess({"cat"}, &output, &input), 0) << size;
    EXPECT_EQ(output, input) << size;
  }
  std::string output;
  const std::string input = "not read";
  EXPECT_EQ(RunProcess({"true"}, &output, &input), 0);
  EXPECT_EQ(RunProcess({"sh", "-c", "exit 3"}, &output), 3);
  EXPECT_EQ(RunProcess({"no-such-program-here"}, &output), -1);
}

// A forked child is killed where it reported, and one that ends by itself tells how; neither
// runs the clean-up of the test's own objects (the temporary folder stays).
TEST(ChildProcess, ForkedChildStopsWhereItIsKilled) {
  TTempFolder tmp;
  {
    TChildProcess child([&](int AOut) {
      WriteWholeFile(tmp / "reached", std::string("yes"));
      if (write(AOut, "here\n", 5) != 5) return;
      for (;;) pause();
    });
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(30)), "here");
    const int status = child.Kill();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(child.Kill(), -1);
  }
  EXPECT_EQ(ReadWholeFile(tmp / "reached"), "yes");
  TChildProcess returns([](int) {});
  TChildProcess throws([](int) { throw std::runtime_error("failed in the child"); });
  const int returned = returns.Wait(std::chrono::seconds(30)), thrown = throws.Wait(std::chrono::seconds(30));
  EXPECT_TRUE(WIFEXITED(returned) && WEXITSTATUS(returned) == 0) << returned;
  EXPECT_TRUE(WIFEXITED(thrown) && WEXITSTATUS(thrown) == 1) << thrown;
  EXPECT_TRUE(std::filesystem::is_directory(tmp.Path()));
}

// A child's removals wait for the watcher: the test kills it before each one in turn and finds
// exactly the earlier ones done; a removal the watcher fails answers that error and changes
// nothing, and the calls after it run.
TEST(RemovalHold, StopsOrFailsTheChildsRemovals) {
  namespace fs = std::filesystem;
  TTempFolder tmp;
  const std::vector<std::string> files = {tmp / "a", tmp / "b"};
  auto make = [&] {
    for (const auto& f : files) WriteWholeFile(f, std::string("x"));
    fs::create_directories(tmp / "d");
  };
  auto removeAll = [&](int AOut) {
    const bool done = unlink(files[0].c_str()) == 0 && unlink(files[1].c_str()) == 0 && rmdir((tmp / "d").c_str()) == 0;
    WriteLineTo(AOut, done ? "done" : "failed");
  };
  make();
  std::vector<std::string> points;
  const int kills = KilledAtEachPoint(
      [&](int AStopAt, int AOut) {
        HoldRemovals(StopBeforeRemoval(AStopAt, AOut));
        removeAll(AOut);
      },
      [&](const std::string& APoint) {
        points.push_back(APoint);
        EXPECT_EQ(fs::exists(tmp / "a"), points.size() < 2) << APoint;
        EXPECT_EQ(fs::exists(tmp / "b"), points.size() < 3) << APoint;
        EXPECT_TRUE(fs::exists(tmp / "d")) << APoint;
        make();
      });
  EXPECT_EQ(kills, 3);
  EXPECT_EQ(points, (std::vector<std::string>{"unlink " + files[0], "unlink " + files[1], "rmdir " + tmp / "d"}));
  EXPECT_FALSE(fs::exists(tmp / "d"));

  make();
  TChildProcess child([&](int AOut) {
    HoldRemovals([](const TRemovalCall& ACall) { return ACall.Path.ends_with("/a") ? EACCES : 0; });
    const int a = unlink(files[0].c_str()) == 0 ? 0 : errno;
    const int b = unlink(files[1].c_str()) == 0 ? 0 : errno;
    WriteLineTo(AOut, std::to_string(a) + " " + std::to_string(b));
  });
  EXPECT_EQ(child.ReadLine(std::chrono::seconds(30)), std::to_string(EACCES) + " 0");
  EXPECT_TRUE(fs::exists(tmp / "a"));
  EXPECT_FALSE(fs::exists(tmp / "b"));
}
