#pragma once
// EInvalidOperation: an operation a control cannot carry out in its present state.
#include "foundation/Exception.h"

class EInvalidOperation : public EBaseException {
 public:
  explicit EInvalidOperation(const std::string& message) : EBaseException("EInvalidOperation", message) {}
};
