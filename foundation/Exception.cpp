/*
 * Stores class name and help context beside the message, and derives a class name for exceptions
 * from the standard library by testing their dynamic type.
 */
#include "foundation/Exception.h"

#include <filesystem>
#include <new>
#include <system_error>

EBaseException::EBaseException(std::string className, const std::string& message, int helpContext)
    : std::runtime_error(message), FClassName(std::move(className)), FHelpContext(helpContext) {}

std::string ExceptionClassName(const std::exception& e) {
  if (auto* own = dynamic_cast<const EBaseException*>(&e)) return own->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  // filesystem_error derives from system_error, so it must be tested first or it would be reported
  // as EOSError.
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return "EInOutError";
  if (dynamic_cast<const std::system_error*>(&e)) return "EOSError";
  return "Exception";
}

std::string ExceptionText(const std::exception& e) { return ExceptionClassName(e) + " : " + e.what(); }
