// The OVF descriptor's disk references pointed at the backup's files, and the OVF file written
// beside the disks; no host needed.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/BackupOVF.h"
#include "engine/ConvertedOVF.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A negative argument leaves its property out altogether instead of storing -1. That is how the
// tests get devices with no controller, no unit or no bus number. Key is the one number that is
// set in any case.
TDataObject Device(const char* AType, int AKey, int AControllerKey, int AUnit, int ABus = -1) {
  TDataObject d(AType);
  d.SetInt("key", AKey);
  if (AControllerKey >= 0) d.SetInt("controllerKey", AControllerKey);
  if (AUnit >= 0) d.SetInt("unitNumber", AUnit);
  if (ABus >= 0) d.SetInt("busNumber", ABus);
  return d;
}

// Disks point at their controller through controllerKey, so the order of the devices carries no
// meaning here. Disk 2001 names key 1000, an LSI Logic controller on bus 0, and sits at unit 1,
// which gives "VirtualLsiLogicController0:1". Disk 3000 names key 201 on bus 1 at unit 0, which
// gives "VirtualIDEController1:0".
TDataObject Config() {
  TDataObject hardware("VirtualHardware");
  hardware.Add("device", Device("VirtualLsiLogicController", 1000, -1, 7, 0));
  hardware.Add("device", Device("VirtualDisk", 2000, 1000, 0));
  hardware.Add("device", Device("VirtualDisk", 2001, 1000, 1));
  hardware.Add("device", Device("VirtualIDEController", 201, -1, -1, 1));
  hardware.Add("device", Device("VirtualDisk", 3000, 201, 0));
  hardware.Add("device", Device("VirtualKeyboard", 600, -1, -1));
  hardware.Add("device", Device("VirtualDisk", 4000, 600, 0));  // "controller" is no controller
  hardware.Add("device", Device("VirtualDisk", 5000, -1, 0));    // no controller at all
  TDataObject config("VirtualMachineConfigInfo");
  config.Set("hardware", std::move(hardware));
  return config;
}

// Sets just the two fields these tests depend on: the key that leads to the device in the
// configuration, and the name that is to replace the reference.
TFileForBackup Disk(int ADeviceKey, const char* ABackupFileName) {
  TFileForBackup f;
  f.DeviceKey = ADeviceKey;
  f.BackupFileName = ABackupFileName;
  return f;
}

// The last three keys have no match text for different reasons: 4000 hangs on a keyboard, 5000
// names no controller, and 9999 is no device of this configuration. All three must give an empty
// text, not a partial one such as ":0".
TEST(BackupOVFDescriptor, MatchTextIsControllerTypeBusAndUnit) {
  const TDataObject config = Config();
  EXPECT_EQ(OVFDiskMatchText(config, 2001), "VirtualLsiLogicController0:1");
  EXPECT_EQ(OVFDiskMatchText(config, 3000), "VirtualIDEController1:0");
  EXPECT_EQ(OVFDiskMatchText(config, 4000), "");
  EXPECT_EQ(OVFDiskMatchText(config, 5000), "");
  EXPECT_EQ(OVFDiskMatchText(config, 9999), "");
}

// Written as a host writes it; only the matched hrefs and the declared encoding may change.
const std::string Descriptor =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "<!-- exported -->\n"
    "<Envelope xmlns=\"http://schemas.dmtf.org/ovf/envelope/1\" xmlns:ovf=\"http://schemas.dmtf.org/ovf/envelope/1\">\r\n"
    "  <References>\n"
    "    <File ovf:href=\"/vm-1/virtuallsilogiccontroller0:1\" ovf:id=\"file1\"/>\n"
    "    <file ovf:href=\" /vm-1/VirtualIDEController1:0 \" ovf:id=\"file2\"/>\n"
    "    <File ovf:href=\"/vm-1/VirtualSATAController0:0\" ovf:id=\"file3\"/>\n"
    "    <File ovf:id=\"file4\"/>\n"
    "  </References>\n"
    "  <DiskSection><Info>Disks &amp; more &lt;here&gt;</Info>"
    "<Disk ovf:diskId=\"vmdisk1\" ovf:fileRef=\"file1\" ovf:populatedSize=\"0\"/></DiskSection>\n"
    "  <?vmware keep?>\n"
    "  <VirtualSystem ovf:id=\"a &quot;b&quot; &amp; c\"><Name>\xC3\xA9t\xC3\xA9</Name></VirtualSystem>\n"
    "</Envelope>\n";

