/*
 * Renders a run log as XML on top of the file handling and nesting state of the base class
 * TLogFile. Names and values pass through XmlSafeText on their way into Attr and DataLine, which
 * build the element text; SectionLine builds only an opening tag, so whoever writes it also writes
 * the closing one. Sections go through OpenLevel and CloseLevel, which keep the base class's level
 * in step with the tags. Data is written only while InDataLevel holds and is dropped otherwise.
 * The two elements GetHeader leaves open are closed by GetFooter.
 */
#include "foundation/RunLogXml.h"

#include "foundation/AppVersion.h"
#include "foundation/TextEscape.h"
#include "platform/SysInfo.h"

namespace {

// Length of the valid UTF-8 sequence at S[i] (1 to 4) with its code point, or 0 when invalid.
int Utf8Sequence(std::string_view S, std::size_t i, char32_t& Cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(S[k]); };
  unsigned char c = b(i);
  int n;
  if (c < 0x80) {
    Cp = c;
    return 1;
  }
  // C0 and C1 could only start overlong forms of ASCII, and bytes above F4 only code points past
  // 10FFFF, so none of them counts as a lead byte.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, Cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, Cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, Cp = c & 0x07;
  else
    return 0;
  if (i + n > S.size()) return 0;
  for (int k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 82 and ends as 20AC, the
    // euro sign.
    Cp = (Cp << 6) | (b(i + k) & 0x3F);
  }
  // The lead byte alone does not rule out overlong or too large values: E0 80 AF decodes to 2F and
  // F4 90 80 80 to 110000, and both are refused here.
  if ((n == 3 && Cp < 0x800) || (n == 4 && (Cp < 0x10000 || Cp > 0x10FFFF))) return 0;
  if (Cp >= 0xD800 && Cp <= 0xDFFF) return 0;
  return n;
}

// Text fit for XML content and attribute values: invalid UTF-8, control characters other than
// TAB, LF and CR, and U+FFFE/U+FFFF left out; markup characters escaped.
std::string XmlSafeText(std::string_view S) {
  std::string Clean;
  Clean.reserve(S.size());
  for (std::size_t i = 0; i < S.size();) {
    char32_t Cp = 0;
    int n = Utf8Sequence(S, i, Cp);
    if (n == 0) {
      // Only one byte is skipped, so decoding picks up again at the next valid character: in E2 82
      // 42 the first two bytes are dropped one by one and the "B" is kept.
      ++i;
      continue;
    }
    bool Allowed = Cp >= 0x20 ? (Cp != 0xFFFE && Cp != 0xFFFF) : (Cp == '\t' || Cp == '\n' || Cp == '\r');
    if (Allowed) Clean.append(S.substr(i, n));
    i += n;
  }
  return XmlEscape(Clean);
}

std::string Attr(const char* Name, std::string_view Value) {
  return std::string(" ") + Name + "=\"" + XmlSafeText(Value) + "\"";
}

std::string SectionLine(std::string_view Name) {
  return "<section" + Attr("name", Name.empty() ? "Unknown" : Name) + ">";
}

// Extra goes in as it stands, so it must be ready-made attribute text with its leading blank, as
// Attr returns it.
std::string DataLine(std::string_view Name, const char* Type, std::string_view Value, const std::string& Extra = {}) {
  return "<data" + Attr("name", Name) + Attr("type", Type) + Extra + ">" + XmlSafeText(Value) + "</data>";
}

}  // namespace

// Finish has to run here, while the object is still a TLogFileDravXML: from the base destructor,
// virtual calls would no longer reach this class's GetFooter.
TLogFileDravXML::~TLogFileDravXML() { Finish(); }

void TLogFileDravXML::GetHeader(std::vector<std::string>& SList, bool& WriteBOM) {
  WriteBOM = false;
  SList.push_back(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)");
  std::string Classes = "<classes" + Attr("componentname", "TLogFileDravXML") + Attr("version", "#1.00") +
                        Attr("appfileversion", GetAppFileVersion()) + Attr("productversion", GetAppProductVersion()) +
                        Attr("datetime", FormatRunLogStamp(DateTime(), "-", "/", ":")) +
                        Attr("username", GetProcessUserName()) + Attr("computername", GetComputerNameStr());
  std::string Credentials = GetAccessCredentials();
  if (!Credentials.empty()) Classes += Attr("accesscredentials", Credentials);
  // The tag is closed only now because the credentials attribute is optional and had to be
  // appended first.
  SList.push_back(Classes + ">");
  SList.push_back(R"(<DRAVBRONTAVEX_LOGFILE classname="TDRAVBRONTAVEX_LOGFILE">)");
  SList.push_back(SectionLine("HeaderInfo"));
  SList.push_back(DataLine("Description", "str", Description()));
  SList.push_back("</section>");
  TNetPaths Paths;
  if (GetMappedNetworkDrives(Paths)) {
    SList.push_back(SectionLine("NetworkPaths"));
    for (const auto& P : Paths) {
      SList.push_back(SectionLine("NetPath"));
      // The placeholder's angle brackets are escaped by DataLine like any other value, so they
      // cannot be taken for a tag.
      SList.push_back(DataLine("LocalDrive", "str", P.Local.empty() ? "<not mapped>" : P.Local));
      SList.push_back(DataLine("RemotePath", "str", P.Remote));
      SList.push_back(DataLine("UserName", "str", P.User.empty() ? "<unknown user>" : P.User));
      SList.push_back("</section>");
    }
    SList.push_back("</section>");
  }
  std::vector<std::string> Task;
  if (DoAddQLanternTaskInfo() && LoadQLanternTaskInfo(Task)) {
    SList.push_back(SectionLine("QLanternTask"));
    for (std::size_t i = 0; i < Task.size(); ++i) SList.push_back(DataLine(std::to_string(i + 1), "str", Task[i]));
    SList.push_back("</section>");
  }
}

