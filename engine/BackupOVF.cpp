/*
 * Fetches a VM's OVF descriptor from the vSphere host, points its disk references at the files of
 * the backup and stores the result as an .ovf file. The descriptor obtained by GetOVFDescriptor is
 * passed to BackupOVF, which has it rewritten before writing it to disk. A disk and its File
 * element are brought together by a text made of the controller's type, its bus number and the
 * disk's unit number. Failures are reported by a false result, with the reason usually in
 * ErrorDesc.
 */
#include "engine/BackupOVF.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>

#include <pugixml.hpp>

#include "engine/BackupVMXFiles.h"
#include "engine/URLPath.h"
#include "foundation/TextUtils.h"
#include "vsphere/data/DataXml.h"

namespace {

constexpr const char* LogSource = "BackupOVF";

// Devices refer to each other by key, so disks and controllers are both looked up here. Entries
// that hold no object or have no key are passed over. The result points into the caller's
// configuration tree.
const TDataObject* FindDevice(const std::vector<const TDataValue*>& ADevices, std::int64_t AKey) {
  for (const TDataValue* v : ADevices) {
    const TDataObject* device = v->Object();
    if (device && device->Has("key") && device->GetInt("key") == AKey) return device;
  }
  return nullptr;
}

// Writes one log line per fault; an entry that holds no object logs the prefix alone.
void LogFaults(TVMWServer& Server, TLogMessageKind LogMsgKind, TAppLogMsgType AType, const std::string& APrefix,
               const std::vector<const TDataValue*>& AFaults) {
  for (const TDataValue* v : AFaults) {
    const TDataObject* fault = v->Object();
    Server.LogMsgExEx(LogMsgKind, AType, LogSource, APrefix + (fault ? fault->GetText("localizedMessage") : ""));
  }
}

// Ignores the namespace prefix, so the descriptor may use any. When nothing matches, the result is
// an empty pugixml node, whose children can still be asked for and are empty too.
pugi::xml_node ChildByLocalName(const pugi::xml_node& AParent, std::string_view AName) {
  for (pugi::xml_node n = AParent.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && XmlLocalName(n) == AName) return n;
  return {};
}

// Turns the document back into text, adding an XML declaration at the front if it has none.
std::string SaveDescriptor(pugi::xml_document& ADoc) {
  pugi::xml_node decl = ADoc.first_child();
  if (decl.type() != pugi::node_declaration) {
    decl = ADoc.prepend_child(pugi::node_declaration);
  }
  pugi::xml_attribute version = decl.attribute("version");
  // Prepended because XML requires the version to be the first item of the declaration.
  if (!version) (version = decl.prepend_attribute("version")) = "1.0";
  pugi::xml_attribute encoding = decl.attribute("encoding");
  // "encoding" must come before "standalone".
  if (!encoding) encoding = decl.insert_attribute_after("encoding", version);
  // The nodes are printed as UTF-8 below, so any other encoding named here must be replaced.
  encoding = "UTF-8";
  // The document keeps no text between its top-level nodes: each goes on a line of its own.
  std::ostringstream out;
  for (pugi::xml_node n = ADoc.first_child(); n; n = n.next_sibling()) {
    // Raw format adds no indentation or line breaks of its own inside the envelope.
    n.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    out << '\n';
  }
  return out.str();
}

}  // namespace

