/*
 * Answers questions about vim25 types from a static table: a binary search by name finds the type,
 * and Base indexes then lead up to its ancestors.
 */
#include "vsphere/data/TypeTable.h"

#include <algorithm>
#include <cstring>

const TVimTypeInfo* FindVimType(std::string_view Name) {
  auto types = VimTypeTableTypes();
  // The search relies on the table being sorted by name. It yields the first name not less than
  // the one sought, so equality is still checked below.
  auto it = std::lower_bound(types.begin(), types.end(), Name,
                             [](const TVimTypeInfo& t, std::string_view n) { return t.Name < n; });
  return it != types.end() && Name == it->Name ? &*it : nullptr;
}

bool IsVimTypeA(std::string_view Type, std::string_view Base) {
  auto types = VimTypeTableTypes();
  // The depth bound guards against a broken table only; vim25's chains are short.
  int depth = 0;
  for (const TVimTypeInfo* t = FindVimType(Type); t && depth < 64; ++depth) {
    if (Base == t->Name) return true;
    t = t->Base >= 0 ? &types[t->Base] : nullptr;
  }
  return false;
}

std::vector<const TVimTypeField*> VimTypeFields(std::string_view Type) {
  auto types = VimTypeTableTypes();
  auto fields = VimTypeTableFields();
  std::vector<const TVimTypeInfo*> chain;
  for (const TVimTypeInfo* t = FindVimType(Type); t && chain.size() < 64;
       t = t->Base >= 0 ? &types[t->Base] : nullptr)
    chain.push_back(t);
  // The chain runs from derived to base, so it is read backwards: for C from B from A, the fields
  // come out as A, B, C. An unknown type gives an empty list.
  std::vector<const TVimTypeField*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (int i = 0; i < (*it)->FieldCount; ++i) result.push_back(&fields[(*it)->FirstField + i]);
  return result;
}

const TVimTypeField* FindVimField(std::string_view Type, std::string_view Field) {
  auto types = VimTypeTableTypes();
  auto fields = VimTypeTableFields();
  int depth = 0;
  // Starts at the type itself, so its own field is found before a base type's field of the same
  // name.
  for (const TVimTypeInfo* t = FindVimType(Type); t && depth < 64; ++depth) {
    for (int i = 0; i < t->FieldCount; ++i)
      if (Field == fields[t->FirstField + i].Name) return &fields[t->FirstField + i];
    t = t->Base >= 0 ? &types[t->Base] : nullptr;
  }
  return nullptr;
}
