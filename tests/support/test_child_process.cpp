// The process runner hands a program its standard input and collects what it prints, also
// when both are larger than a pipe holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"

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