// Changes the first occurrence only. A text that is not found fails the test at this point, since
// an expected value left unchanged by mistake would be hard to trace from the later comparison.
// The failure is not fatal, so the caller goes on with S as it was.
std::string Replace(std::string S, const std::string& AFrom, const std::string& ATo) {
  const std::size_t at = S.find(AFrom);
  EXPECT_NE(at, std::string::npos) << AFrom;
  if (at != std::string::npos) S.replace(at, AFrom.size(), ATo);
  return S;
}

// Disk 4000 stands first because its match text is empty, and an empty text ends every string:
// without a guard it would take the first reference. The references also differ from the match
// texts in letter case, in surrounding blanks and in the case of the element name, and must still
// be found. The SATA reference has no disk in the list and the fourth File has no href, so both
// must come through unchanged.
TEST(BackupOVFDescriptor, RewritesOnlyTheMatchedReferences) {
  const TDataObject config = Config();
  // The first disk whose match text ends the reference wins; names are percent-encoded.
  const TFilesForBackup files = {Disk(4000, "nomatch.vmdk"), Disk(2001, "disk 1#a.vmdk"),
                                 Disk(2001, "second.vmdk"), Disk(3000, "ide\xC3\xA9.vmdk")};
  std::string result, error;
  ASSERT_TRUE(UpdateOVFDescriptor(Descriptor, files, &config, result, error)) << error;
  EXPECT_EQ(error, "");
  // The expected text is the input with three replacements, so the comparison covers every other
  // byte too: the comment, the processing instruction, the CR LF after the Envelope tag, the
  // entities and the blanks between elements.
  std::string expected = Replace(Descriptor, "encoding=\"utf-8\"", "encoding=\"UTF-8\"");
  // A blank becomes %20 and "#" becomes %23; left as it is, "#" would start a fragment in a URI
  // reference. "second.vmdk" has the same device key but comes later in the list, so it is not
  // used.
  expected = Replace(expected, "\"/vm-1/virtuallsilogiccontroller0:1\"", "\"disk%201%23a.vmdk\"");
  // The blanks inside the quotes go with the old reference. The two UTF-8 bytes of the accented
  // letter are encoded one by one, as %C3%A9.
  expected = Replace(expected, "\" /vm-1/VirtualIDEController1:0 \"", "\"ide%C3%A9.vmdk\"");
  EXPECT_EQ(result, expected);
}

// A disk is passed although there is no reference to rewrite: that is a success, not an error.
TEST(BackupOVFDescriptor, DescriptorWithoutReferencesComesBackAsItWas) {
  const TDataObject config = Config();
  const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Envelope><DiskSection/></Envelope>\n";
  std::string result, error;
  ASSERT_TRUE(UpdateOVFDescriptor(plain, {Disk(2000, "a.vmdk")}, &config, result, error)) << error;
  EXPECT_EQ(result, plain);
  // Without a declaration one is added that names the encoding; top-level nodes take a line each.
  ASSERT_TRUE(UpdateOVFDescriptor("<Envelope/>", {}, &config, result, error)) << error;
  EXPECT_EQ(result, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Envelope/>\n");
}

TEST(BackupOVFDescriptor, RefusesWhatItCannotRewrite) {
  const TDataObject config = Config();
  const TDataObject noHardware("VirtualMachineConfigInfo");
  const struct {
    std::string Text;
    const TDataObject* Config;
    // An empty prefix matches any message, so it stands for "refused without a message" and needs
    // the separate check on emptiness in the loop. The foreign root element is that case.
    std::string Error;  // a prefix
  } cases[] = {
      {Descriptor, nullptr, "VMConfig not assigned"},
      {Descriptor, &noHardware, "VMConfig.hardware not assigned"},
      {"<Other/>", &config, ""},
      {"<Envelope>", &config, "XML parse error: "},
      // A DTD is never read: its entities would reach the file and any reader of it.
      {"<!DOCTYPE Envelope [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Envelope>&x;</Envelope>", &config,
       "XML with a document type declaration is refused"},
  };
  for (const auto& c : cases) {
    std::string result, error;
    EXPECT_FALSE(UpdateOVFDescriptor(c.Text, {Disk(2000, "a.vmdk")}, c.Config, result, error)) << c.Text;
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error) << c.Text;
    EXPECT_EQ(c.Error.empty(), error.empty()) << error;
    // A refused descriptor is handed back as it came in, so result holds the input even when the
    // call returns false.
    EXPECT_EQ(result, c.Text);
  }
}

