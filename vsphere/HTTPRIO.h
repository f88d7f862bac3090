#pragma once
// THTTPRIO: one vSphere SOAP call at a time over its web node. It writes the request in the
// envelope (fields in the type table's order), posts it with the vim25 SOAP action and reads
// the answer back. Owns its web node (and through it the HTTPS client) and its converter; one
// thread at a time.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "vsphere/HTTPReqResp.h"
#include "vsphere/OPToSoapDomConvertVM.h"
#include "vsphere/data/DataObject.h"
#include "vsphere/data/XmlText.h"

inline constexpr const char* kVim25SoapAction = "urn:vim25/6.5";

class THTTPRIO {
 public:
  THTTPRIO();
  ~THTTPRIO();
  THTTPRIO(const THTTPRIO&) = delete;
  THTTPRIO& operator=(const THTTPRIO&) = delete;

  // The node in use; a default one is made when there is none.
  THTTPReqResp& HTTPWebNode();
  // Replaces the node; the old node's URL moves to a new node that has none.
  void SetHTTPWebNode(std::unique_ptr<THTTPReqResp> Node);
  void SetURL(const std::string& Value) { HTTPWebNode().SetURL(Value); }
  const std::string& URL() { return HTTPWebNode().URL(); }

  std::string SoapAction = kVim25SoapAction;
  // Limits of every answer: its size while it streams in, its depth and attributes once read.
  TXmlLimits XmlLimits;

  // The host answered NotAuthenticated (Sender = this RIO).
  std::function<void(THTTPRIO& Sender)> OnHttpSessionClosed;

  // Posts BodyXml (complete, escaped request elements) in an envelope and parses the answer
  // into Answer; returns the answer's first body element. Raises EHttpException (transport,
  // status, SOAP fault, an answer beyond XmlLimits.MaxBytes) or ESOAPHTTPException (empty,
  // unreadable or non-SOAP answer, or one that breaks the other limits).
  pugi::xml_node Invoke(std::string_view BodyXml, pugi::xml_document& Answer);

  // Calls Operation with Request's fields (ordered as Operation + "RequestType"; Request's own
  // type name is not used) and returns the answer element Operation + "Response" in Answer.
  pugi::xml_node CallXml(std::string_view Operation, const TDataObject& Request, pugi::xml_document& Answer);
  // As CallXml, read into an Operation + "Response" object (its "returnval" fields).
  TDataObject Call(std::string_view Operation, const TDataObject& Request);

  TOPToSoapDomConvertVM& Converter() { return FConverter; }

 private:
  void BindNode();
  std::unique_ptr<THTTPReqResp> FHTTPWebNode;
  TOPToSoapDomConvertVM FConverter;
};
