/*
 * Copies the version macros into strings created on first use, so the returned references stay
 * valid afterwards.
 */
#include "foundation/AppVersion.h"

#include "BrontavexVersion.h"

const std::string& GetAppFileVersion() {
  static const std::string Version = BRONTAVEX_FILE_VERSION;
  return Version;
}

const std::string& GetAppProductVersion() {
  static const std::string Version = BRONTAVEX_PRODUCT_VERSION;
  return Version;
}
