/*
 * Turns an operation name and a data object into a SOAP call and its answer back into an object.
 * Call relies on CallXml, which writes the typed request and hands it to Invoke; Invoke wraps it
 * in an envelope, posts it through the web node and checks the answer. Every XML node returned
 * points into the caller's answer document, so that document must outlive it.
 */
#include "vsphere/HTTPRIO.h"

#include <sstream>

#include "vsphere/SoapEnvelope.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/TypeTable.h"

THTTPRIO::THTTPRIO() { HTTPWebNode(); }

THTTPRIO::~THTTPRIO() = default;

void THTTPRIO::BindNode() {
  // The callback captures this, which stays valid because the object owns the node and cannot be
  // copied. The outer handler is looked up at each event, so it may be set later.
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
  node.MaxAnswerBytes = static_cast<std::int64_t>(XmlLimits.MaxBytes);
  std::string error;
  {
    TMemoryStream response;
    node.Execute(SoapEnvelope(BodyXml), response);
    const std::string_view text(reinterpret_cast<const char*>(response.Memory()), static_cast<size_t>(response.Size()));
    if (!ParseXmlText(text, Answer, error, XmlLimits)) throw ESOAPHTTPException(error);
  }
  TSoapFault fault;
  // Catches a fault sent with a success status; one sent with an error status has already been
  // raised by Execute.
  if (DecodeSoapFault(Answer, fault)) throw ESOAPHTTPException("SOAP fault without error status : " + fault.FaultString);
  const pugi::xml_node content = SoapBodyContent(Answer);
  if (!content) throw ESOAPHTTPException("Answer is no SOAP envelope with a body");
  return content;
}

pugi::xml_node THTTPRIO::CallXml(std::string_view Operation, const TDataObject& Request, pugi::xml_document& Answer) {
  const std::string op(Operation);
  // A copy, because the type name is replaced to select the field order and the caller's object
  // must stay unchanged.
  TDataObject typed = Request;
  typed.SetTypeName(op + "RequestType");
  // Task operations share the request type of their name without "_Task" (CreateVM_Task
  // takes a CreateVMRequestType).
  if (!FindVimType(typed.TypeName()) && op.ends_with("_Task"))
    typed.SetTypeName(op.substr(0, op.size() - 5) + "RequestType");
  if (!FindVimType(typed.TypeName())) throw ESOAPHTTPException("Unknown operation " + op);
  pugi::xml_document body;
  pugi::xml_node element = body.append_child(op.c_str());
  element.append_attribute("xmlns").set_value(kVim25Namespace);
  WriteDataFields(element, typed);
  std::ostringstream os;
  body.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  const pugi::xml_node answer = Invoke(os.str(), Answer);
  // Guards against a well-formed answer to something else: CreateVM_Task must be answered by
  // CreateVM_TaskResponse.
  if (XmlLocalName(answer) != op + "Response")
    throw ESOAPHTTPException("Answer " + std::string(XmlLocalName(answer)) + " to " + op);
  return answer;
}

TDataObject THTTPRIO::Call(std::string_view Operation, const TDataObject& Request) {
  // Must live until ReadDataFields is done, as element is only a handle into it.
  pugi::xml_document answer;
  const pugi::xml_node element = CallXml(Operation, Request, answer);
  TDataObject result(std::string(Operation) + "Response");
  ReadDataFields(element, result);
  return result;
}
