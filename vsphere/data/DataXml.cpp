/*
 * Converts between pugixml elements and TDataObject trees in both directions. On reading,
 * ReadValue settles an element's type from its xsi:type or the declared type, then makes a
 * reference, an object or a text of it; an object goes on to ReadFields, which calls ReadValue
 * again for its child elements. One TXmlNamespaceScope travels down this recursion, and ReadFields
 * relies on its caller having entered the element. WriteDataValue and WriteDataFields call each
 * other in the same way, and RemotableToXML and XMLToRemotable wrap the two directions in the
 * stored text form.
 */
#include "vsphere/data/DataXml.h"

#include <cstring>
#include <sstream>

#include "foundation/TextUtils.h"
#include "vsphere/data/TypeTable.h"
#include "vsphere/data/XmlNamespaceScope.h"

namespace {

// ReadValue and ReadFields recurse once per element level, so this bound also caps their use of
// the stack.
constexpr int kMaxReadDepth = TXmlLimits{}.MaxDepth;

// "vim25:TaskInfo" gives "TaskInfo", and "val" gives itself. The result is a view into AName's
// characters and must not outlive them.
std::string_view LocalPart(std::string_view AName) {
  auto colon = AName.find(':');
  return colon == std::string_view::npos ? AName : AName.substr(colon + 1);
}

// A name without a colon gives an empty view, which the namespace lookups take as the default
// namespace.
std::string_view PrefixPart(std::string_view AName) {
  auto colon = AName.find(':');
  return colon == std::string_view::npos ? std::string_view() : AName.substr(0, colon);
}

// The namespace URI bound to APrefix ("" = default namespace) at ANode; nullopt when unbound.
// Walks ANode's ancestors: for single lookups, not per element of a walk.
std::optional<std::string> NamespaceOf(pugi::xml_node ANode, std::string_view APrefix) {
  std::string attr = APrefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(APrefix);
  // Goes from the inside out, so a nearer declaration hides an outer one for the same prefix. The
  // element test ends the walk at the document node.
  for (pugi::xml_node n = ANode; n && n.type() == pugi::node_element; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return std::string(a.value());
  return std::nullopt;
}

// ANode's xsi:type as XmlResolvedType gives it; AScope has entered ANode.
std::string ResolvedType(const pugi::xml_node& ANode, const TXmlNamespaceScope& AScope) {
  for (pugi::xml_attribute a = ANode.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    const std::string_view prefix = PrefixPart(name);
    // A managed object reference carries a plain attribute such as type="VirtualMachine"; having
    // no prefix, it must not pass for xsi:type.
    if (LocalPart(name) != "type" || prefix.empty()) continue;
    // An unbound "xsi" prefix is taken at its word: stored texts may have lost the declaration.
    const char* ns = AScope.Find(prefix);
    if (ns ? std::strcmp(ns, kXsiNamespace) != 0 : prefix != "xsi") continue;
    const std::string_view value = a.value();
    const std::string_view valuePrefix = PrefixPart(value);
    // The prefix of the value is resolved too, so the spelling in the document does not matter:
    // with s bound to the XML Schema namespace, "s:int" becomes "xsd:int", while "vim25:TaskInfo"
    // becomes "TaskInfo". An unbound "xsd" still counts as XML Schema.
    const char* valueNs = AScope.Find(valuePrefix);
    if (valueNs ? std::strcmp(valueNs, kXsdNamespace) == 0 : valuePrefix == "xsd")
      return "xsd:" + std::string(LocalPart(value));
    return std::string(LocalPart(value));
  }
  return {};
}

// Joins the element's own text and CDATA nodes, as one text can be split over several:
// a<![CDATA[b]]> gives "ab". Text inside nested elements is left out.
std::string ElementText(const pugi::xml_node& ANode) {
  std::string text;
  for (pugi::xml_node c : ANode.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  return text;
}

bool HasElementChildren(const pugi::xml_node& ANode) {
  for (pugi::xml_node c : ANode.children())
    if (c.type() == pugi::node_element) return true;
  return false;
}

TDataValue ReadValue(const pugi::xml_node& ANode, std::string_view ADeclaredType, int ADepth,
                     TXmlNamespaceScope& AScope);

// AScope has entered AElement.
void ReadFields(const pugi::xml_node& AElement, TDataObject& AObject, int ADepth, TXmlNamespaceScope& AScope) {
  std::size_t count = 0;
  for (pugi::xml_node c = AElement.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++count;
  // Sized once: grown field by field, a large answer's object would hold up to twice its room.
  AObject.Fields().reserve(AObject.Fields().size() + count);
  for (pugi::xml_node c = AElement.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = XmlLocalName(c);
    // The table supplies the type of a child that has no xsi:type. For a field it does not know,
    // the declared type is empty, and the child's xsi:type or its own child elements decide what
    // it becomes.
    const TVimTypeField* field = FindVimField(AObject.TypeName(), name);
    AObject.Fields().push_back({std::string(name), ReadValue(c, field ? field->Type : "", ADepth + 1, AScope)});
  }
}

TDataValue ReadValue(const pugi::xml_node& ANode, std::string_view ADeclaredType, int ADepth,
                     TXmlNamespaceScope& AScope) {
  // The element a read starts from has depth 0, so one at exactly kMaxReadDepth is still read and
  // the next level down throws.
  if (ADepth > kMaxReadDepth) throw EVimDataError("XML nested deeper than " + std::to_string(kMaxReadDepth));
  // Must come before ResolvedType, so that prefixes declared on this very element count. It lasts
  // until the return, so the children read below see them as well.
  const TXmlNamespaceScope::TEntered entered(AScope, ANode);
  std::string xsiType = ResolvedType(ANode, AScope);
  std::string type = xsiType.empty() ? std::string(ADeclaredType) : xsiType;
  // Tested before the object branch because a reference keeps its id in the element text and its
  // object type in a plain attribute, neither of which ReadFields looks at.
  if (type == "ManagedObjectReference") {
    TDataValue v(TManagedObjectReference{ANode.attribute("type").value(), ElementText(ANode)});
    return v;
  }
  // A table type gives an object even when the element is empty. An element of unknown type
  // becomes one if it has child elements, named by its xsi:type alone; a declared type missing
  // from the table is not used as the name.
  if (FindVimType(type) || HasElementChildren(ANode)) {
    TDataObject obj(FindVimType(type) ? type : xsiType);
    ReadFields(ANode, obj, ADepth, AScope);
    return TDataValue(std::move(obj));
  }
  // Only the xsi:type found on the element is kept with the text. An empty one means the element
  // had none, whatever type was declared.
  return TDataValue(ElementText(ANode), xsiType);
}

void SetXsiType(pugi::xml_node AElement, const std::string& AType) {
  AElement.append_attribute("xsi:type").set_value(AType.c_str());
}

}  // namespace

std::string_view XmlLocalName(const pugi::xml_node& ANode) { return LocalPart(ANode.name()); }

std::string XmlResolvedType(const pugi::xml_node& ANode) {
  TXmlNamespaceScope scope(ANode);
  return XmlResolvedType(ANode, scope);
}

std::string XmlResolvedType(const pugi::xml_node& ANode, TXmlNamespaceScope& AScope) {
  const TXmlNamespaceScope::TEntered entered(AScope, ANode);
  return ResolvedType(ANode, AScope);
}

TDataValue ReadDataValue(const pugi::xml_node& ANode, std::string_view ADeclaredType) {
  TXmlNamespaceScope scope(ANode);
  return ReadValue(ANode, ADeclaredType, 0, scope);
}

TDataValue ReadDataValue(const pugi::xml_node& ANode, std::string_view ADeclaredType, TXmlNamespaceScope& AScope) {
  return ReadValue(ANode, ADeclaredType, 0, AScope);
}

// Enters AElement itself because ReadFields, unlike ReadValue, does not. The fields are appended
// to those AObject already holds.
void ReadDataFields(const pugi::xml_node& AElement, TDataObject& AObject) {
  TXmlNamespaceScope scope(AElement);
  const TXmlNamespaceScope::TEntered entered(scope, AElement);
  ReadFields(AElement, AObject, 0, scope);
}

pugi::xml_node WriteDataValue(pugi::xml_node AParent, std::string_view AName, const TDataValue& AValue,
                              std::string_view ADeclaredType, bool APolymorphic) {
  pugi::xml_node e = AParent.append_child(std::string(AName).c_str());
  switch (AValue.Kind()) {
    case TDataValue::TKind::Text: {
      std::string type = AValue.XsiType();
      // A polymorphic field does not fix its value's type, so an untyped text is labelled
      // xsd:string. Elsewhere the label appears only on a difference: an "xsd:int" text stays bare
      // where "xsd:int" is declared and is labelled where "xsd:long" is.
      if (type.empty() && APolymorphic) type = "xsd:string";
      if (!type.empty() && (APolymorphic || type != ADeclaredType)) SetXsiType(e, type);
      if (!AValue.Text().empty()) e.append_child(pugi::node_pcdata).set_value(AValue.Text().c_str());
      break;
    }
    case TDataValue::TKind::Reference:
      if (APolymorphic || ADeclaredType != "ManagedObjectReference") SetXsiType(e, "ManagedObjectReference");
      // Unprefixed, and separate from xsi:type: this one names the managed object's type, and
      // ReadValue reads it back from here.
      e.append_attribute("type").set_value(AValue.Reference()->Type.c_str());
      e.append_child(pugi::node_pcdata).set_value(AValue.Reference()->Value.c_str());
      break;
    case TDataValue::TKind::Object: {
      const TDataObject& obj = *AValue.Object();
      if (!obj.TypeName().empty() && (APolymorphic || obj.TypeName() != ADeclaredType))
        SetXsiType(e, obj.TypeName());
      WriteDataFields(e, obj);
      break;
    }
  }
  return e;
}

void WriteDataFields(pugi::xml_node AElement, const TDataObject& AObject) {
  const auto& entries = AObject.Fields();
  // Marks the entries already written, so that none is written twice and the leftovers can be
  // found. With table order a, b and stored entries b1, x, a, b2, the output is a, b1, b2, x:
  // repeated names keep their order, which is the array order.
  std::vector<bool> written(entries.size());
  for (const TVimTypeField* f : VimTypeFields(AObject.TypeName())) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (written[i] || entries[i].Name != f->Name) continue;
      WriteDataValue(AElement, entries[i].Name, entries[i].Value, f->Type, f->IsPolymorphic);
      written[i] = true;
    }
  }
  // The empty declared type differs from any type a value has, so typed values get an xsi:type
  // here and can be read back without help from the table.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!written[i]) WriteDataValue(AElement, entries[i].Name, entries[i].Value, "", false);
}

std::string RemotableToXML(const TDataObject& Obj) {
  // The type name is used as an element name below, so it cannot be empty.
  if (Obj.TypeName().empty()) throw EVimDataError("RemotableToXML: data object without a type name");
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  pugi::xml_node typeElement = doc.append_child("Root").append_child(Obj.TypeName().c_str());
  pugi::xml_node self = typeElement.append_child("_this");
  // Declared on _this and inherited by the fields, while Root and the type element stay outside
  // the namespace. XMLToRemotable checks the namespace of _this only.
  self.append_attribute("xmlns").set_value(kVim25Namespace);
  self.append_attribute("xmlns:xsi").set_value(kXsiNamespace);
  self.append_attribute("xmlns:xsd").set_value(kXsdNamespace);
  SetXsiType(self, Obj.TypeName());
  WriteDataFields(self, Obj);
  std::ostringstream out;
  // Raw format adds no line breaks or indentation, so Root and the type element keep the single
  // child that XMLToRemotable insists on.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

std::optional<TDataObject> XMLToRemotable(const std::string& XML) {
  pugi::xml_document doc;
  std::string error;
  if (!ParseXmlText(XML, doc, error)) throw EVimDataError(error);
  pugi::xml_node root;
  for (pugi::xml_node n : doc.children())
    if (n.type() == pugi::node_element && SameTextAscii(XmlLocalName(n), "Root")) {
      root = n;
      break;
    }
  // Gives a null node when there is no child or more than one. Nodes of every kind count, not just
  // elements.
  auto onlyChild = [](pugi::xml_node n) {
    pugi::xml_node first = n.first_child();
    return first && !first.next_sibling() ? first : pugi::xml_node();
  };
  pugi::xml_node typeElement = root ? onlyChild(root) : pugi::xml_node();
  pugi::xml_node self = typeElement ? onlyChild(typeElement) : pugi::xml_node();
  if (!self || self.type() != pugi::node_element || !SameTextAscii(XmlLocalName(self), "_this")) return std::nullopt;
  if (NamespaceOf(self, PrefixPart(self.name())).value_or("") != kVim25Namespace) return std::nullopt;
  std::string typeName(XmlLocalName(typeElement));
  // A reference consists of a text and an attribute instead of fields, so it cannot be rebuilt as
  // a data object here.
  if (!FindVimType(typeName) || typeName == "ManagedObjectReference") return std::nullopt;
  TDataObject obj(typeName);
  // The fields are read by the type name of the enclosing element; the xsi:type on _this is not
  // consulted.
  ReadDataFields(self, obj);
  return obj;
}
