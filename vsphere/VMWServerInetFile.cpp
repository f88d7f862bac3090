/*
 * Downloads a URL into the caller's stream through the server's HTTP client and stored
 * credentials.
 */
#include "vsphere/VMWServer.h"
#include "vsphere/WebUtils.h"

bool TVMWServer::GetInetFile(const std::string& FileURL, std::int64_t MaxBytes, TStream& FileStream,
                             std::string& ErrorDesc) {
  ErrorDesc.clear();
  return HttpGetByRIO(FRIO.get(), FUser, FPass, FileURL, MaxBytes, FileStream, ErrorDesc);
}
