// The percent-encodings of download URL parts and OVF file references.
#include <gtest/gtest.h>

#include "engine/URLPath.h"

namespace {

struct TEncodeCase {
  std::string_view In;
  const char* URLPath;
  const char* OVFHref;
};

const TEncodeCase Cases[] = {
    {"", "", ""},
    {"vm/", "vm%2F", "vm%2F"},
    {"my vm #2/", "my%20vm%20%232%2F", "my%20vm%20%232%2F"},
    {"Disk-1_a.B+c.vmdk", "Disk-1_a.B%2Bc.vmdk", "Disk-1_a.B+c.vmdk"},
    {"#$%&*+,/:;<=>?@[]^`{|}~\"\\", "%23%24%25%26%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5D%5E%60%7B%7C%7D%7E%22%5C",
     "%23%24%25%26%2A+%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5D%5E%60%7B%7C%7D%7E%22%5C"},
    // Printable characters outside both reserved sets.
    {"!'()-._", "!'()-._", "%21%27%28%29-._"},
    // Every byte of 32 or below is a blank in a URL part.
    {std::string_view("a\tb\nc\0d", 7), "a%20b%20c%20d", "a%09b%0Ac%00d"},
    {"\x7F", "\x7F", "%7F"},
    // UTF-8 bytes stay in URL parts and are encoded one by one in references.
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
};

TEST(BackupVMXURL, EncodesEachByteByItsSet) {
  for (const TEncodeCase& c : Cases) {
    EXPECT_EQ(EncodeURLPath(c.In), c.URLPath) << c.In;
    EXPECT_EQ(EncodeOVFHref(c.In), c.OVFHref) << c.In;
  }
}

}  // namespace
