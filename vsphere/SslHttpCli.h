#pragma once
// TQLSslHttpCli: the one HTTPS client every request to a host goes through (libcurl over OpenSSL).
//
// Contract:
// - TLS is always verified: the server's certificate must carry the pinned SHA-1 thumbprint
//   (ExpectedSha1Thumbprint), or, without a pin, chain and host name must pass against OpenSSL's
//   default roots plus AdditionalTrustedCertsPEM. TLS 1.2 or newer, OpenSSL's default ciphers.
// - The server's certificate is recorded while the handshake runs, so a refused one still leaves
//   its thumbprint; the error text of a refused handshake names it.
// - Proxies only when ProxyHost is set, never from the environment; relocations only to https.
// - Every status of 400 or above (401 and 407 too) raises EHttpException; the answer's body is
//   then kept in ErrorBody (bounded) and never written to the receive stream. Without
//   FollowRelocation, so does a relocation (status 300 to 399): its page is not what was asked.
// - With MaxReceiveBytes, a longer answer fails the request as soon as it shows: before its
//   body when it announces its length, else when the bytes arrive. The receive stream never
//   holds more than MaxReceiveBytes.
// - With Timeout, every request ends in a time a real host never comes near: a connection not
//   opened within Timeout, or a request that falls below its pace, fails as timed out.
// - The cookie the host sets (last Set-Cookie wins) is sent back as its name=value part, only to
//   the host and port that set it.
// - One thread at a time; the client is never shared. Get/Post raise, nothing else does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Stream.h"

// A failed request. Message: "httpGET" or "httpPOST", " / ", then "SC[" status "] " reason for
// an answered request, or "RDE[" error number "] " reason for a request without an answer.
class EHttpException : public EBaseException {
 public:
  EHttpException(const std::string& Message, int StatusCode, int ErrorCode)
      : EBaseException("EHttpException", Message), FStatusCode(StatusCode), FErrorCode(ErrorCode) {}
  int StatusCode() const { return FStatusCode; }  // 0 without an answer
  int ErrorCode() const { return FErrorCode; }    // the transport's error number, 0 with a status
  // The answer was longer than MaxReceiveBytes.
  bool AnswerTooLarge() const { return FErrorCode == kAnswerTooLarge; }

  // Error numbers of an answer beyond MaxReceiveBytes and of a request out of time (a
  // connection not opened within Timeout, or a request below its pace).
  static constexpr int kAnswerTooLarge = 63;
  static constexpr int kTimedOut = 28;

  // A SOAP fault decoded from the answer's body; FaultType is the vim25 fault's type
  // ("NotAuthenticated", "InvalidLogin"), empty when the body held no fault.
  std::string FaultCode, FaultString, FaultType, FaultDetail;

 private:
  int FStatusCode;
  int FErrorCode;
};

class TQLSslHttpCli {
 public:
  TQLSslHttpCli();
  ~TQLSslHttpCli();
  TQLSslHttpCli(const TQLSslHttpCli&) = delete;
  TQLSslHttpCli& operator=(const TQLSslHttpCli&) = delete;

  // The server certificate of the last handshake.
  bool PeerCertInfoValid = false;
  std::string PeerCertIssuerOneLine;
  std::string PeerCertSubjectOneLine;
  std::string PeerCertSubjectCName;
  TDateTime PeerCertValidNotBefore;
  TDateTime PeerCertValidNotAfter;
  std::string PeerCertSha1Thumbprint;  // "AA:BB:..." (59 characters)
  // The last handshake failed on the certificate itself (pin or chain), before any request.
  bool PeerCertRefused = false;

  // Complete header lines added to every request.
  std::vector<std::string> CustomHeaders;
  // Pinned thumbprint, same form as PeerCertSha1Thumbprint, compared ignoring case; empty: none.
  std::string ExpectedSha1Thumbprint;
  // PEM certificates trusted beside OpenSSL's default roots (for hosts without a pin).
  std::string AdditionalTrustedCertsPEM;

