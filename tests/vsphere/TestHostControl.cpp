/*
 * Calls the test host's /testhost/ addresses over HTTPS with its thumbprint and login set, and
 * returns the answer's body as text; request count and session expiry are built on that call.
 */
#include "tests/vsphere/TestHostControl.h"

#include "foundation/MemoryStream.h"
#include "vsphere/SslHttpCli.h"

std::string TestHostControl(const TTestHost& AHost, const std::string& APath, bool APost) {
  TQLSslHttpCli cli;
  cli.ExpectedSha1Thumbprint = AHost.Thumbprint();
  cli.Username = AHost.User();
  cli.Password = AHost.Password();
  cli.URL = "https://" + AHost.HostPort() + "/testhost/" + APath;
  TMemoryStream answer;
  cli.RcvStream = &answer;
  if (APost)
    cli.Post();
  else
    cli.Get();
  return std::string(reinterpret_cast<const char*>(answer.Memory()), static_cast<size_t>(answer.Size()));
}

// std::stoi throws when the answer does not start with a number.
int TestHostRequestCount(const TTestHost& AHost) { return std::stoi(TestHostControl(AHost, "requests", false)); }

void TestHostExpireSessions(const TTestHost& AHost) { TestHostControl(AHost, "expire", true); }
