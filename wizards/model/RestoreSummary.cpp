/*
 * Composes the wizard's closing summary as a flat list of items, each either text with an
 * attribute or a set of tab stops. BuildSummary passes one TWriter through the section writers in
 * display order: backup and disks first, then the restore or the conversion details. The writers
 * only read TSummaryInput and append, so the order of calls is the order on screen. SummaryFont
 * and ParseSummaryTabs turn attributes and tab texts into drawing values, and SummaryPlainText
 * joins the same items into plain text.
 */
#include "wizards/model/RestoreSummary.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "foundation/TextUtils.h"
#include "storage/disks/DiskEncryptionDesc.h"
#include "storage/disks/ReadVirtualDisk.h"

namespace {

constexpr const char* CRLF = "\r\n";
// Reader chains are walked at most this far, whatever their links say.
constexpr int kMaxChainLines = 100;

// Appends to a list it does not own, so that list must outlive the writer. It adds no line ends
// itself except in Line; each text carries its own.
class TWriter {
 public:
  explicit TWriter(TSummaryText& AOut) : FOut(AOut) {}
  void Add(const std::string& AText, TSummaryAttr AAttr) {
    TSummaryItem i;
    i.Attr = AAttr;
    i.Text = AText;
    FOut.push_back(std::move(i));
  }
  // Tab stops travel as items of their own, marked by IsTabs so that SummaryPlainText can leave
  // them out.
  void Tabs(const std::string& ATabs) {
    TSummaryItem i;
    i.IsTabs = true;
    i.Tabs = ATabs;
    FOut.push_back(std::move(i));
  }
  // After a text that already ended its line this gives a blank line; after one that did not, it
  // merely ends the line.
  void Line() { Add(CRLF, saValue); }