bool GetOVFDescriptor(TVMWServer& Server, TLogMessageKind LogMsgKind, const TVMInfo& VMInfo,
                      std::string& OVFDescriptor, std::string& OVFEnvironment, std::string& ErrorDesc) {
  // Cleared before the checks, so a failure does not leave texts of an earlier call behind.
  OVFDescriptor.clear();
  OVFEnvironment.clear();
  ErrorDesc.clear();
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    ErrorDesc = "VMInfo undefined";
    return false;
  }
  if (VMInfo.VMName.empty()) {
    ErrorDesc = "VMName undefined";
    return false;
  }
  if (!Server.APIVer4up()) {
    ErrorDesc = "At least vSphere API 4.0 is required";
    return false;
  }
  const TDataObject* content = Server.ServiceContent();
  if (!Server.Connected() || !content || !Server.RIO()) {
    ErrorDesc = "Not connected";
    return false;
  }
  try {
    const TManagedObjectReference* manager = content->GetReference("ovfManager");
    // Thrown so that the handler at the end reports it in the same way as a failed call.
    if (!manager) throw EException("The host offers no OVF manager");
    const TManagedObjectReference vm{VMInfo.Type_, VMInfo.Text};
    TDataObject params("OvfCreateDescriptorParams");
    params.SetBool("includeImageFiles", false);
    TDataObject request;
    request.Set("_this", *manager);
    request.Set("obj", vm);
    request.Set("cdp", std::move(params));
    TDataObject answer = Server.RIO()->Call("CreateDescriptor", request);
    const TDataObject* result = answer.GetObject("returnval");
    if (!result) throw EException("CreateDescriptor answered no result");
    const std::vector<const TDataValue*> errors = result->GetAll("error");
    // Every error is logged before the first one ends the call; warnings are logged too but do not
    // stop it.
    LogFaults(Server, LogMsgKind, almtError, "Create OVF descriptor error : ", errors);
    if (!errors.empty()) {
      ErrorDesc = "Create OVF descriptor fail";
      return false;
    }
    LogFaults(Server, LogMsgKind, almtWarning, "Create OVF descriptor warning : ", result->GetAll("warning"));
    OVFDescriptor = result->GetText("ovfDescriptor");
    // Has its own handler, so that a failure here does not cost the descriptor already received.
    try {
      TDataObject envRequest;
      envRequest.Set("_this", vm);
      OVFEnvironment = Server.RIO()->Call("ExtractOvfEnvironment", envRequest).GetText("returnval");
    } catch (const std::exception&) {
      // A VM without an OVF environment is the common case.
      OVFEnvironment.clear();
    }
    return true;
  } catch (const std::exception& e) {
    OVFDescriptor.clear();
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

// Goes from the disk's key to the disk and from its controllerKey to the controller, both in the
// same device list. A disk at unit 1 of a VirtualLsiLogicController on bus 0 gives
// "VirtualLsiLogicController0:1". If a link of that chain is missing the text is empty, and
// UpdateOVFDescriptor then leaves the disk out of its matching.
std::string OVFDiskMatchText(const TDataObject& VMConfig, std::int32_t DeviceKey) {
  const TDataObject* hardware = VMConfig.GetObject("hardware");
  if (!hardware) return {};
  const std::vector<const TDataValue*> devices = hardware->GetAll("device");
  const TDataObject* disk = FindDevice(devices, DeviceKey);
  if (!disk || !disk->Has("controllerKey")) return {};
  const TDataObject* controller = FindDevice(devices, disk->GetInt("controllerKey"));
  if (!controller || !controller->IsA("VirtualController")) return {};
  // Two 32-bit numbers with signs, the colon and the final NUL need at most 24 characters.
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%d:%d", static_cast<int>(controller->GetInt("busNumber")),
                static_cast<int>(disk->GetInt("unitNumber")));
  return controller->TypeName() + numbers;
}

