/*
 * Checks four text helpers, three of them against tables of inputs and wanted results: finding the
 * Nth occurrence of a substring, splitting a URL, splitting host from port, and reading proxy
 * settings from text. Row inputs are streamed into the expectations, so a failure names its row.
 */
#include <gtest/gtest.h>

#include "vsphere/URLUtils.h"

// Results are 1-based: the slashes of a/b/c sit at 2 and 4. Running out of matches gives the
// length plus one from the front (6 for N=3) and 0 from the end (N=-3). Matches may overlap, so aa
// occurs in aaa at 1 and 2.
TEST(NthPos, CountsFromEitherEnd) {
  struct Case {
    const char* Sub;
    const char* S;
    int N;
    int Want;
  } cases[] = {
      {"/", "a/b/c", -1, 4}, {"/", "a/b/c", -2, 2}, {"/", "a/b/c", -3, 0}, {"/", "a/b/c", 1, 2},
      {"/", "a/b/c", 2, 4},  {"/", "a/b/c", 3, 6},  {"/", "abc", 1, 4},    {"/", "a/b/c", 0, 0},
      {"aa", "aaa", 2, 2},   {"aa", "aaa", -1, 2},  {"aa", "aaa", -2, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(NthPos(c.Sub, c.S, c.N), c.Want) << c.Sub << " in " << c.S << " N=" << c.N;
}

TEST(SplitURL, PartsAndRelativePaths) {
  struct Case {
    const char* URL;
    const char* CurPath;
    const char* Proto;
    const char* User;
    const char* Pass;
    const char* Host;
    const char* Port;
    const char* Path;
  } cases[] = {
      {"HTTPS://usr:pw@Host.Example:8443/folder/a.vmx?dcPath=ha-datacenter", "", "https", "usr", "pw",
       "Host.Example", "8443", "/folder/a.vmx?dcPath=ha-datacenter"},
      {"https://host?x=1", "", "https", "", "", "host", "", "?x=1"},
      {"https://host", "", "https", "", "", "host", "", ""},
      {"https://user@host/p", "", "https", "user", "", "host", "", "/p"},
      {"proxy.example:3128", "", "", "", "", "proxy.example", "3128", ""},
      {"./d.html", "/a/b/c.html", "", "", "", "", "", "/a/b/d.html"},
      {"../d.html", "/a/b/c.html", "", "", "", "", "", "/a/d.html"},
      {"../../d.html", "/a/b/c.html", "", "", "", "", "", "/d.html"},
      {"/only/path", "", "http", "", "", "", "", "/only/path"},
      {"http://host:80/", "", "http", "", "", "host", "80", "/"},
      {"mailto:someone@example.org", "", "mailto", "someone", "", "example.org", "", ""},
      // A character outside the scheme set: the whole text is host and path.
      {"ht_tp://h/x", "", "http", "", "", "ht_tp", "", "//h/x"},
      {"", "/a/", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // The outputs start as x so that a part SplitURL leaves unwritten fails its check. The path is
    // input too: with /a/b/c.html as current path, ../d.html drops c.html and b and becomes
    // /a/d.html.
    std::string proto = "x", user = "x", pass = "x", host = "x", port = "x", path = c.CurPath;
    SplitURL(c.URL, proto, user, pass, host, port, path);
    EXPECT_EQ(proto, c.Proto) << c.URL;
    EXPECT_EQ(user, c.User) << c.URL;
    EXPECT_EQ(pass, c.Pass) << c.URL;
    EXPECT_EQ(host, c.Host) << c.URL;
    EXPECT_EQ(port, c.Port) << c.URL;
    EXPECT_EQ(path, c.Path) << c.URL;
  }
}

// Only the first colon splits. Without one, both variables keep what the caller put in, hence the
// recognisable starting values.
TEST(SplitHostPort, KeepsValuesWithoutColon) {
  std::string host = "h", port = "p";
  SplitHostPort("nocolon", host, port);
  EXPECT_EQ(host, "h");
  EXPECT_EQ(port, "p");
  SplitHostPort("a:1:2", host, port);
  EXPECT_EQ(host, "a");
  EXPECT_EQ(port, "1:2");
}

// A text holding only a path names no host, and then all four fields come back empty.
TEST(ProxyFromText, OwnCredentialsOnlyAndNoHostMeansNoProxy) {
  struct Case {
    const char* Text;
    const char* Host;
    const char* Port;
    const char* User;
    const char* Pass;
  } cases[] = {
      {"proxy:8080", "proxy", "8080", "", ""},
      {"http://pu:pp@proxy.example:3128/", "proxy.example", "3128", "pu", "pp"},
      {"http://proxy.example", "proxy.example", "", "", ""},
      {"/only/a/path", "", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const TProxySettings p = ProxyFromText(c.Text);
    EXPECT_EQ(p.Host, c.Host) << c.Text;
    EXPECT_EQ(p.Port, c.Port) << c.Text;
    EXPECT_EQ(p.User, c.User) << c.Text;
    EXPECT_EQ(p.Pass, c.Pass) << c.Text;
  }
}