 private:
  TSummaryText& FOut;
};

std::string Size(std::int64_t ABytes) { return FormatByteSizeDec(ABytes, 2); }

std::string DiskWord(std::size_t ACount) { return ACount == 1 ? "Disk" : "Disks"; }

// Zero, negative and undecodable dates share one placeholder, so p is read only after a successful
// decode.
std::string DateText(const TDateTime& ADate) {
  TDateTimeParts p;
  if (ADate.IsZero() || ADate.ToDays() <= 0 || !ADate.TryDecode(p)) return "<unknown datetime>";
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d / %02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
  return text;
}

std::string KindText(TBackupKind AKind) {
  switch (AKind) {
    case bckkFull: return "Full";
    case bckkDiff: return "Differential";
    case bckkIncr: return "Incremental";
    default: return "Unknown";
  }
}

// An empty path stays empty; adding a delimiter would turn a bare file name into one at the root.
std::string WithTrailingDelimiter(const std::string& APath) {
  if (APath.empty() || APath.back() == '/') return APath;
  return APath + "/";
}

// A format without a known extension adds nothing, and the target is then shown by its name alone.
std::string FormatExt(TBackupFileFormat AFormat) {
  switch (AFormat) {
    case bffVMDK:
    case bffVMDK_ESX: return ".vmdk";
    case bffVHD: return ".vhd";
    case bffQCOW2: return ".qcow2";
    case bffRAW: return ".img";
    default: return "";
  }
}

// The word is picked by ranges: 1, 2 to 3, 4 to 6, 7 to 8, and 9 or more. Level 5 reads "normal
// (5)", and 0 or below reads "none".
std::string CompressionText(int ALevel) {
  if (ALevel < 1) return "none";
  const char* word = ALevel == 1 ? "fastest" : ALevel <= 3 ? "fast" : ALevel <= 6 ? "normal" : ALevel <= 8 ? "good" : "best";
  return std::string(word) + " (" + std::to_string(ALevel) + ")";
}

// For the original format the VM's own provisioning is added in brackets, as in "Original (Thin
// Provision)". The brackets are left out when that provisioning is not one of the three concrete
// formats.
std::string ProvisioningText(const TRestoreDiskInfo& ADisk) {
  std::string text = RestoreDiskFormatCaption(ADisk.DestFormat);
  if (ADisk.DestFormat == rdfOriginal &&
      (ADisk.OriginalDiskFormat == rdfThickLazy || ADisk.OriginalDiskFormat == rdfThickEager ||
       ADisk.OriginalDiskFormat == rdfThin))
    text += " (" + RestoreDiskFormatCaption(ADisk.OriginalDiskFormat) + ")";
  return text;
}

// These are positions in the captions of ConversionFormatCaption and must move with them, since
// WriteDisk compares DlgFormatID against them to choose the extra lines.
constexpr int kCompressedVMDK = 2, kCompressedQCOW2 = 10, kEncryptedQCOW2 = 11;

// Requires a backup; BuildSummary checks for null before calling. An invalid backup gets a red
// warning but its details are still written. The last line is the heading for the disks that
// BuildSummary writes next.
void WriteBackupHeader(TWriter& W, const TSummaryInput& In) {
  const TRestoreBackupInfo& b = *In.Backup;
  W.Add("Selected Backup\r\n", saTitle);
  if (!b.BackupIsValid) {
    W.Add("BACKUP IS INVALID\r\n", saRedTitle);
    W.Line();
  }
  W.Add("\tFolder:\r\n", saLabel);
  W.Add("\t\t" + WithoutTrailingDelimiter(b.Folder) + CRLF, saValue);
  W.Line();
  W.Tabs("20;50;170;180;");
  W.Add("\tDate:", saLabel);
  W.Add("\t" + DateText(b.BackupDetails.BackupDateTime) + CRLF, saValue);
  W.Add("\tType:", saLabel);
  W.Add("\t" + KindText(b.BackupDetails.BackupKind) + CRLF, saValue);
  W.Line();
  W.Tabs("20;30;40;50;170;");
  W.Add("\tVirtual machine configuration\r\n", saLabel);
  W.Add("\t\t" + b.BackupDetails.VMInfo.VMPath + CRLF, saValue);
  W.Line();
  W.Add("\tVirtual machine details\r\n", saLabel);
  W.Add("\t\t" + b.BackupDetails.VMInfo.GuestName + CRLF, saValue);
  if (!b.BackupDetails.VMInfo.GuestDesc.empty()) W.Add("\t\t" + b.BackupDetails.VMInfo.GuestDesc + CRLF, saValue);
  W.Line();
  W.Add("\t" + DiskWord(In.Disks.size()) + (In.RestoreToESX ? " selected to restore:" : " selected for conversion:") +
            CRLF,
        saLabel);
}

// P is the leading indent for every line of the disk. The lines run from the stored disk through
// its reader files to the target, and a restore to a server ends before the conversion settings
// are touched.
void WriteDisk(TWriter& W, const TSummaryInput& In, const TRestoreDiskInfo& D, const std::string& P) {
  // Capacity is held in kB, so 1048576 becomes 1073741824 bytes before formatting.
  W.Add(P + D.BackupInfo.RootDiskFileName + " (" + Size(D.BackupInfo.CapacitykB_x64 * 1024) + ")" + CRLF, saValue);
  std::string indent;
  const TReadVirtualDisk* r = D.Disk.empty() ? nullptr : D.Disk.front().get();
  // The walk goes from the disk's first reader to its parents, each indented two more spaces. The
  // line limit also ends a chain whose links form a loop.
  for (int n = 0; r && n < kMaxChainLines; ++n, r = r->Parent) {
    W.Add(P + "\t" + indent + r->FileName + CRLF, saChain);
    indent += "  ";
  }
  if (In.RestoreToESX) {
    // No line end here: the provisioning text that follows belongs on the same line in another
    // font.
    W.Add(P + "--> [" + D.DestStorage.DSName + "] " + D.DestFolder + "/" + D.DestName + ".vmdk", saTarget);
    W.Add(", " + ProvisioningText(D) + CRLF, saValue);
    return;
  }
  const TDiskConversionSettings& c = D.ConversionSettings;
  W.Add(P + "--> " + WithTrailingDelimiter(D.DestFolder) + D.DestName + FormatExt(c.DiskFileFormat) + CRLF, saTarget);
  W.Add(P + "\t\t" + ConversionFormatCaption(c.DlgFormatID) + CRLF, saValue);
  if (c.DlgFormatID == kCompressedVMDK || c.DlgFormatID == kCompressedQCOW2)
    W.Add(P + "\t\tCompression: " + CompressionText(c.Compression) + CRLF, saValue);
  if (c.DlgFormatID == kEncryptedQCOW2) {
    // A missing password is shown in red, so an encrypted format chosen without one stands out
    // before the work starts.
    if (!c.DiskEncryption.Password.empty())
      W.Add(P + "\t\tEncryption: " + GetDiskEncryptionDesc(bffQCOW2, c.DiskEncryption, false) + CRLF, saValue);
    else
      W.Add(P + "\t\tNot encrypted\r\n", saRedBold);
  }
}

// The line about removing disks needs both a VM being created and the matching option, because
// only then is a configuration written. The notice on problematic devices does not depend on the
// list of disks and may appear alone.
void WriteNotRestored(TWriter& W, const TSummaryInput& In) {
  if (!In.NotRestoredDisks.empty()) {
    W.Line();
    W.Add("\t" + DiskWord(In.NotRestoredDisks.size()) + " not selected to restore:" + CRLF, saLabel);
    for (const TVMDiskInfo& d : In.NotRestoredDisks)
      W.Add("\t\t" + d.RootFileName + " (" + Size(d.CapacitykB_x64 * 1024) + ")" + CRLF, saRedBold);
    if (In.CreateVM && In.DelNotRestDisksFromConfig) {
      W.Line();
      W.Add(std::string("\t\t") + (In.NotRestoredDisks.size() == 1 ? "This disk" : "All these disks") +
                " will be removed from virtual machine configuration" + CRLF,
            saRedText);
    }
  }
  if (In.CreateVM && In.DelProblematicDevicesFromConfig) {
    W.Line();
    W.Add("\tProblematic devices (such as CD-ROM, Floppy,...) will be removed from virtual machine configuration\r\n",
          saRedText);
  }
}

// One line of the datastore list. Usage adds up over all selected disks placed there, and once
// unknown it stays so.
struct TDatastoreEntry {
  std::string Name;
  std::int64_t Total = 0, Free = 0;
  std::int64_t Usage = 0;  // -1 unknown
};

// Gathers each datastore once, names compared without ASCII case, then adds the disks' usage and
// sorts by name. When several records name the same datastore, the sizes of the first one seen are
// kept.
std::vector<TDatastoreEntry> DatastoreEntries(const TSummaryInput& In) {
  std::vector<TDatastoreEntry> entries;
  auto find = [&](const std::string& AName) -> TDatastoreEntry* {
    for (TDatastoreEntry& e : entries)
      if (SameTextAscii(e.Name, AName)) return &e;
    return nullptr;
  };
  auto add = [&](const TRestoreStorage& S) {
    if (!find(S.DSName)) entries.push_back({S.DSName, S.TotalSize_x64, S.FreeSize_x64, 0});
  };
  // The VM's own datastore is listed even if no disk goes there; its usage then stays 0.
  if (In.CreateVM && !In.VMName.empty()) add(In.Storage);
  for (const TRestoreDiskInfo& d : In.Disks) add(d.DestStorage);
  for (std::size_t i = 0; i < In.Disks.size(); ++i) {
    // The loop above added an entry for every disk's datastore by the same comparison, so find
    // cannot return null. Nothing is inserted after this point, so the pointer stays valid while
    // it is used.
    TDatastoreEntry* e = find(In.Disks[i].DestStorage.DSName);
    // DiskUsage runs parallel to Disks; a disk past its end counts as unknown.
    const std::int64_t usage = i < In.DiskUsage.size() ? In.DiskUsage[i] : -1;
    // Unknown is sticky: usages of 10, -1 and 5 leave the entry at -1, not 4 or 15.
    if (e->Usage < 0) continue;
    e->Usage = usage < 0 ? -1 : AddSaturated(e->Usage, usage);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const TDatastoreEntry& A, const TDatastoreEntry& B) {
    return UpperCaseAscii(A.Name) < UpperCaseAscii(B.Name);
  });
  return entries;
}

