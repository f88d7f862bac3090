/*
 * Writes XML run logs holding markup, control characters and broken UTF-8, then checks them in two
 * ways. The xmllint program judges whether a finished file is well-formed, and pugixml reads it
 * back so that names, types and texts can be compared. The log has to be destroyed before either
 * check, because its closing tags complete the document.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "foundation/AppVersion.h"
#include "foundation/RunLogXml.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

const TDateTime RunTime = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 123);

// xmllint as an independent judge of well-formedness.
bool XmlLintAccepts(const std::string& File) {
  // Exit code 0 means accepted. The program must be installed, since the tests have no fallback.
  return RunProcess({"xmllint", "--noout", File}) == 0;
}

}  // namespace

TEST(XmlRunLog, WellFormedAndReadBack) {
  TTempFolder Dir;
  // Each line of the variable becomes a data element named by its line number, so "User & Co" is
  // found under "2".
  setenv("QLanternTask", "Task <1>\nUser & Co", 1);
  // Mixes markup characters, control characters, broken or forbidden UTF-8 sequences and valid
  // characters of two to four bytes. The last sequence is cut short at the end of the string.
  // Invalid parts must vanish without taking their neighbours along: \xC3 is dropped, but the "("
  // after it stays.
  const std::string Nasty = std::string("a<b>&\"c'\x01\x1F\t|") + "\xC3\x28" + "\xED\xA0\x80" + "\xEF\xBF\xBE" +
                            "\xF8\x88\x80\x80\x80" + "\xC2\xA9\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80" + "\xE2\x82";
  std::string File;
  {
    // Localize is on, yet the names and texts read back below are the base ones.
    TLogFileDravXML L(RunTime, true, true, "Desc \x02<x>");
    L.SetFileName(Dir / "r%1.xml");
    File = L.FileName();
    // An empty section name is replaced by "Unknown", under which the section is looked up below.
    L.OpenSection("", "loc");
    L.OpenSubSection("Sub " + Nasty, "loc");
    L.AddValue("v", "loc", Nasty);
    L.AddLocString("s", "loc", "base", "localised");
    L.AddInteger("i", "loc", -42);
    L.AddBoolean("b", "loc", false);
    // A named list becomes a section of its own with items numbered from 1. The simple list on the
    // next line puts its numbered items straight into the current section.
    L.AddStrings("list", "loc", {"x", Nasty});
    L.AddStringsSimple({"y"});
    L.OpenSubSubSection("deep", "loc");
    L.AddMessage(lmtError, TDateTime::Encode(2024, 12, 31, 23, 59, 58, 7), "failed\r\nhere", "zlyhalo");
    L.AddLineSeparator();
  }
  // Cleared once the log is finished, so that later tests in this process do not see the task.
  unsetenv("QLanternTask");
  // Comes before pugixml, which is not a strict validator and may load a file that is not
  // well-formed.
  EXPECT_TRUE(XmlLintAccepts(File));

  pugi::xml_document Doc;
  ASSERT_TRUE(Doc.load_file(File.c_str()));
  auto Classes = Doc.child("classes");
  EXPECT_STREQ(Classes.attribute("componentname").value(), "TLogFileDravXML");
  EXPECT_STREQ(Classes.attribute("version").value(), "#1.00");
  EXPECT_EQ(Classes.attribute("appfileversion").value(), GetAppFileVersion());
  EXPECT_EQ(Classes.attribute("productversion").value(), GetAppProductVersion());
  EXPECT_STREQ(Classes.attribute("datetime").value(), "2024-03-05/14:07:09");
  auto Root = Classes.child("DRAVBRONTAVEX_LOGFILE");
  EXPECT_STREQ(Root.attribute("classname").value(), "TDRAVBRONTAVEX_LOGFILE");

  auto Header = Root.find_child_by_attribute("section", "name", "HeaderInfo");
  EXPECT_STREQ(Header.child("data").attribute("name").value(), "Description");
  EXPECT_STREQ(Header.child("data").text().get(), "Desc <x>");
  auto Task = Root.find_child_by_attribute("section", "name", "QLanternTask");
  EXPECT_STREQ(Task.find_child_by_attribute("data", "name", "2").text().get(), "User & Co");

  // Nasty after cleaning, as expected in element text. The tab survives here, unlike in the
  // attribute below.
  const std::string Clean = "a<b>&\"c'\t|(\xC2\xA9\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80";
  auto Section = Root.find_child_by_attribute("section", "name", "Unknown");
  ASSERT_TRUE(Section);
  auto Sub = Section.child("section");
  // A parser reads a TAB in an attribute as a blank.
  EXPECT_STREQ(Sub.attribute("name").value(), "Sub a<b>&\"c' |(\xC2\xA9\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80");
  struct Expect {
    const char* Name;
    const char* Type;
    std::string Text;
  };
  const Expect Data[] = {
      {"v", "str", Clean}, {"s", "str", "base"}, {"i", "int", "-42"}, {"b", "bool", "N"}, {"1", "str", "y"}};
  for (const auto& E : Data) {
    SCOPED_TRACE(E.Name);
    auto D = Sub.find_child_by_attribute("data", "name", E.Name);
    ASSERT_TRUE(D);
    EXPECT_STREQ(D.attribute("type").value(), E.Type);
    EXPECT_EQ(D.text().get(), E.Text);
  }
  auto List = Sub.find_child_by_attribute("section", "name", "list");
  EXPECT_STREQ(List.find_child_by_attribute("data", "name", "1").text().get(), "x");
  EXPECT_EQ(List.find_child_by_attribute("data", "name", "2").text().get(), Clean);
  auto Msg = Sub.find_child_by_attribute("section", "name", "deep").child("data");
  EXPECT_STREQ(Msg.attribute("name").value(), "msg");
  EXPECT_STREQ(Msg.attribute("type").value(), "msg");
  // Only whole seconds are stored; the 7 milliseconds are dropped.
  EXPECT_STREQ(Msg.attribute("timestamp").value(), "2024.12.31/23:59:58");
  EXPECT_STREQ(Msg.attribute("msgtype").value(), "Error");
  // XML parsers turn CR LF into LF. Unlike in the text log, the message remains one element.
  EXPECT_STREQ(Msg.text().get(), "failed\nhere");

  const std::string Raw = ReadWholeFile(File);
  // Searching backwards from position 0 can only match at the start, so this also rules out a byte
  // order mark.
  EXPECT_EQ(Raw.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<classes ", 0), 0u);
  // These two characters are written as numeric references, although the file is UTF-8.
  EXPECT_NE(Raw.find("&#169;&#181;"), std::string::npos);
}

TEST(XmlRunLog, EmptyLogIsWellFormed) {
  TTempFolder Dir;
  std::string File;
  {
    TLogFileDravXML L(RunTime, false, false, "");
    L.SetFileName(Dir / "e%1.xml");
    File = L.FileName();
    // The section has no content, but its element and all those around it must still be closed.
    L.OpenSection("Only", "Only");
  }
  EXPECT_TRUE(XmlLintAccepts(File));
  pugi::xml_document Doc;
  ASSERT_TRUE(Doc.load_file(File.c_str()));
  auto Root = Doc.child("classes").child("DRAVBRONTAVEX_LOGFILE");
  EXPECT_TRUE(Root.find_child_by_attribute("section", "name", "Only"));
  // An empty description keeps its data element with empty text, whereas the text log leaves the
  // field out.
  EXPECT_STREQ(Root.find_child_by_attribute("section", "name", "HeaderInfo").child("data").text().get(), "");
}
