#pragma once
// The download helpers: one request on a client of its own. They never raise; a failure is a
// false result with ErrorDesc "HttpGet FAIL : " or "HttpPost FAIL : " + class name + " : " +
// message. The receive stream is emptied first; an error page never lands in it.
#include <string>

#include "foundation/Stream.h"

class THTTPRIO;

// TLS trust of a download: pinned thumbprint, extra trusted PEM certificates.
struct THttpTlsTrust {
  std::string ExpectedSha1Thumbprint;
  std::string AdditionalTrustedCertsPEM;
};

// GET (SendStream null) or POST (SendStream given, an empty one posts no body) of URL into
// RcvStream. The proxy is used only when ProxyHost is set, with ProxyUser/ProxyPass only.
bool HttpRequestToStream(const std::string& URL, const std::string& ContentTypePost, TStream* SendStream,
                         TStream& RcvStream, const std::string& Agent, const std::string& ProxyHost,
                         const std::string& ProxyPort, const std::string& ProxyUser, const std::string& ProxyPass,
                         const std::string& User, const std::string& Pass, std::string& ErrorDesc,
                         const THttpTlsTrust& Trust = {});

// GET of URL into Stream with the agent, proxy and TLS trust of RIO's web node and the given
// credentials (the SOAP session's cookie is not sent). RIO null: "RIO not assigned".
bool HttpGetByRIO(THTTPRIO* RIO, const std::string& User, const std::string& Pass, const std::string& URL,
                  TStream& Stream, std::string& ErrorDesc);
