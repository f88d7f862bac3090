#pragma once
// The program's exception base. Error texts that cross a subsystem boundary read
// "ClassName : message", so every exception we raise carries its class name.
#include <exception>
#include <stdexcept>
#include <string>

class EBaseException : public std::runtime_error {
 public:
  EBaseException(std::string className, const std::string& message, int helpContext = 0);
  const std::string& ClassName() const noexcept { return FClassName; }
  int HelpContext() const noexcept { return FHelpContext; }

 private:
  std::string FClassName;
  int FHelpContext;
};

// Plain exception with a message, for internal impossibilities.
class EException : public EBaseException {
 public:
  explicit EException(const std::string& message) : EBaseException("Exception", message) {}
};

// Class name of any exception: ours carry it; standard ones map to a fixed name.
std::string ExceptionClassName(const std::exception& e);
// "ClassName : message".
std::string ExceptionText(const std::exception& e);
