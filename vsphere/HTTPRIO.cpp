#include "vsphere/HTTPRIO.h"

#include "vsphere/SoapEnvelope.h"

THTTPRIO::THTTPRIO() { HTTPWebNode(); }

THTTPRIO::~THTTPRIO() = default;

void THTTPRIO::BindNode() {
  FHTTPWebNode->OnHttpSessionClosed = [this](THTTPReqResp&) {
    if (OnHttpSessionClosed) OnHttpSessionClosed(*this);
  };
}

THTTPReqResp& THTTPRIO::HTTPWebNode() {
  if (!FHTTPWebNode) {
    FHTTPWebNode = std::make_unique<THTTPReqResp>();
    BindNode();
  }
  return *FHTTPWebNode;
}

void THTTPRIO::SetHTTPWebNode(std::unique_ptr<THTTPReqResp> Node) {
  if (Node && FHTTPWebNode && Node->URL().empty() && !FHTTPWebNode->URL().empty()) Node->SetURL(FHTTPWebNode->URL());
  FHTTPWebNode = std::move(Node);
  if (FHTTPWebNode) BindNode();
}

pugi::xml_node THTTPRIO::Invoke(std::string_view BodyXml, pugi::xml_document& Answer) {
  THTTPReqResp& node = HTTPWebNode();
  node.SetSoapAction(SoapAction);
  TMemoryStream response;
  node.Execute(SoapEnvelope(BodyXml), response);
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(response.Memory()), static_cast<size_t>(response.Size()));
  if (!ParseXmlSafe(text, Answer, error)) throw ESOAPHTTPException(error);
  TSoapFault fault;
  if (DecodeSoapFault(Answer, fault)) throw ESOAPHTTPException("SOAP fault without error status : " + fault.FaultString);
  const pugi::xml_node content = SoapBodyContent(Answer);
  if (!content) throw ESOAPHTTPException("Answer is no SOAP envelope with a body");
  return content;
}
