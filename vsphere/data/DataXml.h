#pragma once
// The XML form of vim25 data objects, as SOAP bodies carry them and as the program stores a
// VM's configuration. Reading goes by local names and resolves xsi:type by namespace URI, so
// any prefix works; unknown elements are kept, unknown attributes ignored. Reading takes time
// linear in the document's size: prefixes resolve through the declarations in scope, kept on
// the way down. Writing follows the type table's element order and puts xsi:type on
// polymorphic elements.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "vsphere/data/DataObject.h"
#include "vsphere/data/XmlNamespaceScope.h"
#include "vsphere/data/XmlText.h"

inline constexpr const char* kVim25Namespace = "urn:vim25";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// The part after any prefix.
std::string_view XmlLocalName(const pugi::xml_node& ANode);
// The node's xsi:type, resolved by namespace URI: vim25 types by their bare name, XML Schema
// types as "xsd:" + name; empty when the node has none.
std::string XmlResolvedType(const pugi::xml_node& ANode);

// Reads one element whose declared type is ADeclaredType (a table type, an enumeration, or
// "xsd:..."); its xsi:type, when given, wins. Throws EVimDataError beyond the depth limit.
TDataValue ReadDataValue(const pugi::xml_node& ANode, std::string_view ADeclaredType);

// As above, for readers of many siblings: AScope holds the declarations in scope at ANode's
// parent, so no ancestor's attributes are searched once per sibling.
std::string XmlResolvedType(const pugi::xml_node& ANode, TXmlNamespaceScope& AScope);
TDataValue ReadDataValue(const pugi::xml_node& ANode, std::string_view ADeclaredType, TXmlNamespaceScope& AScope);
// Fills AObject's fields from the children of AElement, by AObject's type name.
void ReadDataFields(const pugi::xml_node& AElement, TDataObject& AObject);

// Appends AValue as a child element AName of AParent in AParent's default namespace. The
// element gets xsi:type when APolymorphic is set or its type differs from ADeclaredType; the
// caller declares the prefixes xsi (kXsiNamespace) and xsd (kXsdNamespace) on an ancestor, as a
// SOAP envelope does, and the default namespace urn:vim25 for vim25 type names.
pugi::xml_node WriteDataValue(pugi::xml_node AParent, std::string_view AName, const TDataValue& AValue,
                              std::string_view ADeclaredType, bool APolymorphic);
// Appends AObject's fields to AElement in the type table's order; fields the table does not
// know follow in their stored order.
void WriteDataFields(pugi::xml_node AElement, const TDataObject& AObject);

// The stored text form: <Root><TypeName><_this xmlns="urn:vim25" ...>fields</_this></TypeName></Root>.
std::string RemotableToXML(const TDataObject& Obj);
// Nothing for text of another shape or of a type the table does not know; throws
// EVimDataError for text that is not well-formed XML or breaks the limits.
std::optional<TDataObject> XMLToRemotable(const std::string& XML);
