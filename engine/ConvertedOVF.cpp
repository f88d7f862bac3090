/*
 * Turns the OVF descriptor stored with a backup into one that describes the converted disks, and
 * saves it. SaveConvertedOVF parses the text, rewrites the File elements, then the Disk elements,
 * and serialises the result into a size-limited buffer before the target file is touched. The two
 * passes share a slot list with one entry per converted disk: the File pass stores the ovf:id it
 * matched, and the Disk pass looks its ovf:fileRef up there, so the passes cannot change places.
 * Failures while parsing or rewriting come back as false with ErrorDesc.
 */
#include "engine/ConvertedOVF.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "engine/URLPath.h"
#include "foundation/ByteCoding.h"
#include "foundation/Exception.h"
#include "foundation/FileSave.h"
#include "foundation/TextUtils.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/XmlText.h"

namespace {
// The written text, refused once it outgrows what the program's XML readers take: each element
// is indented by its depth, so a descriptor nested deep would otherwise grow a hundredfold.
class TBoundedXmlText : public pugi::xml_writer {
 public:
  // Ends the save; the text says why.
  struct TTooLarge {
    std::string Text;
  };
  explicit TBoundedXmlText(std::size_t ALimit) : FLimit(ALimit) {}
  void write(const void* AData, std::size_t ASize) override {
    // The text held never exceeds FLimit, so this subtraction cannot wrap, while adding the two
    // sizes could. With a limit of 100 and 90 bytes held, 10 more pass and 11 throw. The exception
    // is what stops the save, as write has no result to return.
    if (ASize > FLimit - FText.size()) throw TTooLarge{"XML text larger than " + std::to_string(FLimit) + " bytes"};
    FText.append(static_cast<const char*>(AData), ASize);
  }
  std::string& Text() { return FText; }

 private:
  std::size_t FLimit;
  std::string FText;
};

// Looks at direct children only and takes the first match, whatever its namespace prefix. The null
// node returned otherwise tests as false in the callers' conditions.
pugi::xml_node ChildByLocalName(const pugi::xml_node& AParent, std::string_view AName) {
  for (pugi::xml_node n = AParent.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && XmlLocalName(n) == AName) return n;
  return {};
}

// An existing attribute is reused because a second one of the same name would make the XML
// ill-formed.
void SetAttribute(pugi::xml_node& ANode, const char* AName, const std::string& AValue) {
  pugi::xml_attribute a = ANode.attribute(AName);
  if (!a) a = ANode.append_attribute(AName);
  a.set_value(AValue.c_str());
}

// The folder part of a path with its trailing delimiter; empty when it has none.
std::string FolderWithDelimiter(const std::string& APath) {
  // Keeping the delimiter makes the prefix test in HrefOf stop at a folder boundary: "/vm/" is no
  // prefix of "/vm2/a.vmdk".
  const std::size_t p = APath.rfind('/');
  return p == std::string::npos ? std::string() : APath.substr(0, p + 1);
}

// Each path segment encoded as datastore URLs are, the delimiters kept.
std::string EncodePathKeepingSlashes(const std::string& APath) {
  std::string r;
  std::size_t from = 0;
  for (;;) {
    // The delimiters are copied here and never reach the encoder. A leading or trailing "/" only
    // yields an empty segment, so "/a/b" is handled as "", "a" and "b".
    const std::size_t p = APath.find('/', from);
    r += EncodeURLPath(APath.substr(from, p == std::string::npos ? std::string::npos : p - from));
    if (p == std::string::npos) return r;
    r += '/';
    from = p + 1;
  }
}

// The new href of a converted disk.
std::string HrefOf(const std::string& AFullFileName, const std::string& AOVFFolder) {
  std::string name = AFullFileName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!AOVFFolder.empty() && FolderWithDelimiter(name).starts_with(AOVFFolder))
    return EncodePathKeepingSlashes(name.substr(AOVFFolder.size()));
  return "file://" + EncodePathKeepingSlashes(name);
}

// Index of the first converted disk stored under the name, or -1.
int FindRestored(const TRestoredFiles& AFiles, const std::string& AName) {
  // Without this, a File that has no href would match an entry whose BackupFileName is empty.
  if (AName.empty()) return -1;
  for (std::size_t i = 0; i < AFiles.size(); ++i)
    if (SameTextAscii(AFiles[i].BackupFileName, AName)) return static_cast<int>(i);
  return -1;
}

