#pragma once
// The vim25 type table: for each data type its base type and its own fields in the order the
// host expects them (base type's fields first). Generated once from the Go type declarations
// (gen/gen_type_table.py). Lookups never throw: an unknown name gives nullptr or false.
#include <span>
#include <string_view>
#include <vector>

struct TVimTypeField {
  const char* Name;    // element name
  const char* Type;    // element type: a table type, an enumeration, or "xsd:..." for text
  bool IsArray;        // the element may repeat
  bool IsPolymorphic;  // written with xsi:type (the declared type has subtypes or is any type)
};

struct TVimTypeInfo {
  const char* Name;
  int Base;        // index into VimTypeTableTypes(), -1 for none
  int FirstField;  // index into VimTypeTableFields() of the type's own first field
  int FieldCount;  // own fields only
};

// Sorted by name.
std::span<const TVimTypeInfo> VimTypeTableTypes();
std::span<const TVimTypeField> VimTypeTableFields();

// nullptr for a name the table does not hold (texts and enumerations among them).
const TVimTypeInfo* FindVimType(std::string_view Name);
// True when Type is Base or derives from it; exact names.
bool IsVimTypeA(std::string_view Type, std::string_view Base);
// Every field of Type in element order: the base types' fields first.
std::vector<const TVimTypeField*> VimTypeFields(std::string_view Type);
// The field of that name in Type or one of its base types; nullptr when none.
const TVimTypeField* FindVimField(std::string_view Type, std::string_view Field);
