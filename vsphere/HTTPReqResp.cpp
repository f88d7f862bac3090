/*
 * Sends SOAP requests and plain GETs through one HTTPS client that is created when first needed
 * and then reused. PrepareClient brings the client up to date before each request, Execute or Get
 * lends it the caller's streams, and the outcome becomes a filled response or an exception.
 * Changing the URL drops the client, as does a failed GET, while a failed POST keeps it.
 */
#include "vsphere/HTTPReqResp.h"

#include <algorithm>

#include "foundation/TextUtils.h"
#include "vsphere/SoapEnvelope.h"
#include "vsphere/data/DataXml.h"

THTTPReqResp::THTTPReqResp() : Agent(DefaultHttpAgent()) {}

THTTPReqResp::~THTTPReqResp() { FreeSslHttpClient(FHttpCli); }

void THTTPReqResp::SetURL(const std::string& Value) {
  FUserSetURL = !Value.empty();
  FURL = Value;
  FreeSslHttpClient(FHttpCli);
}

std::string THTTPReqResp::SoapAction() const {
  // Two literal quote characters stand for an empty action, and SoapActionHeaderLine recognises
  // them so as not to quote them again.
  if (FSoapAction.empty() && !(InvokeOptions & soNoValueForEmptySOAPAction)) return "\"\"";
  return FSoapAction;
}

std::string THTTPReqResp::SoapActionHeaderLine() const {
  const std::string action = SoapAction();
  if (action.empty()) return "SOAPAction:";
  if (action == "\"\"") return "SOAPAction: \"\"";
  return "SOAPAction: \"" + action + "\"";
}

std::string THTTPReqResp::RequestContentType() const {
  return UseUTF8InHeader ? "text/xml; charset=\"utf-8\"" : "text/xml";
}

void THTTPReqResp::SessionClosedRelay() {
  if (OnHttpSessionClosed) OnHttpSessionClosed(*this);
}

void THTTPReqResp::EnsureClient() {
  // An existing client is kept, so changes to proxy, credentials, thumbprint or extra certificates
  // take effect only once a new client is made, for instance after SetURL.
  if (FHttpCli) return;
  FHttpCli = CreateSslHttpClient(FURL, Proxy, UserName, Password, [this] { SessionClosedRelay(); });
  FHttpCli->ExpectedSha1Thumbprint = ExpectedSha1Thumbprint;
  FHttpCli->AdditionalTrustedCertsPEM = AdditionalTrustedCertsPEM;
}

TQLSslHttpCli& THTTPReqResp::PrepareClient(const std::string& AContentType) {
  EnsureClient();
  TQLSslHttpCli& cli = *FHttpCli;
  const int t = GetMaxTimeoutSec();
  // With no time-out set, the client keeps the value it already has.
  if (t > 0) cli.Timeout = t;
  cli.Agent = Agent;
  cli.MaxReceiveBytes = MaxAnswerBytes;
  // The client is reused, so without this the headers of earlier requests would pile up.
  cli.CustomHeaders.clear();
  cli.ContentTypePost = AContentType;
  return cli;
}

int THTTPReqResp::GetMaxTimeoutSec() const {
  const int m = std::max({ConnectTimeout, SendTimeout, ReceiveTimeout});
  if (m <= 0) return m;
  // Whole seconds, rounded down but at least 5: 12900 ms gives 12 and 2500 ms gives 5.
  return std::max(m / 1000, 5);
}

std::string THTTPReqResp::GetSSLThumbprintSHA1() const {
  return FHttpCli ? FHttpCli->PeerCertSha1Thumbprint : std::string();
}

bool THTTPReqResp::PeerCertRefused() const { return FHttpCli && FHttpCli->PeerCertRefused; }

void THTTPReqResp::CheckContentType() const {
  if (SameTextAscii(FContentType, "text/plain") || SameTextAscii(FContentType, "text/html"))
    throw ESOAPHTTPException("Received content of invalid Content-Type setting: " + FContentType +
                             " - SOAP expects \"text/xml\"");
}

void THTTPReqResp::Execute(TStream& Request, TStream& Response) {
  TQLSslHttpCli& cli = PrepareClient(RequestContentType());
  if (!(InvokeOptions & soNoSOAPActionHeader)) cli.CustomHeaders.push_back(SoapActionHeaderLine());
  if (OnBeforePost) OnBeforePost(*this, cli);

  // A request that has just been written stands at its end, so it is rewound to be sent from the
  // start.
  Request.SetPosition(0);
  Response.SetPosition(0);
  cli.SendStream = &Request;
  cli.RcvStream = &Response;
  try {
    cli.Post();
  } catch (EHttpException& e) {
    // The streams belong to the caller and may be gone after this call, while the client lives on.
    // Each way out therefore clears both pointers.
    cli.SendStream = nullptr;
    cli.RcvStream = nullptr;
    FContentType = cli.ContentType();
    pugi::xml_document doc;
    std::string parseError;
    TSoapFault fault;
    // Only an error with a status and a body can hold a fault. If it does not decode, the original
    // exception goes on unchanged.
    if (e.StatusCode() != 0 && !cli.ErrorBody().empty() && ParseXmlText(cli.ErrorBody(), doc, parseError) &&
        DecodeSoapFault(doc, fault)) {
      EHttpException decoded(std::string(e.what()) + " : " + fault.FaultString, e.StatusCode(), e.ErrorCode());
      decoded.FaultCode = fault.FaultCode;
      decoded.FaultString = fault.FaultString;
      decoded.FaultType = fault.FaultType;
      decoded.FaultDetail = fault.FaultDetail;
      // Done before the throw, so the session handler has run by the time the caller sees the
      // exception.
      if (fault.FaultType == "NotAuthenticated") cli.NotifySessionClosed();
      throw decoded;
    }
    throw;
  } catch (...) {
    cli.SendStream = nullptr;
    cli.RcvStream = nullptr;
    throw;
  }
  cli.SendStream = nullptr;
  cli.RcvStream = nullptr;
  FContentType = cli.ContentType();
  if (Response.Size() == 0) throw ESOAPHTTPException("Invalid HTTP Response: Length is 0");
  CheckContentType();
}

void THTTPReqResp::Execute(const std::string& DataMsg, TStream& Response) {
  TMemoryStream request;
  if (!DataMsg.empty()) request.WriteBuffer(DataMsg.data(), static_cast<int64_t>(DataMsg.size()));
  Execute(request, Response);
}

std::unique_ptr<TMemoryStream> THTTPReqResp::Execute(TStream& Request) {
  auto response = std::make_unique<TMemoryStream>();
  Execute(Request, *response);
  return response;
}

void THTTPReqResp::Get(TStream& Response) {
  if (FURL.empty()) throw ESOAPHTTPException("No URL was specified for 'GET'");
  try {
    TQLSslHttpCli& cli = PrepareClient("text/xml");
    cli.SendStream = nullptr;
    cli.RcvStream = &Response;
    try {
      cli.Get();
    } catch (...) {
      // Cleared while the client still exists; the outer handler then frees it.
      cli.RcvStream = nullptr;
      throw;
    }
    cli.RcvStream = nullptr;
    FContentType = cli.ContentType();
  } catch (...) {
    FreeSslHttpClient(FHttpCli);
    throw;
  }
}