void WriteRestoreDetails(TWriter& W, const TSummaryInput& In) {
  W.Line();
  W.Tabs("20;50;170;180;");
  W.Add("vCenter or ESX(i) server\r\n", saTitle);
  W.Add("\tAddr:", saLabel);
  W.Add("\t" + In.ServerAddr + CRLF, saValue);
  W.Add("\tUser:", saLabel);
  W.Add("\t" + In.UserName + CRLF, saValue);
  W.Line();
  W.Tabs("20;90;170;180;");
  W.Add("Restore details\r\n", saTitle);
  if (In.HaveStorage) {
    const TRestoreStorage& S = In.Storage;
    W.Add("\tDatacenter:", saLabel);
    W.Add("\t" + S.DataCenterPathName + CRLF, saValue);
    W.Add("\tHost name:", saLabel);
    W.Add("\t" + S.HostName + CRLF, saValue);
    W.Add("\tResource pool:", saLabel);
    W.Add("\t" + S.RPName + CRLF, saValue);
    for (const TDatastoreEntry& e : DatastoreEntries(In)) {
      W.Add("\tDatastore:", saLabel);
      W.Add("\t" + e.Name, saValue);
      // Sizes of zero or less are treated as unknown, and the brackets appear only if at least one
      // size can be shown.
      if (e.Total > 0 || e.Free > 0) {
        // The separator opens the bracket for whichever size comes first and becomes a comma only
        // after the capacity was written, so a datastore with just a free size still reads "(Free:
        // ...)".
        std::string sep = "\t(";
        if (e.Total > 0) {
          W.Add(sep + "Capacity: ", saLabel);
          W.Add(Size(e.Total), saValue);
          sep = ", ";
        }
        if (e.Free > 0) {
          W.Add(sep + "Free: ", saLabel);
          W.Add(Size(e.Free), saValue);
          // Unknown usage (-1) and none (0) both leave out the remaining size. With 200 GB free
          // and 250 GB used, the text is a red -50 GB.
          if (e.Usage > 0) {
            W.Add(", Free after restore: ", saLabel);
            const std::int64_t after = e.Free - e.Usage;
            if (after < 0) W.Add("-" + Size(-after), saRedBold);
            else W.Add(Size(after), saValue);
          }
        }
        W.Add(")", saLabel);
      }
      W.Add(CRLF, saLabel);
    }
  } else {
    W.Add("Resource pool, storage not selected\r\n", saRedTitle);
  }
  W.Line();
  W.Tabs("20;120;180;190;");
  W.Add("\tCreate virtual machine:", saLabel);
  W.Add(std::string("\t") + (In.CreateVM ? "Yes" : "No") + CRLF, saYesNo);
  if (In.CreateVM) {
    W.Add("\tVirtual Machine name:", saLabel);
    W.Add("\t" + In.VMName + CRLF, saValue);
    W.Add("\tVirtual Machine folder:", saLabel);
    W.Add("\t[" + In.Storage.DSName + "] " + In.VMName + CRLF, saValue);
  }
}