// Every descriptor the backup writes is one the conversion reads back: both read under the
// same limits, and text that is not UTF-8 gets into neither file.
TEST(BackupOVFDescriptor, BackupAndConversionReadUnderOneSetOfLimits) {
  const TDataObject config = Config();
  // The closing tags are put in front of each other, which would matter if the names differed. The
  // Envelope counts as level 1, so nested(200) adds 199 elements and just fits, while nested(201)
  // is one too deep.
  const auto nested = [](int ALevels) {
    std::string open, close;
    for (int i = 1; i < ALevels; ++i) {  // the Envelope is the first level
      open += "<a>";
      close = "</a>" + close;
    }
    return "<Envelope><References/>" + open + close + "</Envelope>";
  };
  // The href comes on top of ACount, so attributes(255) makes 256 in all, the most that is read,
  // and attributes(256) makes 257.
  const auto attributes = [](int ACount) {
    std::string a;
    for (int i = 0; i < ACount; ++i) a += " a" + std::to_string(i) + "=\"\"";
    return "<Envelope><References><File" + a + " ovf:href=\"x\"/></References></Envelope>";
  };
  // The offsets count bytes from 0: "<Envelope>" has 10 and "<Name>" 6, so the overlong form
  // starts at 16 and the Latin-1 byte, after "caf", at 19. Declaring ISO-8859-1 does not make its
  // bytes acceptable. The UTF-16 text is given its length of 10, since it would otherwise end at
  // its first zero byte.
  const struct {
    const char* Name;
    std::string Text;
    std::string Error;  // a prefix; empty: read
  } cases[] = {
      {"200 levels", nested(200), ""},
      {"201 levels", nested(201), "XML nested deeper than 200"},
      {"256 attributes", attributes(255), ""},
      {"257 attributes", attributes(256), "XML element with more than 256 attributes"},
      {"Latin-1 text", "<Envelope><Name>caf\xE9</Name></Envelope>", "XML text is not valid UTF-8 (at offset 19)"},
      {"declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Envelope ovf:id=\"\xE9\"/>",
       "XML text is not valid UTF-8 (at offset 61)"},
      {"overlong form", "<Envelope><Name>\xC0\xAF</Name></Envelope>", "XML text is not valid UTF-8 (at offset 16)"},
      {"UTF-16", std::string("\xFF\xFE<\0E\0/\0>\0", 10), "XML text is not valid UTF-8 (at offset 0)"},
  };
  TTempFolder dir("ovflimits");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string written, error;
    const bool backedUp = UpdateOVFDescriptor(c.Text, {Disk(2000, "a.vmdk")}, &config, written, error);
    EXPECT_EQ(backedUp, c.Error.empty()) << error;
    EXPECT_TRUE(error.starts_with(c.Error)) << error;
    std::string convertError;
    // Text the backup accepted is converted in its rewritten form, which proves the round trip.
    // Refused text goes to the conversion raw, so that the conversion has to refuse it by itself.
    const bool converted = SaveConvertedOVF(backedUp ? written : c.Text, dir / "vm.ovf", {}, convertError);
    EXPECT_EQ(converted, c.Error.empty()) << convertError;
    if (!c.Error.empty()) {
      // Comparing the whole message, offset included, shows that both sides stop for the same
      // reason and not merely that both fail.
      EXPECT_EQ(convertError, "Create OVF file fail : " + error);
    }
  }
}

// Members are initialized in the order they are declared, so FTemp must stay above FDisks and
// FBackup, which are built from its path. The constructor body runs after all of them and can
// create the folders.
class BackupOVFFile : public ::testing::Test {
 protected:
  BackupOVFFile() : FServer(nullptr) {
    fs::create_directories(FDisks);
    fs::create_directories(FBackup);
    FVM.VMName = "vm \xC3\xA9 #1";
  }
  // FVM and FCreated live as long as the fixture, so a second Run in the same test starts with
  // what the first one left in them.
  bool Run(const std::string& ABackupFolder, std::string& AError, const TDataObject* AConfig) {
    return BackupOVF(FServer, FVM, Descriptor, "<Environment/>", {Disk(2001, "d.vmdk")}, AConfig, FDisks,
                     ABackupFolder, FCreated, AError);
  }
  TVMWServer FServer;
  TTempFolder FTemp{"backupovf"};
  const std::string FDisks = FTemp / "disks";
  const std::string FBackup = FTemp / "backup";
  const TDataObject FConfig = Config();
  TVMInfo FVM;
  std::vector<std::string> FCreated;
};

