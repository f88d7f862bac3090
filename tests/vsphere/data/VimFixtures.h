#pragma once
// Shared by this folder's tests: the stored configuration fixture.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vsphere/data/DataXml.h"
#include "vsphere/data/TypeTable.h"

inline std::string ReadFixture(const std::string& AName) {
  std::ifstream in(std::string(BG_TEST_SOURCE_DIR) + "/" + AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline TDataObject FixtureConfig() {
  auto config = XMLToRemotable(ReadFixture("vm_config.xml"));
  if (!config) throw EVimDataError("fixture vm_config.xml unreadable");
  return *config;
}

// Children of every element must follow the type table (base type's fields first); elements
// the table does not know may only follow the known ones.
inline void ExpectTableOrder(const pugi::xml_node& AElement, const std::string& AType, std::string APath,
                      int& AChecked) {
  std::string type = XmlResolvedType(AElement);
  if (type.empty()) type = AType;
  if (!FindVimType(type)) return;
  auto fields = VimTypeFields(type);
  std::size_t last = 0;
  for (pugi::xml_node c : AElement.children()) {
    if (c.type() != pugi::node_element) continue;
    std::size_t pos = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (XmlLocalName(c) == fields[i]->Name) pos = i;
    EXPECT_GE(pos, last) << APath << "/" << c.name() << " out of order in " << type;
    last = pos;
    ++AChecked;
    ExpectTableOrder(c, pos < fields.size() ? fields[pos]->Type : "", APath + "/" + c.name(), AChecked);
  }
}

// AValue written as element AName of a fresh document, without namespace declarations.
inline std::string ElementXml(const char* AName, const TDataValue& AValue, const char* ADeclaredType) {
  pugi::xml_document doc;
  WriteDataValue(doc, AName, AValue, ADeclaredType, false);
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

inline pugi::xml_node ParseFixture(pugi::xml_document& ADoc, const std::string& AText) {
  std::string error;
  if (!ParseXmlText(AText, ADoc, error)) ADD_FAILURE() << error;
  return ADoc.document_element();
}

// AHead + i + ATail for i from 0 to ACount - 1, joined: numbered attributes or elements.
inline std::string Numbered(const std::string& AHead, int ACount, const std::string& ATail) {
  std::string r;
  for (int i = 0; i < ACount; ++i) r += AHead + std::to_string(i) + ATail;
  return r;
}
