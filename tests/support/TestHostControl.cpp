/*
 * Drives the test host over its HTTP control paths and supplies the vSphere calls tests often
 * start with. The wrappers build a path and query, pass it to TestHostControl and, where a number
 * is expected, convert the answer's text. QueryValue encodes the free text in those queries.
 * ConnectToTestHost has to come before FirstTestHostVM and AllVMsFilter, which work on a connected
 * server.
 */
#include "tests/support/TestHostControl.h"

#include <stdexcept>

#include "foundation/MemoryStream.h"
#include "vsphere/SslHttpCli.h"
#include "vsphere/data/Builders.h"

std::string TestHostControl(const TTestHost& AHost, const std::string& APath, bool APost, const std::string& ABody) {
  TQLSslHttpCli cli;
  // The host is recognised by this thumbprint, taken from its own announcement, so it has to be in
  // place before the request is sent.
  cli.ExpectedSha1Thumbprint = AHost.Thumbprint();
  cli.Username = AHost.User();
  cli.Password = AHost.Password();
  cli.URL = "https://" + AHost.HostPort() + "/testhost/" + APath;
  TMemoryStream answer, body;
  cli.RcvStream = &answer;
  if (!ABody.empty()) {
    body.Write(ABody.data(), static_cast<int64_t>(ABody.size()));
    cli.SendStream = &body;
    cli.ContentTypePost = "text/xml; charset=utf-8";
  }
  if (APost)
    cli.Post();
  else
    cli.Get();
  // The length is passed explicitly, so an answer may hold zero bytes and needs no terminator.
  return std::string(reinterpret_cast<const char*>(answer.Memory()), static_cast<size_t>(answer.Size()));
}

namespace {

// A query value with every byte but letters, digits and "-._" percent-encoded.
std::string QueryValue(const std::string& AText) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string r;
  for (const char ch : AText) {
    // Where char is signed, a byte above 127 would be negative and its shift would index Hex below
    // zero; the unsigned copy keeps both indexes within 0 to 15.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
        c == '_') {
      r += ch;
    } else {
      r += '%';
      // The high half comes first: '/' is 0x2F, so the digits are Hex[2] and Hex[15], giving
      // "%2F". UTF-8 text is encoded byte by byte.
      r += Hex[c >> 4];
      r += Hex[c & 15];
    }
  }
  return r;
}

}  // namespace

void TestHostPadAnswer(const TTestHost& AHost, const std::string& AOperation, const std::string& AAfter,
                       const std::string& AUnit, long long ACount, bool AWithLength) {
  // The marker and the unit are usually markup, whose '&', '=' or '#' would otherwise cut the
  // query short. The count is plain digits and needs no encoding.
  TestHostControl(AHost,
                  "padanswer?op=" + QueryValue(AOperation) + "&after=" + QueryValue(AAfter) +
                      "&unit=" + QueryValue(AUnit) + "&count=" + std::to_string(ACount) + (AWithLength ? "&length=1" : ""),
                  true);
}

void TestHostAnswer(const TTestHost& AHost, const std::string& AOperation, const std::string& ABody) {
  // An empty body would take the answer back.
  if (ABody.empty()) throw std::invalid_argument("TestHostAnswer: empty answer");
  TestHostControl(AHost, "answer?op=" + QueryValue(AOperation), true, ABody);
}

void TestHostAnswerBack(const TTestHost& AHost, const std::string& AOperation) {
  // The same path as in TestHostAnswer; the missing body is what withdraws the canned answer.
  TestHostControl(AHost, "answer?op=" + QueryValue(AOperation), true);
}

// An answer that does not start with a number makes the conversion throw a standard exception, not
// an EHttpException; the other numeric readings behave alike.
long long TestHostPadWritten(const TTestHost& AHost) { return std::stoll(TestHostControl(AHost, "padwritten", false)); }

int TestHostTransferCount(const TTestHost& AHost) { return std::stoi(TestHostControl(AHost, "transfers", false)); }

void TestHostRedirectTransfers(const TTestHost& AHost, int AStatus, const std::string& ATo) {
  TestHostControl(AHost, "redirecttransfers?status=" + std::to_string(AStatus) + "&to=" + QueryValue(ATo), true);
}

int TestHostRequestCount(const TTestHost& AHost, const std::string& AOperation) {
  return std::stoi(
      TestHostControl(AHost, AOperation.empty() ? "requests" : "requests?op=" + QueryValue(AOperation), false));
}

// Sent as a POST, unlike the other readings, as the call also begins the next measuring period.
std::int64_t TestHostPeakMemory(const TTestHost& AHost) { return std::stoll(TestHostControl(AHost, "peakmemory", true)); }

void TestHostExpireSessions(const TTestHost& AHost) { TestHostControl(AHost, "expire", true); }

TDataObject AllVMsFilter(const TVMWServer& AServer, const std::vector<std::string>& APaths) {
  TDataObject toVms = vim25::TraversalSpec::CreateEx2("Folder", "childEntity");
  toVms.SetText("name", "toVms");
  // The spec selects itself by name, which makes the walk recursive: folders inside folders are
  // followed to any depth. The name set above has to match this reference.
  toVms.Add("selectSet", vim25::SelectionSpec::CreateEx("toVms"));
  TDataObject dcToVmFolder = vim25::TraversalSpec::CreateEx3("Datacenter", "vmFolder", {});
  dcToVmFolder.Add("selectSet", vim25::SelectionSpec::CreateEx("toVms"));
  // Leads from a datacenter to its VM folder and back into "toVms", so a path such as root,
  // datacenter, vmFolder, Production, Web, VM is covered. Without it the walk would end at the
  // datacenter, whose VMs are not its childEntity.
  toVms.Add("selectSet", dcToVmFolder);
  return vim25::PropertyFilterSpec::CreateEx2(
      {vim25::PropertySpec::CreateEx3("VirtualMachine", false, APaths)},
      {vim25::ObjectSpec::CreateEx3(*AServer.ServiceContent()->GetReference("rootFolder"), false, {toVms})});
}

void ConnectToTestHost(TVMWServer& AServer, const TTestHostAnnouncement& AHost) {
  // The pin has to be set before Connect, which makes the connection it applies to.
  AServer.SetPinnedThumbprint(AHost.Thumbprint);
  std::string error;
  if (!AServer.Connect(AHost.HostPort(), AHost.User, AHost.Password, error)) throw std::runtime_error(error);
}

void ConnectToTestHost(TVMWServer& AServer, const TTestHost& AHost) { ConnectToTestHost(AServer, AHost.Info()); }

TVMInfo FirstTestHostVM(TVMWServer& AServer) {
  std::string error;
  TObjContentInfoList vms;
  // A successful call with an empty list also counts as failure here, so vms[0] below exists; the
  // message may then end after "no VM: ".
  if (!AServer.GetVirtualMachines(vms, error) || vms.empty()) throw std::runtime_error("no VM: " + error);
  TVMInfo vm;
  TVMBackupSnapshots snapshots;
  if (!AServer.GetVMInfo(vms[0]->Text(), vms[0]->ObjType(), vm, snapshots, error)) throw std::runtime_error(error);
  return vm;
}