  std::string URL;
  std::string ProxyHost, ProxyPort, ProxyUsername, ProxyPassword;
  std::string Username, Password;  // HTTP authentication (basic), only to the URL's host
  std::string Agent;
  std::string Accept = "*/*";
  std::string ContentTypePost;
  bool FollowRelocation = true;
  int LocationChangeMaxCount = 5;
  std::int64_t MaxReceiveBytes = 0;  // 0: no limit
  // Seconds a connection may take to open, and the measure of a request's pace once it is open
  // (each followed relocation is measured afresh). It fails as timed out ("RDE[28] Request
  // aborted on timeout"), like a connection that cannot be opened, when
  // - nothing moved for Timeout seconds: no byte sent, no head line and no body byte received;
  // - or fewer than kMinBytesPerSecond x Timeout bytes moved in the last 2 x Timeout seconds.
  // So a host that thinks less than Timeout before its answer, or between its head and its
  // body, and then sends at kMinBytesPerSecond or faster is never cut; a silent host is cut
  // after Timeout seconds (judged about once a second), one sending two bytes a second after
  // about 2 x Timeout. No request outlasts Timeout (opening) + 2 x Timeout + the bytes it
  // moves / (kMinBytesPerSecond / 2) (64 MiB: 36 hours), each followed relocation adding as
  // much. 0 or less: no limit.
  int Timeout = 30;
  // Far below any real link (8 kbit/s), far above a trickle.
  static constexpr std::int64_t kMinBytesPerSecond = 1024;

  // Streams of the next request, not owned. Post sends SendStream from its position 0 (none or
  // empty: no body); the answer is written to RcvStream, which is emptied first.
  TStream* SendStream = nullptr;
  TStream* RcvStream = nullptr;

  // Cookie sent back ("name=value") and the host:port that set it.
  const std::string& Cookie() const { return FCookie; }
  // Forgets the cookie: the next request goes without one until the host sets another.
  void ClearCookie();
  // Content type, status and reason phrase of the last answer.
  const std::string& ContentType() const { return FContentType; }
  int StatusCode() const { return FStatusCode; }
  const std::string& ReasonPhrase() const { return FReasonPhrase; }
  // Body of the last answer with status 400 or above (at most 1 MiB).
  const std::string& ErrorBody() const { return FErrorBody; }

  // Told when the host ended the session (the SOAP node calls NotifySessionClosed on a
  // NotAuthenticated fault); a kept-alive connection closing is not such an end.
  std::function<void()> OnSessionClosed;
  void NotifySessionClosed();

  void Get();
  void Post();
  // Drops the connection; the cookie and the certificate record stay.
  void Close();

 private:
  struct TImpl;
  friend struct TImpl;
  void Request(bool APost);
  void ClearPeerCert();

  std::unique_ptr<TImpl> FImpl;
  std::string FCookie, FCookieHost;
  std::string FContentType;
  int FStatusCode = 0;
  std::string FReasonPhrase;
  std::string FErrorBody;
};

// A client configured for URL: proxy from the Proxy text (see ProxyFromText), HTTP credentials
// User/Password, at most 5 relocations, HTTP 1.1, Accept "*/*", the session-closed handler.
std::unique_ptr<TQLSslHttpCli> CreateSslHttpClient(const std::string& URL, const std::string& Proxy,
                                                   const std::string& User, const std::string& Password,
                                                   std::function<void()> OnSessionClosed);
// Closes and frees the client; never raises; Client is empty afterwards.
void FreeSslHttpClient(std::unique_ptr<TQLSslHttpCli>& Client) noexcept;

// SHA-1 digest as upper-case hexadecimal byte pairs joined by ":".
std::string Sha1ThumbprintText(const uint8_t* Digest, size_t Length);

// The program's User-Agent text.
std::string DefaultHttpAgent();
