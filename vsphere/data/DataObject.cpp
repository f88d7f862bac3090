/*
 * Holds vSphere data without a class per type: a TDataObject is a type name and a flat list of
 * named fields, and a TDataValue is a text, a nested object or a reference. Numbers and booleans
 * are kept as text and parsed when read. An array is several fields of one name, so Get sees its
 * first element and GetAll the whole. Values own their nested objects, which makes every object a
 * tree.
 */
#include "vsphere/data/DataObject.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "vsphere/data/TypeTable.h"

TDataValue::TDataValue(std::string AText, std::string AXsiType)
    : FKind(TKind::Text), FText(std::move(AText)), FXsiType(std::move(AXsiType)) {}

TDataValue::TDataValue(TDataObject AObject)
    : FKind(TKind::Object), FObject(std::make_unique<TDataObject>(std::move(AObject))) {}

TDataValue::TDataValue(TManagedObjectReference ARef)
    : FKind(TKind::Reference), FRef(std::make_unique<TManagedObjectReference>(std::move(ARef))) {}

// Copies the whole tree below, so the two values share nothing afterwards.
TDataValue::TDataValue(const TDataValue& Other)
    : FKind(Other.FKind),
      FText(Other.FText),
      FXsiType(Other.FXsiType),
      FObject(Other.FObject ? std::make_unique<TDataObject>(*Other.FObject) : nullptr),
      FRef(Other.FRef ? std::make_unique<TManagedObjectReference>(*Other.FRef) : nullptr) {}

TDataValue& TDataValue::operator=(const TDataValue& Other) {
  // The copy is complete before this value changes. A failed copy therefore leaves it intact, and
  // Other may even be nested inside it.
  if (this != &Other) *this = TDataValue(Other);
  return *this;
}

TDataValue::~TDataValue() = default;

std::string TDataValue::XsiType() const {
  switch (FKind) {
    // An object reports its own type name; the stored one serves only if the object pointer is
    // null.
    case TKind::Object: return FObject ? FObject->TypeName() : FXsiType;
    case TKind::Reference: return "ManagedObjectReference";
    case TKind::Text: break;
  }
  return FXsiType;
}

bool TDataValue::operator==(const TDataValue& Other) const {
  if (FKind != Other.FKind) return false;
  switch (FKind) {
    case TKind::Text: return FText == Other.FText && FXsiType == Other.FXsiType;
    // Two null pointers are equal, a null and an object are not.
    case TKind::Object: return FObject && Other.FObject ? *FObject == *Other.FObject : FObject == Other.FObject;
    case TKind::Reference: return FRef && Other.FRef ? *FRef == *Other.FRef : FRef == Other.FRef;
  }
  return false;
}

bool TDataObject::IsA(std::string_view ABase) const { return IsVimTypeA(FTypeName, ABase); }

// Finds the first field of that name. The pointer leads into the field list, so adding or removing
// fields may invalidate it; the same holds for GetAll.
const TDataValue* TDataObject::Get(std::string_view AName) const {
  for (const TDataField& f : FFields)
    if (f.Name == AName) return &f.Value;
  return nullptr;
}

TDataValue* TDataObject::Get(std::string_view AName) {
  // Casting const away is legal here because this overload is called on a non-const object.
  return const_cast<TDataValue*>(std::as_const(*this).Get(AName));
}

std::vector<const TDataValue*> TDataObject::GetAll(std::string_view AName) const {
  std::vector<const TDataValue*> result;
  for (const TDataField& f : FFields)
    if (f.Name == AName) result.push_back(&f.Value);
  return result;
}

std::vector<TDataValue*> TDataObject::GetAll(std::string_view AName) {
  std::vector<TDataValue*> result;
  for (TDataField& f : FFields)
    if (f.Name == AName) result.push_back(&f.Value);
  return result;
}

const TDataObject* TDataObject::GetObject(std::string_view AName) const {
  const TDataValue* v = Get(AName);
  return v ? v->Object() : nullptr;
}

TDataObject* TDataObject::GetObject(std::string_view AName) {
  TDataValue* v = Get(AName);
  return v ? v->Object() : nullptr;
}

const TManagedObjectReference* TDataObject::GetReference(std::string_view AName) const {
  const TDataValue* v = Get(AName);
  return v ? v->Reference() : nullptr;
}

std::string TDataObject::GetText(std::string_view AName) const {
  const TDataValue* v = Get(AName);
  return v ? v->Text() : std::string();
}

// Only "true", "1", "false" and "0" count, in exactly this spelling. "True", an empty text, an
// object or a missing field gives ADefault.
bool TDataObject::GetBool(std::string_view AName, bool ADefault) const {
  const TDataValue* v = Get(AName);
  if (!v || v->Kind() != TDataValue::TKind::Text) return ADefault;
  if (v->Text() == "true" || v->Text() == "1") return true;
  if (v->Text() == "false" || v->Text() == "0") return false;
  return ADefault;
}

