/*
 * Runs one HTTP request per call on a client created for it, and turns an exception into a false
 * result with a text. HttpRequestToStream does the work; HttpGetByRIO only takes agent, proxy,
 * trust and time-out from a SOAP client's web node and calls it for a GET. All settings must be on
 * the client before Post or Get, because the request runs inside that call.
 */
#include "vsphere/WebUtils.h"

#include <exception>

#include "vsphere/HTTPRIO.h"
#include "vsphere/SslHttpCli.h"
#include "vsphere/URLUtils.h"

namespace {

// "host" or "host:port" of URL.
std::string HostOf(const std::string& URL) {
  std::string proto, user, pass, host, port, path;
  SplitURL(URL, proto, user, pass, host, port, path);
  return port.empty() ? host : host + ":" + port;
}

}  // namespace

bool HttpRequestToStream(const std::string& URL, const std::string& ContentTypePost, TStream* SendStream,
                         TStream& RcvStream, const std::string& Agent, const std::string& ProxyHost,
                         const std::string& ProxyPort, const std::string& ProxyUser, const std::string& ProxyPass,
                         const std::string& User, const std::string& Pass, std::string& ErrorDesc,
                         const THttpTlsTrust& Trust, bool FollowRelocations, const THttpLimits& Limits) {
  std::unique_ptr<TQLSslHttpCli> cli;
  try {
    cli = CreateSslHttpClient(URL, std::string(), User, Pass, nullptr);
    cli->Agent = Agent;
    cli->FollowRelocation = FollowRelocations;
    // An empty type leaves the client's own content type in place.
    if (!ContentTypePost.empty()) cli->ContentTypePost = ContentTypePost;
    if (!ProxyHost.empty()) {
      cli->ProxyHost = ProxyHost;
      cli->ProxyPort = ProxyPort;
      cli->ProxyUsername = ProxyUser;
      cli->ProxyPassword = ProxyPass;
    }
    cli->ExpectedSha1Thumbprint = Trust.ExpectedSha1Thumbprint;
    cli->AdditionalTrustedCertsPEM = Trust.AdditionalTrustedCertsPEM;
    cli->MaxReceiveBytes = Limits.MaxReceiveBytes;
    if (Limits.TimeoutSec > 0) cli->Timeout = Limits.TimeoutSec;
    cli->RcvStream = &RcvStream;
    cli->SendStream = SendStream;
    if (SendStream)
      cli->Post();
    else
      cli->Get();
    // Both streams belong to the caller, so the client drops its pointers before it is given back.
    cli->SendStream = nullptr;
    cli->RcvStream = nullptr;
    FreeSslHttpClient(cli);
    return true;
  } catch (const std::exception& e) {
    // When CreateSslHttpClient itself threw, cli is still null here.
    FreeSslHttpClient(cli);
    ErrorDesc = (SendStream ? "HttpPost FAIL : " : "HttpGet FAIL : ") + ExceptionText(e);
    // Only the size limit's error gets the host added; other errors keep their text as it is.
    if (const auto* http = dynamic_cast<const EHttpException*>(&e); http && http->AnswerTooLarge())
      ErrorDesc += " from host " + HostOf(URL);
    return false;
  }
}

bool HttpGetByRIO(THTTPRIO* RIO, const std::string& User, const std::string& Pass, const std::string& URL,
                  std::int64_t MaxBytes, TStream& Stream, std::string& ErrorDesc) {
  if (!RIO) {
    ErrorDesc = "RIO not assigned";
    return false;
  }
  const THTTPReqResp& node = RIO->HTTPWebNode();
  // The node keeps its proxy as one text, while the request wants host, port, user and password
  // apart.
  const TProxySettings proxy = ProxyFromText(node.Proxy);
  const THttpTlsTrust trust{node.ExpectedSha1Thumbprint, node.AdditionalTrustedCertsPEM};
  return HttpRequestToStream(URL, std::string(), nullptr, Stream, node.Agent, proxy.Host, proxy.Port, proxy.User,
                             proxy.Pass, User, Pass, ErrorDesc, trust, false,
                             THttpLimits{MaxBytes, node.GetMaxTimeoutSec()});
}