// The mountable disk choice applies to every conversion. Loose disks stop after it, since the VMX
// and OVF lines below concern a whole VM.
void WriteConversionDetails(TWriter& W, const TSummaryInput& In) {
  W.Line();
  W.Tabs("20;30;40;50;170;");
  W.Add("Conversion details\r\n", saTitle);
  W.Tabs("20;200;210;220;");
  W.Line();
  W.Add("\tFor each disk create mountable diff. disk:", saLabel);
  W.Add(std::string("\t") + (In.CreateMountableDiff ? "Yes" : "No") + CRLF, saYesNo);
  if (In.ConvertStandAloneDisk) return;
  // The folder is named only when a VMX or OVF file will go into it; each disk's own target was
  // already shown by WriteDisk.
  if (In.RestoreVMX || In.RestoreOVF) {
    W.Line();
    W.Tabs("20;30;40;50;170;");
    W.Add("\tDestination folder:\r\n", saLabel);
    W.Add("\t\t" + In.ConversionFolder + CRLF, saValue);
  }
  W.Line();
  W.Tabs("20;155;180;190;");
  W.Add("\tCopy VMX to destination folder:", saLabel);
  W.Add(std::string("\t") + (In.RestoreVMX ? "Yes" : "No") + CRLF, saYesNo);
  W.Add("\tCreate OVF in destination folder:", saLabel);
  W.Add(std::string("\t") + (In.RestoreOVF ? "Yes" : "No") + CRLF, saYesNo);
}

}  // namespace

