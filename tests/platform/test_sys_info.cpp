/*
 * Compares system error texts with fixed strings, and the user and host names with what the id and
 * uname tools print. The expected names are read at run time, so the test holds on any machine
 * that has these tools.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/SysError.h"
#include "platform/SysInfo.h"
#include "tests/support/ChildProcess.h"

namespace {
std::string Output(const std::vector<std::string>& args) {
  std::string out;
  // The tools end their output with a newline, which the functions under test do not return.
  RunProcess(args, &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
}  // namespace

TEST(SysError, TextsEndWithTheCode) {
  struct Case {
    uint32_t code;
    std::string text;
  };
  // A code without a known text leaves just the number in brackets, printed unsigned: 0xFFFFFFFF
  // gives 4294967295 and not -1.
  for (const Case& c : {Case{2, "No such file or directory (2)"}, Case{13, "Permission denied (13)"},
                        Case{28, "No space left on device (28)"}, Case{99999, "(99999)"},
                        Case{0xFFFFFFFF, "(4294967295)"}}) {
    EXPECT_EQ(SysErrorText(c.code), c.text);
    EXPECT_EQ(SysErrorText(c.code, true, 1031), c.text);
  }
}

TEST(SysInfo, NamesMatchTheSystemTools) {
  EXPECT_EQ(GetUserNameStr(), Output({"id", "-un"}));
  EXPECT_EQ(GetProcessUserName(), GetUserNameStr());
  const std::string host = GetComputerNameStr();
  EXPECT_FALSE(host.empty());
  const std::string node = Output({"uname", "-n"});
  // The host name is expected without its domain. When the node name has no dot, find returns npos
  // and substr keeps it whole.
  EXPECT_EQ(host, node.substr(0, node.find('.')));
  EXPECT_EQ(GetAccessCredentials(), "");
}
