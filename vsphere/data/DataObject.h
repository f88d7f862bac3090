#pragma once
// One generic vim25 data object: a type name and its fields in order. An array field is its
// name repeated; an absent field is an unset optional one (the binding's "not specified").
// Values own their nested objects; copying copies deeply. Not thread-safe; one owner.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"

// A field that code needs is missing or malformed.
class EVimDataError : public EBaseException {
 public:
  explicit EVimDataError(const std::string& message) : EBaseException("EVimDataError", message) {}
};

struct TManagedObjectReference {
  std::string Type;
  std::string Value;
  bool operator==(const TManagedObjectReference&) const = default;
};

class TDataObject;

// Text (xsd values and enumerations), a nested data object, or a managed-object reference.
class TDataValue {
 public:
  enum class TKind { Text, Object, Reference };

  TDataValue() = default;
  TDataValue(std::string AText, std::string AXsiType = {});  // NOLINT: texts convert freely
  TDataValue(TDataObject AObject);                            // NOLINT
  TDataValue(TManagedObjectReference ARef);                   // NOLINT
  TDataValue(const TDataValue& Other);
  TDataValue(TDataValue&&) noexcept = default;
  TDataValue& operator=(const TDataValue& Other);
  TDataValue& operator=(TDataValue&&) noexcept = default;
  ~TDataValue();

  TKind Kind() const { return FKind; }
  const std::string& Text() const { return FText; }  // empty unless a text
  // The text as a decimal integer; ADefault when it is none.
  std::int64_t Int(std::int64_t ADefault = 0) const;
  // The xsi:type the value was read with or is written with where its field is polymorphic
  // ("xsd:string", an enumeration); for objects their type name, for references
  // "ManagedObjectReference".
  std::string XsiType() const;
  void SetXsiType(std::string AXsiType) { FXsiType = std::move(AXsiType); }
  TDataObject* Object() { return FObject.get(); }
  const TDataObject* Object() const { return FObject.get(); }
  const TManagedObjectReference* Reference() const {
    return FKind == TKind::Reference ? FRef.get() : nullptr;
  }

  bool operator==(const TDataValue& Other) const;

 private:
  // Answers hold millions of values: what only objects and references need lives apart.
  TKind FKind = TKind::Text;
  std::string FText;
  std::string FXsiType;
  std::unique_ptr<TDataObject> FObject;
  std::unique_ptr<TManagedObjectReference> FRef;
};

struct TDataField {
  std::string Name;
  TDataValue Value;
  bool operator==(const TDataField&) const = default;
};

class TDataObject {
 public:
  TDataObject() = default;
  explicit TDataObject(std::string ATypeName) : FTypeName(std::move(ATypeName)) {}

  const std::string& TypeName() const { return FTypeName; }
  void SetTypeName(std::string ATypeName) { FTypeName = std::move(ATypeName); }
  // By the type table: this type is ABase or derives from it.
  bool IsA(std::string_view ABase) const;

  // In the order read or set; serialisation orders them by the type table.
  const std::vector<TDataField>& Fields() const { return FFields; }
  std::vector<TDataField>& Fields() { return FFields; }

  bool Has(std::string_view AName) const { return Get(AName) != nullptr; }
  const TDataValue* Get(std::string_view AName) const;  // first entry of that name
  TDataValue* Get(std::string_view AName);
  std::vector<const TDataValue*> GetAll(std::string_view AName) const;
  std::vector<TDataValue*> GetAll(std::string_view AName);

  // Absent or not of that kind gives nullptr / the default.
  const TDataObject* GetObject(std::string_view AName) const;
  TDataObject* GetObject(std::string_view AName);
  const TManagedObjectReference* GetReference(std::string_view AName) const;
  std::string GetText(std::string_view AName) const;
  bool GetBool(std::string_view AName, bool ADefault = false) const;
  std::int64_t GetInt(std::string_view AName, std::int64_t ADefault = 0) const;
  // Throws EVimDataError naming Type.field when absent or not a number.
  std::int64_t RequiredInt(std::string_view AName) const;

  // Set replaces every entry of that name; the new one takes the first old one's place.
  void Set(std::string_view AName, TDataValue AValue);
  void SetText(std::string_view AName, std::string AText) { Set(AName, TDataValue(std::move(AText))); }
  void SetBool(std::string_view AName, bool AValue);
  void SetInt(std::string_view AName, std::int64_t AValue);
  void SetArray(std::string_view AName, std::vector<TDataValue> AValues);
  void Add(std::string_view AName, TDataValue AValue);  // one more array element
  void Remove(std::string_view AName);                   // unset
  // Moves the first entry out and removes every entry of that name; an empty value when absent.
  TDataValue Take(std::string_view AName);

  // Same type and, per field name, the same values in the same order; how entries of
  // different names interleave does not matter (writing reorders them).
  bool operator==(const TDataObject& Other) const;

 private:
  std::string FTypeName;
  std::vector<TDataField> FFields;
};