TEST_F(BackupOVFFile, WritesTheRewrittenDescriptorIntoBothFolders) {
  std::string error;
  ASSERT_TRUE(Run(FBackup, error, &FConfig)) << error;
  const std::string name = "/vm \xC3\xA9 #1.ovf";
  EXPECT_NE(FVM.OVFDesc.find("ovf:href=\"d.vmdk\""), std::string::npos);
  EXPECT_EQ(FVM.OVFEnv, "<Environment/>");
  EXPECT_EQ(ReadWholeFile(FDisks + name), FVM.OVFDesc);
  EXPECT_EQ(ReadWholeFile(FBackup + name), FVM.OVFDesc);
  // The copy in the backup folder is listed before the file beside the disks, and the comparison
  // depends on that order.
  EXPECT_EQ(FCreated, (std::vector<std::string>{FBackup + name, FDisks + name}));
}

// The two paths differ as text but lead to one folder through the link, so comparing strings would
// not reveal it. The file must keep its content and be listed once, under the disks folder's path.
TEST_F(BackupOVFFile, SameFolderUnderAnotherNameIsNotCopiedOntoItself) {
  const std::string alias = FTemp / "alias";
  fs::create_directory_symlink(FDisks, alias);
  std::string error;
  ASSERT_TRUE(Run(alias, error, &FConfig)) << error;
  EXPECT_EQ(ReadWholeFile(FDisks + "/" + FVM.VMName + ".ovf"), FVM.OVFDesc);
  EXPECT_EQ(FCreated, std::vector<std::string>{FDisks + "/" + FVM.VMName + ".ovf"});
}

// Each part breaks a later step than the one before: rewriting the descriptor, copying to the
// backup folder, saving beside the disks.
TEST_F(BackupOVFFile, FailuresLeaveNoFileAndNameTheStep) {
  std::string error;
  EXPECT_FALSE(Run(FBackup, error, nullptr));
  EXPECT_EQ(error, "Create OVF descriptor fail : VMConfig not assigned");

  EXPECT_FALSE(Run(FTemp / "missing", error, &FConfig));
  // Only the start of the message is compared, because the rest gives the cause of the failure;
  // rfind from position 0 can match nowhere else.
  EXPECT_EQ(error.rfind("Copy OVF file to \"" + FTemp / "missing/", 0), 0u) << error;
  // By the time the copy fails the file beside the disks has been written, so it has to be removed
  // again.
  EXPECT_FALSE(fs::exists(FDisks + "/" + FVM.VMName + ".ovf"));

  // Removing a folder this way works only while it is empty, so this step also relies on the
  // failed runs above having left nothing behind.
  fs::remove(FDisks);
  EXPECT_FALSE(Run(FBackup, error, &FConfig));
  EXPECT_EQ(error.rfind("Save OVF file to \"" + FDisks + "/", 0), 0u) << error;
  EXPECT_TRUE(FCreated.empty());
}

TEST_F(BackupOVFFile, VMNamesThatAreNoPlainFileNameAreRefused) {
  for (const char* name : {"", "a/b", "../up"}) {
    FVM.VMName = name;
    std::string error;
    EXPECT_FALSE(Run(FBackup, error, &FConfig)) << name;
    // An empty name has its own message; the others are quoted with the extension already added.
    EXPECT_EQ(error, *name ? "Invalid OVF file name \"" + FVM.VMName + ".ovf\"" : "VMName undefined");
  }
  std::string error;
  // VMName is still "../up" from the loop, so the message also shows that the folder is checked
  // before the name.
  EXPECT_FALSE(BackupOVF(FServer, FVM, Descriptor, "", {}, &FConfig, "", FBackup, FCreated, error));
  EXPECT_EQ(error, "Backup folder not specified");
  EXPECT_TRUE(fs::is_empty(FDisks));
  EXPECT_TRUE(fs::is_empty(FBackup));
  EXPECT_TRUE(FCreated.empty());
}

// The fields are filled in step by step, and each call must stop at the next check, which fixes
// the order of the checks.
TEST(BackupOVFPreconditions, AreCheckedBeforeTheHostIsAsked) {
  TVMWServer server(nullptr);
  TVMInfo vm;
  std::string desc = "old", env = "old", error;
  EXPECT_FALSE(GetOVFDescriptor(server, lmkError, vm, desc, env, error));
  EXPECT_EQ(error, "VMInfo undefined");
  // Both outputs held "old", so a refused call has to clear them rather than leave stale text to
  // the caller.
  EXPECT_EQ(desc + env, "");
  vm.Text = "vm-1";
  vm.Type_ = "VirtualMachine";
  EXPECT_FALSE(GetOVFDescriptor(server, lmkError, vm, desc, env, error));
  EXPECT_EQ(error, "VMName undefined");
  vm.VMName = "vm";
  EXPECT_FALSE(GetOVFDescriptor(server, lmkError, vm, desc, env, error));
  EXPECT_EQ(error, "At least vSphere API 4.0 is required");
}

}  // namespace