void RewriteReferences(pugi::xml_node AReferences, const TRestoredFiles& AFiles,
                       const std::string& AOVFFolder, std::vector<std::string>& ASlots) {
  for (pugi::xml_node n = AReferences.first_child(), next; n; n = next) {
    // Taken before the body runs, because remove_child destroys n and its link to the next
    // sibling.
    next = n.next_sibling();
    if (n.type() != pugi::node_element || XmlLocalName(n) != "File") continue;
    const std::string href = TrimText(n.attribute("ovf:href").value());
    // The decoded form is tried first, so "my%20disk.vmdk" finds "my disk.vmdk". A name with a
    // bare percent sign, such as "100%.vmdk", decodes to an empty text that matches nothing and is
    // then found as written.
    int match = FindRestored(AFiles, DecodeOVFHref(href));
    if (match < 0) match = FindRestored(AFiles, href);
    if (match < 0) {
      AReferences.remove_child(n);
      continue;
    }
    const TRestoredFile& f = AFiles[static_cast<std::size_t>(match)];
    SetAttribute(n, "ovf:href", HrefOf(f.RestoredFullFileName, AOVFFolder));
    // The error code overload keeps an unreadable file from throwing; in that case, and for an
    // empty file, the stored ovf:size stays.
    std::error_code ec;
    const auto size = std::filesystem::file_size(f.RestoredFullFileName, ec);
    if (!ec && size > 0) SetAttribute(n, "ovf:size", std::to_string(size));
    // Handed on to RewriteDisks. A File without an id leaves an empty slot, which no Disk can
    // match.
    ASlots[static_cast<std::size_t>(match)] = TrimText(n.attribute("ovf:id").value());
  }
}

void RewriteDisks(pugi::xml_node ADiskSection, const TRestoredFiles& AFiles,
                  const std::vector<std::string>& ASlots) {
  for (pugi::xml_node n = ADiskSection.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || XmlLocalName(n) != "Disk") continue;
    const std::string fileRef = TrimText(n.attribute("ovf:fileRef").value());
    int match = -1;
    // An empty fileRef is skipped because the slots of unmatched disks are empty too and would
    // compare equal. The first hit ends the search.
    for (std::size_t i = 0; !fileRef.empty() && i < ASlots.size() && match < 0; ++i)
      if (SameTextAscii(ASlots[i], fileRef)) match = static_cast<int>(i);
    if (match >= 0 && !AFiles[static_cast<std::size_t>(match)].OVFFormat.empty())
      SetAttribute(n, "ovf:format", AFiles[static_cast<std::size_t>(match)].OVFFormat);
    n.remove_attribute("ovf:populatedSize");
    // The File this attribute names was dropped by RewriteReferences or never existed, so keeping
    // it would leave a dangling reference.
    if (match < 0) n.remove_attribute("ovf:fileRef");
  }
}
}  // namespace

std::string DecodeOVFHref(const std::string& AHref) {
  std::string r;
  r.reserve(AHref.size());
  for (std::size_t i = 0; i < AHref.size(); ++i) {
    if (AHref[i] != '%') {
      r += AHref[i];
      continue;
    }
    // A digit past the end of the text counts as invalid, so "%4" at the end gives an empty
    // result. "%41" gives 4 * 16 + 1 = 65, the letter "A".
    const int hi = i + 1 < AHref.size() ? HexDigitValue(AHref[i + 1]) : -1;
    const int lo = i + 2 < AHref.size() ? HexDigitValue(AHref[i + 2]) : -1;
    if (hi < 0 || lo < 0) return {};
    r += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return r;
}

bool SaveConvertedOVF(const std::string& OVFDescriptor, const std::string& FileName,
                      const TRestoredFiles& RestoredFiles, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (OVFDescriptor.empty()) {
    ErrorDesc = "OVF Descriptor is undefined";
    return false;
  }
  std::string text;
  try {
    std::vector<std::string> slots(RestoredFiles.size());
    const std::string ovfFolder = FolderWithDelimiter(FileName);
    pugi::xml_document doc;
    std::string err;
    if (!ParseXmlText(OVFDescriptor, doc, err)) {
      ErrorDesc = "Create OVF file fail : " + err;
      return false;
    }
    pugi::xml_node envelope = doc.document_element();
    // A document with another root element is written back without any rewriting.
    if (XmlLocalName(envelope) == "Envelope") {
      if (pugi::xml_node refs = ChildByLocalName(envelope, "References"))
        RewriteReferences(refs, RestoredFiles, ovfFolder, slots);
      if (pugi::xml_node disks = ChildByLocalName(envelope, "DiskSection"))
        RewriteDisks(disks, RestoredFiles, slots);
    }
    // pugixml writes a declaration of its own only when the document has none. This one also names
    // the encoding that the save below uses.
    pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    TBoundedXmlText out(TXmlLimits{}.MaxBytes);
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    text = std::move(out.Text());
  } catch (const TBoundedXmlText::TTooLarge& e) {
    // TTooLarge does not derive from std::exception, so the handler below would not catch it.
    ErrorDesc = "Create OVF file fail : " + e.Text;
    return false;
  } catch (const std::exception& e) {
    ErrorDesc = "Create OVF file fail : " + ExceptionText(e);
    return false;
  }
  return SaveAnsiStrToFile(FileName, text, ErrorDesc);
}