namespace {

// Accepts a number only if it fills the whole text: "12 KB", " 5", an empty text and a value
// beyond 64 bits fail. AValue may have been written even then (12 for "12 KB"), so callers must go
// by the result.
bool ParseInt(const std::string& AText, std::int64_t& AValue) {
  const char* first = AText.data();
  const char* last = first + AText.size();
  // std::from_chars does not accept a leading plus sign.
  if (first != last && *first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, AValue);
  return ec == std::errc() && p == last && first != last;
}

}  // namespace

std::int64_t TDataValue::Int(std::int64_t ADefault) const {
  std::int64_t value = 0;
  return FKind == TKind::Text && ParseInt(FText, value) ? value : ADefault;
}

std::int64_t TDataObject::GetInt(std::string_view AName, std::int64_t ADefault) const {
  const TDataValue* v = Get(AName);
  return v ? v->Int(ADefault) : ADefault;
}

// Unlike GetInt, it raises for a missing or malformed number, with type and field in the text, as
// in "VirtualDisk.key not assigned".
std::int64_t TDataObject::RequiredInt(std::string_view AName) const {
  const TDataValue* v = Get(AName);
  std::int64_t value = 0;
  if (!v) throw EVimDataError(FTypeName + "." + std::string(AName) + " not assigned");
  if (!ParseInt(v->Text(), value))
    throw EVimDataError(FTypeName + "." + std::string(AName) + " is not a number: \"" + v->Text() + "\"");
  return value;
}

// Replaces in place, so the field keeps its position, and drops further fields of that name:
// setting a in a, b, a leaves a, b. A new name goes to the end.
void TDataObject::Set(std::string_view AName, TDataValue AValue) {
  auto it = FFields.begin();
  while (it != FFields.end() && it->Name != AName) ++it;
  if (it == FFields.end()) {
    FFields.push_back({std::string(AName), std::move(AValue)});
    return;
  }
  it->Value = std::move(AValue);
  for (auto next = it + 1; next != FFields.end();)
    next = next->Name == AName ? FFields.erase(next) : next + 1;
}

void TDataObject::SetBool(std::string_view AName, bool AValue) { SetText(AName, AValue ? "true" : "false"); }

void TDataObject::SetInt(std::string_view AName, std::int64_t AValue) { SetText(AName, std::to_string(AValue)); }

void TDataObject::SetArray(std::string_view AName, std::vector<TDataValue> AValues) {
  // The old elements go first, so the array moves to the end of the list; with no values the field
  // is simply gone.
  Remove(AName);
  for (TDataValue& v : AValues) FFields.push_back({std::string(AName), std::move(v)});
}

// Puts the value behind the last field of its name, which keeps arrays together: adding b to a, b,
// c gives a, b, b, c.
void TDataObject::Add(std::string_view AName, TDataValue AValue) {
  auto last = FFields.end();
  for (auto it = FFields.begin(); it != FFields.end(); ++it)
    if (it->Name == AName) last = it;
  TDataField field{std::string(AName), std::move(AValue)};
  if (last == FFields.end())
    FFields.push_back(std::move(field));
  else
    FFields.insert(last + 1, std::move(field));
}

void TDataObject::Remove(std::string_view AName) {
  std::erase_if(FFields, [&](const TDataField& f) { return f.Name == AName; });
}

// Returns the first value but removes every field of that name. For a missing field the result is
// a default-constructed value.
TDataValue TDataObject::Take(std::string_view AName) {
  TDataValue result;
  if (TDataValue* v = Get(AName)) result = std::move(*v);
  Remove(AName);
  return result;
}

// The order of different names does not matter, that of equal names does: a=1, b=2 equals b=2,
// a=1, but the arrays b=1, b=2 and b=2, b=1 differ.
bool TDataObject::operator==(const TDataObject& Other) const {
  if (FTypeName != Other.FTypeName || FFields.size() != Other.FFields.size()) return false;
  auto byName = [](const std::vector<TDataField>& AFields) {
    std::vector<const TDataField*> sorted;
    for (const TDataField& f : AFields) sorted.push_back(&f);
    // The sort must be stable, or array elements could change places and equal objects compare as
    // different.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TDataField* a, const TDataField* b) { return a->Name < b->Name; });
    return sorted;
  };
  auto mine = byName(FFields), theirs = byName(Other.FFields);
  for (std::size_t i = 0; i < mine.size(); ++i)
    if (!(*mine[i] == *theirs[i])) return false;
  return true;
}
