#pragma once
// The download helpers: one request on a client of its own. They never raise; a failure is a
// false result with ErrorDesc "HttpGet FAIL : " or "HttpPost FAIL : " + class name + " : " +
// message. The receive stream is emptied first; an error page never lands in it.
#include <cstdint>
#include <string>

#include "foundation/Stream.h"

class THTTPRIO;

// TLS trust of a download: pinned thumbprint, extra trusted PEM certificates.
struct THttpTlsTrust {
  std::string ExpectedSha1Thumbprint;
  std::string AdditionalTrustedCertsPEM;
};

// Bounds of one request: the longest answer taken (0: none) and the client's Timeout in seconds
// (0: the client's own).
struct THttpLimits {
  std::int64_t MaxReceiveBytes = 0;
  int TimeoutSec = 0;
};

// GET (SendStream null) or POST (SendStream given, an empty one posts no body) of URL into
// RcvStream. The proxy is used only when ProxyHost is set, with ProxyUser/ProxyPass only.
// Without FollowRelocations, a relocation answer fails the request like an error status. An
// answer longer than Limits.MaxReceiveBytes fails as it arrives, the stream never holding more;
// its text names the host ("... RDE[63] Answer larger than N bytes from host H").
bool HttpRequestToStream(const std::string& URL, const std::string& ContentTypePost, TStream* SendStream,
                         TStream& RcvStream, const std::string& Agent, const std::string& ProxyHost,
                         const std::string& ProxyPort, const std::string& ProxyUser, const std::string& ProxyPass,
                         const std::string& User, const std::string& Pass, std::string& ErrorDesc,
                         const THttpTlsTrust& Trust = {}, bool FollowRelocations = true,
                         const THttpLimits& Limits = {});

// GET of a datastore file's URL into Stream with the agent, proxy, TLS trust and time-out of
// RIO's web node and the given credentials (the SOAP session's cookie is not sent), taking at
// most MaxBytes (> 0) of it. The file is fetched where it was asked for: a relocation answer
// fails the download instead of being followed ("HttpGet FAIL : EHttpException : httpGET /
// SC[302] Found"). RIO null: "RIO not assigned".
bool HttpGetByRIO(THTTPRIO* RIO, const std::string& User, const std::string& Pass, const std::string& URL,
                  std::int64_t MaxBytes, TStream& Stream, std::string& ErrorDesc);
