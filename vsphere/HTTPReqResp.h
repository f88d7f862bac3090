#pragma once
// THTTPReqResp: the web node that posts SOAP requests over the node's own TQLSslHttpCli.
//
// Contract: the client is created on the first request and lives until SetURL or the node's
// end, so its cookie (the vSphere session) travels with every later request. A SOAP fault in a
// failed answer is decoded into the raised EHttpException (text + " : " + fault string, fault
// type carried); a NotAuthenticated fault tells OnHttpSessionClosed. One thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Exception.h"
#include "foundation/MemoryStream.h"
#include "vsphere/SslHttpCli.h"
#include "vsphere/data/XmlText.h"

// The transport's own failures (empty answer, wrong content type); status code 0.
class ESOAPHTTPException : public EBaseException {
 public:
  explicit ESOAPHTTPException(const std::string& Message, int StatusCode = 0)
      : EBaseException("ESOAPHTTPException", Message), FStatusCode(StatusCode) {}
  int StatusCode() const { return FStatusCode; }

 private:
  int FStatusCode;
};

enum TSOAPInvokeOption : unsigned {
  soNoValueForEmptySOAPAction = 1,
  soNoSOAPActionHeader = 2,
};

class THTTPReqResp {
 public:
  THTTPReqResp();
  ~THTTPReqResp();
  THTTPReqResp(const THTTPReqResp&) = delete;
  THTTPReqResp& operator=(const THTTPReqResp&) = delete;

  // A new URL frees the client: the next request opens a new connection without the old cookie.
  void SetURL(const std::string& Value);
  const std::string& URL() const { return FURL; }
  bool UserSetURL() const { return FUserSetURL; }

  // The action, or "\"\"" when empty (unless soNoValueForEmptySOAPAction).
  std::string SoapAction() const;
  void SetSoapAction(const std::string& Value) { FSoapAction = Value; }
  // "SOAPAction: \"action\"", "SOAPAction: \"\"" or "SOAPAction:".
  std::string SoapActionHeaderLine() const;
  // "text/xml; charset=\"utf-8\"" (or "text/xml" without UseUTF8InHeader).
  std::string RequestContentType() const;

  // One POST of Request; the answer goes to Response. Raises EHttpException (transport, status,
  // SOAP fault) or ESOAPHTTPException (empty answer, text/plain or text/html answer).
  void Execute(TStream& Request, TStream& Response);
  void Execute(const std::string& DataMsg, TStream& Response);
  std::unique_ptr<TMemoryStream> Execute(TStream& Request);
  // One GET of the URL into Response; any failure also frees the client.
  void Get(TStream& Response);

  // Raises for a "text/plain" or "text/html" answer (whole value, ignoring case).
  void CheckContentType() const;
  // Largest of the three time-outs in seconds (at least 5); 0 or less passes through.
  int GetMaxTimeoutSec() const;
  // Thumbprint of the client's last handshake; empty before the first request.
  std::string GetSSLThumbprintSHA1() const;
  // The client's last handshake refused the server's certificate.
  bool PeerCertRefused() const;

  const std::string& ContentType() const { return FContentType; }
  TQLSslHttpCli* HttpCli() const { return FHttpCli.get(); }

  std::string Agent;
  std::string UserName, Password;  // HTTP credentials; the vSphere login is a SOAP call
  std::string Proxy;               // proxy text; empty: direct
  int ConnectTimeout = 0, SendTimeout = 0, ReceiveTimeout = 0;  // milliseconds, 0 = not set
  // A longer answer fails its request while it streams in (EHttpException, "Answer larger
  // than N bytes"); the response stream never holds more. Answers are XML: their limit.
  std::int64_t MaxAnswerBytes = static_cast<std::int64_t>(TXmlLimits{}.MaxBytes);
  bool UseUTF8InHeader = true;
  unsigned InvokeOptions = 0;
  // TLS trust handed to each new client: pinned thumbprint, extra trusted PEM certificates.
  std::string ExpectedSha1Thumbprint;
  std::string AdditionalTrustedCertsPEM;

  std::function<void(THTTPReqResp& Node, TQLSslHttpCli& Client)> OnBeforePost;
  // The host answered NotAuthenticated: its session is gone.
  std::function<void(THTTPReqResp& Sender)> OnHttpSessionClosed;

 private:
  void EnsureClient();
  // The client with this node's time-out, agent and content type, and no custom headers yet.
  TQLSslHttpCli& PrepareClient(const std::string& AContentType);
  void SessionClosedRelay();

  bool FUserSetURL = false;
  std::string FURL;
  std::string FSoapAction;
  std::string FContentType;
  std::unique_ptr<TQLSslHttpCli> FHttpCli;
};
