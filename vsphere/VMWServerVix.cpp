/*
 * Hands the VIX calls of TVMWServer on to its member vix, whose result and error text come back
 * unchanged. The initialisation and both connect forms pass it the current AppLog first, so a log
 * set on the server beforehand is the one vix gets.
 */
#include "vsphere/VMWServer.h"

bool TVMWServer::VixInit(std::string& ErrorDesc) {
  vix.SetAppLog(AppLog);
  return vix.VixInit(ErrorDesc);
}

bool TVMWServer::VixConnect(const std::string& AVMXSpec, const std::string& ASnapshot, bool AOpenForReadOnly,
                            bool AAllowSSL, std::string& ErrorDesc) {
  // The short form connects with the server's own stored address, credentials and thumbprint.
  return VixConnect(FServer, FUser, FPass, AVMXSpec, ASnapshot, AOpenForReadOnly, AAllowSSL, FSSLThumbprint,
                    ErrorDesc);
}

bool TVMWServer::VixConnect(const std::string& AServer, const std::string& AUser, const std::string& APass,
                            const std::string& AVMXSpec, const std::string& ASnapshot, bool AOpenForReadOnly,
                            bool AAllowSSL, const std::string& ASSLThumbprint, std::string& ErrorDesc) {
  vix.SetAppLog(AppLog);
  return vix.VixConnect(AServer, AUser, APass, AVMXSpec, ASnapshot, AOpenForReadOnly, AAllowSSL, ASSLThumbprint,
                        ErrorDesc);
}

bool TVMWServer::VixDisconnectEx(TVixConnectState FinalState, std::string& ErrorDesc) {
  return vix.VixDisconnectEx(FinalState, ErrorDesc);
}