bool UpdateOVFDescriptor(const std::string& OldOVFDescriptor, const TFilesForBackup& BackupFiles,
                         const TDataObject* VMConfig, std::string& ResultOVFDescriptor, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // The old text stands as the result until the rewritten one is complete.
  ResultOVFDescriptor = OldOVFDescriptor;
  if (!VMConfig) {
    ErrorDesc = "VMConfig not assigned";
    return false;
  }
  if (!VMConfig->GetObject("hardware")) {
    ErrorDesc = "VMConfig.hardware not assigned";
    return false;
  }
  // Match identifies the disk within the descriptor; Href is the encoded backup file name that
  // replaces the host's reference.
  struct TDiskRef {
    std::string Match, Href;
  };
  std::vector<TDiskRef> refs;
  for (const TFileForBackup& file : BackupFiles)
    refs.push_back({OVFDiskMatchText(*VMConfig, file.DeviceKey), EncodeOVFHref(file.BackupFileName)});
  try {
    // Kept as the host wrote it (declaration, comments, processing instructions, whitespace,
    // line ends), read with the limits of every XML text.
    pugi::xml_document doc;
    if (!ParseXmlText(OldOVFDescriptor, doc, ErrorDesc, {}, TXmlKeep::Document)) return false;
    const pugi::xml_node envelope = ChildByLocalName(doc, "Envelope");
    if (!envelope) return false;
    const pugi::xml_node references = ChildByLocalName(envelope, "References");
    // Without a References element the node is empty, the loop does not run and no reference
    // changes.
    for (pugi::xml_node file = references.first_child(); file; file = file.next_sibling()) {
      if (file.type() != pugi::node_element || !SameTextAscii(XmlLocalName(file), "File")) continue;
      // Looked up with its prefix, unlike the element names. A missing attribute reads as an empty
      // value and the element is skipped.
      pugi::xml_attribute href = file.attribute("ovf:href");
      const std::string value = TrimText(href.value());
      if (value.empty()) continue;
      // The first matching disk wins. An empty Match must be skipped, since every text ends with
      // an empty one.
      for (const TDiskRef& ref : refs)
        if (!ref.Match.empty() && TextEndsWith(ref.Match, value)) {
          href = ref.Href.c_str();
          break;
        }
    }
    ResultOVFDescriptor = SaveDescriptor(doc);
    return true;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

// Validates folder and name, rewrites the descriptor, writes it to the disk backup folder and
// leaves the rest to SettleBackupFile. VMInfo gets its new texts before the file is written, so it
// keeps them even if the writing fails.
bool BackupOVF(TVMWServer& /*Server*/, TVMInfo& VMInfo, const std::string& OVFDescriptor,
               const std::string& OVFEnvironment, const TFilesForBackup& BackupFiles, const TDataObject* VMConfig,
               const std::string& DiskBackupFolder, const std::string& BackupFolder,
               std::vector<std::string>& CreatedFiles, std::string& ErrorDesc) {
  if (!BackupFolderGiven(DiskBackupFolder, ErrorDesc)) return false;
  if (VMInfo.VMName.empty()) {
    ErrorDesc = "VMName undefined";
    return false;
  }
  const std::string name = VMInfo.VMName + ".ovf";
  // The VM's name becomes a file name, so one that cannot stand as a single path component is
  // refused before anything is written.
  if (!IsSafeFileNameComponent(name)) {
    ErrorDesc = "Invalid OVF file name \"" + name + "\"";
    return false;
  }
  VMInfo.OVFDesc.clear();
  VMInfo.OVFEnv.clear();
  std::string error;
  if (!UpdateOVFDescriptor(OVFDescriptor, BackupFiles, VMConfig, VMInfo.OVFDesc, error)) {
    ErrorDesc = "Create OVF descriptor fail : " + error;
    return false;
  }
  VMInfo.OVFEnv = OVFEnvironment;
  const std::string local = BackupFilePath(DiskBackupFolder, name);
  // Two flags, because a file can exist and still be incomplete: created is set once the stream is
  // open, written only after a successful close.
  bool created = false;
  bool written = false;
  try {
    TBackupFileStream file(local);
    created = true;
    file.WriteBuffer(VMInfo.OVFDesc.data(), static_cast<std::int64_t>(VMInfo.OVFDesc.size()));
    // Closed inside the try block, so an error raised on closing counts as a failed write.
    file.Close();
    written = true;
  } catch (const std::exception& e) {
    ErrorDesc = "Save OVF file to \"" + local + "\" fail : " + ExceptionText(e);
  }
  std::string copy;
  const bool result = SettleBackupFile(written, created, local, BackupFolder, CreatedFiles, copy, error);
  // A failed write has already set its own text, which must not be overwritten by the one about
  // copying.
  if (written && !result) ErrorDesc = "Copy OVF file to \"" + copy + "\" fail : " + error;
  return result;
}