// The rows follow the order of TSummaryAttr, so a new attribute needs its row at the same
// position. Values past saTarget get the font of saValue. The table is static, so the reference
// stays valid after the call.
const TSummaryFont& SummaryFont(TSummaryAttr AAttr) {
  static const TSummaryFont fonts[] = {
      {12, false, false, 0x993300},  // Title
      {9, false, false, 0x000000},   // Label
      {9, false, false, 0x0000FF},   // RedText
      {9, true, false, 0x000000},    // Value
      {9, false, true, 0x000000},    // Chain
      {9, true, false, 0x000000},    // YesNo
      {12, false, false, 0x0000FF},  // RedTitle
      {9, true, false, 0x0000FF},    // RedBold
      {9, true, false, 0x008000},    // Target
  };
  return fonts[AAttr <= saTarget ? AAttr : saValue];
}

// Reads at most 21 numbers separated by blanks, commas or semicolons, and stops at the first other
// character, keeping what it has. "20;50;x;170" gives 20 and 50.
std::vector<int> ParseSummaryTabs(const std::string& AText) {
  std::vector<int> tabs;
  std::size_t i = 0;
  while (i < AText.size() && tabs.size() < 21) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    if (c <= ' ' || c == ',' || c == ';') {
      ++i;
      continue;
    }
    if (c < '0' || c > '9') break;
    int value = 0;
    while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9') {
      // Digits stop counting once the value passes 10000, which prevents overflow while the rest
      // of the number is still skipped. "1234567" yields 12345.
      if (value <= 10000) value = value * 10 + (AText[i] - '0');
      ++i;
    }
    tabs.push_back(value);
  }
  return tabs;
}

// Takes an int rather than the enum because ProvisioningNote passes the page's button value;
// anything outside the four formats reads "Unknown".
std::string RestoreDiskFormatCaption(int AFormat) {
  switch (AFormat) {
    case rdfOriginal: return "Original";
    case rdfThickLazy: return "Thick Provision Lazy Zeroed";
    case rdfThickEager: return "Thick Provision Eager Zeroed";
    case rdfThin: return "Thin Provision";
    default: return "Unknown";
  }
}

std::string ConversionFormatCaption(int ADlgFormatID) {
  static const char* const captions[] = {
      "VMDK - compact, single file",
      "VMDK - compact, splitted to files < 2GB",
      "VMDK - compressed single file (OVF compatible)",
      "VMDK - preallocated",
      "VMDK - preallocated, splitted to files < 2GB",
      "VMDK - compact, ESXi file format",
      "VMDK - preallocated, ESXi file format",
      "VHD - compact, single file",
      "VHD - preallocated, single file",
      "QCOW2 - compact, single file",
      "QCOW2 - compressed single file",
      "QCOW2 - compact, encrypted single file",
      "IMG - raw, sector-by-sector binary dump",
  };
  // Covers the -1 that GetConversionFormat stores when no format is checked.
  if (ADlgFormatID < 0 || ADlgFormatID >= static_cast<int>(std::size(captions))) return "Unknown";
  return captions[ADlgFormatID];
}

// Without a backup only a red title replaces the backup and disk part; the restore or conversion
// details still follow.
TSummaryText BuildSummary(const TSummaryInput& In) {
  TSummaryText out;
  TWriter W(out);
  W.Tabs("20;30;40;50;170;");
  if (In.Backup) {
    // Loose disks have no backup header above them, so their lines start one tab further left.
    const std::string P = In.ConvertStandAloneDisk ? "\t" : "\t\t";
    if (!In.ConvertStandAloneDisk)
      WriteBackupHeader(W, In);
    else
      W.Add(In.Disks.size() > 1 ? "Selected disks for conversion\r\n" : "Selected disk for conversion\r\n", saTitle);
    for (std::size_t i = 0; i < In.Disks.size(); ++i) {
      // The blank line goes between disks, so none follows the heading or the last disk.
      if (i > 0) W.Line();
      WriteDisk(W, In, In.Disks[i], P);
    }
    if (In.RestoreToESX) WriteNotRestored(W, In);
  } else {
    W.Add("None backup is selected\r\n", saRedTitle);
  }
  if (In.RestoreToESX) WriteRestoreDetails(W, In);
  else WriteConversionDetails(W, In);
  return out;
}

std::string SummaryPlainText(const TSummaryText& AText) {
  std::string s;
  for (const TSummaryItem& i : AText)
    if (!i.IsTabs) s += i.Text;
  return s;
}
