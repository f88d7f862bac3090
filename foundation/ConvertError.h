#pragma once
// EConvertError: a text or value that cannot be converted (a bad number, an impossible date).
#include "foundation/Exception.h"

class EConvertError : public EBaseException {
 public:
  explicit EConvertError(const std::string& message) : EBaseException("EConvertError", message) {}
};