void TLogFileDravXML::GetFooter(std::vector<std::string>& SList) {
  SList.push_back("</DRAVBRONTAVEX_LOGFILE>");
  SList.push_back("</classes>");
}

// The level is entered only after its opening line was written; a refused or failed opening leaves
// the state as BeginLevel left it. The localised name goes to EnteredLevel alone, not into the
// file.
void TLogFileDravXML::OpenLevel(int Level, const std::string& AOrigName, const std::string& ALocName) {
  if (BeginLevel(Level, AOrigName) && WriteLine(SectionLine(AOrigName))) EnteredLevel(Level, AOrigName, ALocName);
}

// Unlike opening, the level is left even when writing the closing line fails.
void TLogFileDravXML::CloseLevel(int Level) {
  if (!BeginClose(Level)) return;
  WriteLine("</section>");
  LeftLevel(Level);
}

void TLogFileDravXML::OpenSection(const std::string& O, const std::string& L) { OpenLevel(2, O, L); }
void TLogFileDravXML::CloseCurrentSection() { CloseLevel(2); }
void TLogFileDravXML::OpenSubSection(const std::string& O, const std::string& L) { OpenLevel(3, O, L); }
void TLogFileDravXML::CloseCurrentSubSection() { CloseLevel(3); }
void TLogFileDravXML::OpenSubSubSection(const std::string& O, const std::string& L) { OpenLevel(4, O, L); }
void TLogFileDravXML::CloseCurrentSubSubSection() { CloseLevel(4); }

void TLogFileDravXML::AddData(const std::string& AName, const char* AType, const std::string& AValue) {
  if (InDataLevel()) WriteLine(DataLine(AName, AType, AValue));
}

void TLogFileDravXML::AddValue(const std::string& O, const std::string&, const std::string& V) { AddData(O, "str", V); }
void TLogFileDravXML::AddString(const std::string& O, const std::string&, const std::string& V) {
  AddData(O, "str", V);
}
void TLogFileDravXML::AddLocValue(const std::string& O, const std::string&, const std::string& OV, const std::string&) {
  AddData(O, "str", OV);
}
void TLogFileDravXML::AddLocString(const std::string& O, const std::string&, const std::string& OV,
                                   const std::string&) {
  AddData(O, "str", OV);
}
void TLogFileDravXML::AddInteger(const std::string& O, const std::string&, std::int64_t V) {
  AddData(O, "int", std::to_string(V));
}
void TLogFileDravXML::AddBoolean(const std::string& O, const std::string&, bool V) {
  AddData(O, "bool", V ? "Y" : "N");
}

void TLogFileDravXML::AddStrings(const std::string& O, const std::string&, const std::vector<std::string>& S) {
  if (!InDataLevel()) return;
  // Keeps the file open across the separate WriteLine calls below; once this has succeeded, the
  // method must reach CloseLogFile, so a failing line breaks out of the loop instead of returning.
  if (!OpenLogFile()) return;
  // The list's own section is closed even when a line fails, so the nesting stays intact.
  if (WriteLine(SectionLine(O))) {
    for (std::size_t i = 0; i < S.size(); ++i)
      if (!WriteLine(DataLine(std::to_string(i + 1), "str", S[i]))) break;
    WriteLine("</section>");
  }
  CloseLogFile();
}

void TLogFileDravXML::AddStringsSimple(const std::vector<std::string>& S) {
  if (!InDataLevel()) return;
  std::vector<std::string> Lines;
  // Entries are named by their position from 1, and numbering restarts with each call, so names
  // can repeat within a section.
  for (std::size_t i = 0; i < S.size(); ++i) Lines.push_back(DataLine(std::to_string(i + 1), "str", S[i]));
  WriteLines(Lines);
}

void TLogFileDravXML::AddMessage(TLogMessageType T, TDateTime DT, const std::string& O, const std::string&) {
  if (InDataLevel())
    WriteLine(DataLine(
        "msg", "msg", O,
        Attr("timestamp", FormatRunLogStamp(DT, ".", "/", ":")) + Attr("msgtype", GetLogMessageTypeText(T, false))));
}

void TLogFileDravXML::AddLineSeparator() {}
