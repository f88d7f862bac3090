/*
 * Drives the wizard as a state machine whose whole memory is the TRestoreWizardState passed in:
 * S.Page is the state and S.DiskPage a zero-based cursor over the selected disks. Restore and
 * conversion take separate page branches that meet again at the summary. After a step has moved
 * the page, the entry function must load the controls held in S from the disk under the cursor;
 * the following step reads them back into that disk. A refused step leaves S.Page where it was.
 * The finished state is at last copied into a configuration.
 */
#include "wizards/model/RestoreFlow.h"

#include <filesystem>

#include "foundation/ByteSize.h"
#include "foundation/TextEscape.h"
#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "wizards/model/NameChars.h"
#include "wizards/model/RestoreOptions.h"

namespace {

bool NonBlank(const std::string& S) { return !TrimText(S).empty(); }

std::string Fmt2(const char* APrefix, int A, int B, const char* ASuffix) {
  return APrefix + std::to_string(A) + ". of " + std::to_string(B) + ASuffix;
}

// Only the last dot counts: "a.b.vmdk" gives "a.b".
std::string WithoutExtension(const std::string& AName) {
  const std::size_t dot = AName.find_last_of('.');
  return dot == std::string::npos ? AName : AName.substr(0, dot);
}

// The closing slash lets a prefix test compare whole folder names: "out/" starts "out/sub/" but
// not "out2/". An empty folder gives "/".
std::string Slashed(const std::string& AFolder) {
  return !AFolder.empty() && (AFolder.back() == '/' || AFolder.back() == '\\') ? AFolder : AFolder + "/";
}

// Previous on page 5 works with no format chosen (-1), and the disk then gets rdfOriginal.
int SelectedDiskFormat(const TRestoreWizardState& S) { return S.DiskFormat < 0 ? rdfOriginal : S.DiskFormat; }

TWizardStep Go(TRestoreWizardState& S, int APage) {
  S.Page = APage;
  return {true, "", ""};
}

// The next disk's page 8, or the summary after the last.
TWizardStep NextConvertedDisk(TRestoreWizardState& S) {
  // Raised before the test: with 3 disks, leaving index 2 gives 3 and leads to the summary.
  // DiskPage then stands one past the end until Previous on the summary sets it back.
  ++S.DiskPage;
  return Go(S, S.DiskPage < S.DiskCount() ? rpVirtDiskFormat : rpSummary);
}

// Moves a disk's compression and encryption into the pages 9 and 10 and says which page its
// format leads to after page 8 (-1: none).
int PrepareOptionPages(TRestoreWizardState& S, TRestoreDiskInfo& D, bool AClearRecord) {
  TDiskConversionSettings& c = D.ConversionSettings;
  // Held within 1 to 9: a cleared record's 0 shows as 1, and 12 would show as 9.
  S.Compression = c.Compression < 1 ? 1 : c.Compression > 9 ? 9 : c.Compression;
  ShowEncryptionSettings(S, c.DiskEncryption, c.DlgFormatID);
  // Must follow the copies above. The record stays empty until an option page is left, so a format
  // without such a page keeps no compression or encryption from one chosen earlier.
  if (AClearRecord) {
    c.Compression = 0;
    ClearDiskEncryption(c.DiskEncryption);
  }
  // The range check guards the table lookup, since -1 stands for no format chosen yet.
  return c.DlgFormatID >= 0 && c.DlgFormatID < kConversionFormatCount ? ConversionFormatInfo(c.DlgFormatID).NextPage
                                                                        : -1;
}

// A folder without "." and ".." parts, repeated or trailing slashes ("/" stays).
std::string NormalFolder(const std::string& AFolder) {
  // Works on the text alone, so the folder need not exist and links are not followed:
  // "out/./a//b/" becomes "out/a/b".
  std::string f = std::filesystem::path(AFolder).lexically_normal().string();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

// Page 8's file-name checks; fills AFolder and AName.
std::string CheckConvertedName(const TRestoreWizardState& S, std::string& AFolder, std::string& AName) {
  const std::string t = TrimText(S.ConvertedDiskFileName);
  if (t.empty()) return "Converted disk file name is not specified";
  const std::size_t p = t.find_last_of('/');
  AFolder = p == std::string::npos ? std::string() : t.substr(0, p);
  while (AFolder.size() > 1 && AFolder.back() == '/') AFolder.pop_back();
  // In "/disk" the text before the slash is empty; without this line a file in the root would be
  // refused as having no path.
  if (p == 0) AFolder = "/";
  if (AFolder.empty()) return "Converted disk file name contain no path";
  // "out/../x" lies outside "out": the folder tests and the run see where the file really goes.
  AFolder = NormalFolder(AFolder);
  AName = WithoutExtension(p == std::string::npos ? t : t.substr(p + 1));
  // Both "out/" and "out/.vmdk" end here, as nothing is left once the folder and the extension are
  // taken off.
  if (AName.empty()) return "Converted disk file name is not specified - only path is specified";
  return "";
}

// Page 8 on leaving it: the shown disk's conversion settings take the format chosen, and the
// file name typed gives AFolder and AName (the disk keeps its own until the caller stores them).
// The first error, or an empty text.
std::string ReadConvertedDisk(const TRestoreWizardState& S, TRestoreDiskInfo& D, std::string& AFolder,
                              std::string& AName) {
  std::string error;
  // The format is read before the name is checked, so D's conversion settings may already have
  // changed when a name error is returned.
  if (!GetConversionFormat(S, D.ConversionSettings, error))
    return error.empty() ? "Invalid / none format selected" : error;
  return CheckConvertedName(S, AFolder, AName);
}

}  // namespace

std::string RestorePageTitle(const TRestoreWizardState& S) {
  // k is the disk's number as shown, counted from 1: DiskPage 1 with 3 disks reads "2. of 3". A
  // single disk gets a title without the count.
  const int n = S.DiskCount(), k = S.DiskPage + 1;
  switch (S.Page) {
    case rpFolder: return "Specify folder with existing backup(s)";
    case rpBackup:
      if (S.RestoreToESX) return "Select backup to restore";
      return S.ConvertStandAloneDisk ? "Select disks to convert" : "Select backup to convert";
    case rpESXLogin: return "Login to vCenter or ESX(i) server";
    case rpResourcePool: return "Select resource pool and storage for restore";
    case rpToESXParams: return "Specify virtual machine name and location";
    case rpESXDiskFormat:
      return n == 1 ? "Specify disk path, name and format" : Fmt2("Specify path, name and format for ", k, n, " disks");
    case rpDestination: return "Specify conversion destination";
    case rpToFolderParams: return "Specify advanced tasks for conversion";
    case rpVirtDiskFormat:
      return n == 1 ? "Specify converted virtual disks file name and format"
                    : Fmt2("Specify file name and format for ", k, n, " converted disks");
    case rpVirtDiskCompression:
      return "Specify compression parameters" + (n > 1 ? Fmt2(" for ", k, n, " converted disks") : std::string());
    case rpVirtDiskEncryption:
      return "Specify encryption parameters" + (n > 1 ? Fmt2(" for ", k, n, " converted disks") : std::string());
    case rpSummary: return S.RestoreToESX ? "Restore summary" : "Conversion summary";
    default: return "";
  }
}

// Tests only that something is filled in or chosen. Name characters, duplicates and free space
// wait for RestoreGoNext, which can return a message.
bool RestoreNextEnabled(const TRestoreWizardState& S, int ACheckedDisks) {
  switch (S.Page) {
    case rpFolder: return NonBlank(S.BackupsFolder);
    case rpBackup: return ACheckedDisks > 0;
    case rpESXLogin: return NonBlank(S.Addr);
    case rpResourcePool: return S.HasStorage;
    case rpToESXParams: return (!S.CreateVM || NonBlank(S.VMName)) && NonBlank(S.DSFolderName);
    case rpESXDiskFormat: return S.DiskFormat >= rdfOriginal && S.DiskFormat <= rdfThin;
    case rpDestination: return NonBlank(S.ConversionFolder);
    case rpVirtDiskFormat: return S.FormatButton >= 0 && NonBlank(S.ConvertedDiskFileName);
    case rpToFolderParams:
    case rpVirtDiskCompression:
    case rpVirtDiskEncryption: return true;
    default: return false;
  }
}

// Must run after DiskPage has moved. Otherwise the next step would store the previous disk's
// format and file name in the disk now under the cursor.
void EnterRestorePage(TRestoreWizardState& S) {
  switch (S.Page) {
    case rpToESXParams:
      // With vCenter the box is ticked and locked; on a direct host login CreateVM keeps its
      // earlier value.
      if (S.IsVirtualCenter) S.CreateVM = true;
      S.CreateVMEnabled = !S.IsVirtualCenter;
      break;
    case rpESXDiskFormat:
      S.DiskFormat = S.DiskPageInRange() ? S.Selection.Disks[S.DiskPage].DestFormat : -1;
      // A recorded format that DiskFormatEnabled rules out is dropped to -1, which keeps Next
      // disabled until the user picks another.
      if (S.DiskFormat >= 0 && !DiskFormatEnabled(S, static_cast<TRestoreDiskFormat>(S.DiskFormat))) S.DiskFormat = -1;
      break;
    case rpVirtDiskFormat:
      S.FormatButton = -1;
      S.ConvertedDiskFileName.clear();
      if (S.DiskPageInRange()) {
        const TRestoreDiskInfo& d = S.Selection.Disks[S.DiskPage];
        const int id = d.ConversionSettings.DlgFormatID;
        if (id >= 0 && id < kConversionFormatCount) S.FormatButton = id;
        // DestFolder "out" and DestName "disk1" show as "out/disk1", the form CheckConvertedName
        // splits again on leaving the page.
        S.ConvertedDiskFileName = Slashed(d.DestFolder) + d.DestName;
      }
      break;
    default: break;
  }
}

void VMNameChanged(TRestoreWizardState& S) {
  if (S.CopyVMNameToFolderName) S.DSFolderName = S.VMName;
}

// The folder name follows the VM name only while the two texts are equal. With "web" in both,
// typing "web2" as the folder breaks the link and typing "web" again restores it. A copy made by
// VMNameChanged leaves them equal, so a change event it triggers keeps the link.
void DSFolderNameChanged(TRestoreWizardState& S) { S.CopyVMNameToFolderName = S.DSFolderName == S.VMName; }

// GetRestoreConfig passes on the choice about left-out disks only when a VM is created, so the box
// is shown on the same condition.
bool NotSelectedDisksVisible(const TRestoreWizardState& S) { return S.CreateVM && !S.Selection.NotRestored.empty(); }
bool NotExistingDisksNoteVisible(const TRestoreWizardState& S) {
  return NotSelectedDisksVisible(S) && !S.DelNotRestDisks;
}
bool ProblematicDevicesVisible(const TRestoreWizardState& S) { return S.CreateVM; }
bool VMXOptionsVisible(const TRestoreWizardState& S) { return !S.ConvertStandAloneDisk; }

std::string VirtualDiskCaption(const TRestoreWizardState& S) {
  if (!S.DiskPageInRange()) return "Virtual disk will be restored to";
  // In styled text a backslash opens a code such as \b1. Doubling those in the file name keeps
  // them as plain characters.
  return "Virtual disk \"\\b1" + DoubleChar(S.Selection.Disks[S.DiskPage].BackupInfo.RootDiskFileName, '\\') +
         "\\b0\" will be restored to";
}

std::string VirtualDiskTarget(const TRestoreWizardState& S) {
  if (!S.DiskPageInRange()) return "";
  const TRestoreDiskInfo& d = S.Selection.Disks[S.DiskPage];
  return "[" + d.DestStorage.DSName + "] " + d.DestFolder + "/" + d.DestName + ".vmdk";
}

std::string ConvertedDiskCaption(const TRestoreWizardState& S) {
  if (!S.DiskPageInRange()) return "Virtual disk will be converted to";
  return "Virtual disk \"\\b1" + DoubleChar(S.Selection.Disks[S.DiskPage].BackupInfo.RootDiskFileName, '\\') +
         "\\b0\" will be converted to";
}

void BackupPageDone(TRestoreWizardState& S) {
  // Both choices return to their defaults each time the backup page is completed, so ticks made
  // for another backup are not carried over.
  S.DelNotRestDisks = true;
  S.DelProblematicDevices = false;
  if (S.RestoreToESX) {
    InitOriginalDiskFormats(S);
    S.Page = rpESXLogin;
  } else {
    S.Page = rpDestination;
  }
}

// On a refusal the page and the disk cursor stay, so the input can be corrected and Next pressed
// again. After a question the caller repeats the call with AConfirmed true, which runs every check
// of the page again except that one.
TWizardStep RestoreGoNext(TRestoreWizardState& S, bool AConfirmed) {
  auto& disks = S.Selection.Disks;
  switch (S.Page) {
    case rpResourcePool: return Go(S, rpToESXParams);
    case rpToESXParams: {
      std::string bad;
      if (S.CreateVM && !CheckNameChars(S.VMName, bad)) return FailedStep(InvalidNameCharText(bad, "Virtual Machine name"));
      if (!CheckNameChars(S.DSFolderName, bad)) return FailedStep(InvalidNameCharText(bad, "Disks folder name"));
      if (S.CreateVM) {
        // Trimmed before comparing, so "web " is still found to clash with an existing "web".
        const std::string name = TrimText(S.VMName);
        for (const auto& vm : S.InventoryVMNames)
          if (SameTextAscii(vm, name)) return FailedStep("Virtual machine \"" + name + "\" already exists.");
      }
      if (!S.HasStorage) return FailedStep("None datastore is selected.");
      // Each disk gets the chosen datastore and folder and its own original file name. Going back
      // to page 4 and pressing Next runs this again, so formats chosen on page 5 return to
      // rdfOriginal.
      for (auto& d : disks) {
        d.DestStorage = S.Storage;
        d.DestFolder = S.DSFolderName;
        d.DestName = WithoutExtension(ExtractDSFileName(d.BackupInfo.RootDiskFileName));
        d.DestFormat = rdfOriginal;
      }
      S.DiskPage = 0;
      return Go(S, rpESXDiskFormat);
    }
    case rpESXDiskFormat: {
      if (!S.DiskPageInRange()) return Go(S, rpSummary);
      TRestoreDiskInfo& d = disks[S.DiskPage];
      // Stored before the sum, so that the record handed to EstimatedDiskUsage carries the format
      // now chosen.
      d.DestFormat = static_cast<TRestoreDiskFormat>(SelectedDiskFormat(S));
      // Adds up this disk and the earlier ones bound for the same datastore; later disks are
      // counted when their own page is left.
      std::int64_t sum = 0;
      for (int j = S.DiskPage; j >= 0; --j)
        if (SameTextAscii(disks[j].DestStorage.DSName, d.DestStorage.DSName))
          sum = AddUsage(sum, EstimatedDiskUsage(disks[j]));
      // Asks when less than 1 GiB (1073741824 bytes) would remain: with 10 GiB free, a sum of 9.5
      // GiB asks and one of 9 GiB does not. A negative sum, or a free size of 0 or less, skips the
      // question.
      if (!AConfirmed && sum >= 0 && d.DestStorage.FreeSize_x64 > 0 &&
          d.DestStorage.FreeSize_x64 - sum < 1073741824LL)
        return {false, "",
                "In selected datastore is probably not enought free\r\nspace to restore disk(s) in selected "
                "format.\r\n\r\nDo you want continue?"};
      // Comparing with earlier disks is enough, because a later one is tested against this disk on
      // its own page. Without the test two disks could share one target file.
      for (int j = 0; j < S.DiskPage; ++j) {
        const TRestoreDiskInfo& e = disks[j];
        if (SameTextAscii(e.DestStorage.DSName, d.DestStorage.DSName) && SameTextAscii(e.DestFolder, d.DestFolder) &&
            SameTextAscii(e.DestName, d.DestName))
          return FailedStep("Specified datastore, folder and name is already used for disk #" + std::to_string(j + 1) +
                      ", please for this disk use another name or folder or datastore");
      }
      ++S.DiskPage;
      return Go(S, S.DiskPage < S.DiskCount() ? rpESXDiskFormat : rpSummary);
    }
    case rpDestination: {
      std::string folder = S.ConversionFolder;
      while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
      for (auto& d : disks) {
        ClearRestoreStorage(d.DestStorage);
        d.DestFolder = folder;
        d.DestName = WithoutExtension(ExtractDSFileName(d.BackupInfo.RootDiskFileName));
        d.DestFormat = rdfOriginal;
        // Starts the disk's conversion from nothing: -1 opens page 8 with no format chosen. Going
        // back to page 6 and pressing Next therefore discards the earlier choices for every disk.
        d.ConversionSettings = TDiskConversionSettings{};
        d.ConversionSettings.DlgFormatID = -1;
      }
      return Go(S, rpToFolderParams);
    }
    case rpToFolderParams:
      // The cursor may hold anything here, for instance -1 after Previous on the first disk's page
      // 8.
      S.DiskPage = 0;
      return Go(S, rpVirtDiskFormat);
    case rpVirtDiskFormat: {
      if (!S.DiskPageInRange()) return Go(S, rpSummary);
      TRestoreDiskInfo& d = disks[S.DiskPage];
      std::string folder, name;
      const std::string error = ReadConvertedDisk(S, d, folder, name);
      if (!error.empty()) return FailedStep(error);
      // Both folders are normalised and end in a slash: with target "out", "out/sub" passes and
      // "out2" fails. GetRestoreConfig drops the OVF choice for loose disks, so they are not
      // tested.
      if (S.RestoreOVF && !S.ConvertStandAloneDisk &&
          !StrStartsWith(Slashed(NormalFolder(S.ConversionFolder)), Slashed(folder), true))
        return FailedStep(
            "OVF file creation is required, therefore all disks must be located in the same folder (or its subfolders) "
            "as created OVF file.\r\n\r\nBut specified disk path:\r\n\"" +
            folder + "\"\r\n\r\nis not same as (or subfolder of) OVF target folder:\r\n\"" + S.ConversionFolder + "\"");
      for (int j = 0; j < S.DiskPage; ++j)
        if (SameTextAscii(disks[j].DestFolder, folder) && SameTextAscii(disks[j].DestName, name))
          return FailedStep("Specified folder and name is already used for disk #" + std::to_string(j + 1) +
                      ", please for this disk use another name or folder");
      // Stored only after all checks, so a refused name leaves the disk's earlier target in place.
      d.DestFolder = folder;
      d.DestName = name;
      const int next = PrepareOptionPages(S, d, true);
      if (next >= 0) return Go(S, next);
      return NextConvertedDisk(S);
    }
    case rpVirtDiskCompression:
      // Refills the value that PrepareOptionPages may have cleared on the way to this page.
      if (S.DiskPageInRange()) disks[S.DiskPage].ConversionSettings.Compression = S.Compression;
      return NextConvertedDisk(S);
    case rpVirtDiskEncryption: {
      if (!S.DiskPageInRange()) return NextConvertedDisk(S);
      std::string error;
      if (!GetEncryptionSettings(S, disks[S.DiskPage].ConversionSettings.DiskEncryption, error))
        return FailedStep(error.empty() ? "Encryption not specified" : error);
      return NextConvertedDisk(S);
    }
    default: return {};
  }
}

TWizardStep RestoreGoPrev(TRestoreWizardState& S) {
  auto& disks = S.Selection.Disks;
  switch (S.Page) {
    case rpBackup:
    case rpESXLogin:
    case rpResourcePool:
    // These pages are numbered in sequence, so the page before is one less. The conversion branch
    // starts at page 6 and has to name page 1 itself.
    case rpToESXParams: return Go(S, S.Page - 1);
    case rpDestination: return Go(S, rpBackup);
    case rpToFolderParams: return Go(S, rpDestination);
    case rpESXDiskFormat:
      if (!S.DiskPageInRange()) return Go(S, rpToESXParams);
      // Going back keeps the format without the space and name checks; they run when Next leaves
      // this disk's page again.
      disks[S.DiskPage].DestFormat = static_cast<TRestoreDiskFormat>(SelectedDiskFormat(S));
      --S.DiskPage;
      return Go(S, S.DiskPage < 0 ? rpToESXParams : rpESXDiskFormat);
    case rpVirtDiskFormat: {
      if (!S.DiskPageInRange()) return Go(S, rpToFolderParams);
      TRestoreDiskInfo& d = disks[S.DiskPage];
      std::string folder, name;
      // Stepping back also needs a format and a usable name. The duplicate and OVF tests are left
      // to Next, which has to pass this disk's page again before the summary.
      const std::string error = ReadConvertedDisk(S, d, folder, name);
      if (!error.empty()) return FailedStep(error);
      d.DestFolder = folder;
      d.DestName = name;
      --S.DiskPage;
      if (S.DiskPage < 0) return Go(S, rpToFolderParams);
      // The cursor already stands on the earlier disk, so the option page shown is that disk's.
      // False keeps its record, so leaving the encryption page backwards with blank passwords does
      // not lose it.
      const int next = PrepareOptionPages(S, disks[S.DiskPage], false);
      return Go(S, next >= 0 ? next : rpVirtDiskFormat);
    }
    case rpVirtDiskCompression:
      if (S.DiskPageInRange()) disks[S.DiskPage].ConversionSettings.Compression = S.Compression;
      return Go(S, rpVirtDiskFormat);
    case rpVirtDiskEncryption: {
      if (S.DiskPageInRange()) {
        std::string error;
        // Read into a local copy, so a failed read does not touch the disk's record. If both
        // passwords are blank, the failure is ignored and nothing is stored; with text in either
        // one it is reported.
        TDiskEncryption e;
        if (GetEncryptionSettings(S, e, error)) disks[S.DiskPage].ConversionSettings.DiskEncryption = e;
        else if (!(S.PassA.empty() && S.PassB.empty())) return FailedStep(error.empty() ? "Encryption not specified" : error);
      }
      return Go(S, rpVirtDiskFormat);
    }
    case rpSummary: {
      // Brings the cursor back from one past the end to the last disk. With no disks it becomes
      // -1, which the range test below catches.
      S.DiskPage = S.DiskCount() - 1;
      if (S.RestoreToESX) return Go(S, rpESXDiskFormat);
      if (!S.DiskPageInRange()) return Go(S, rpVirtDiskFormat);
      const int next = PrepareOptionPages(S, disks[S.DiskPage], true);
      return Go(S, next >= 0 ? next : rpVirtDiskFormat);
    }
    default: return {};
  }
}

std::string BackupInfoLine(const TRestoreWizardState& S) {
  const TRestoreBackupInfo* b = S.Selection.Backup;
  if (!b) return "\\b1\\c1None backup is selected";
  // The line has room for two lines: a line break in a stored name must not push the sizes out.
  std::string name = b->BackupDetails.VMInfo.VMName;
  for (char& ch : name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == '\x7F') ch = ' ';
  std::string line = "\\b1" + DoubleChar(name, '\\') + "\\b0";
  if (!S.ConvertStandAloneDisk) {
    const TDateTime& dt = b->BackupDetails.BackupDateTime;
    TDateTimeParts t;
    // A zero date means none is recorded and is not decoded; one that cannot be decoded shows the
    // same text.
    if (dt > TDateTime() && dt.TryDecode(t)) {
      auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
      line += ", " + std::to_string(t.Year) + "." + two(t.Month) + "." + two(t.Day) + ",  " + two(t.Hour) + ":" +
              two(t.Minute);
    } else {
      line += ", \\c1<unknown datetime>\\c0";
    }
  }
  std::int64_t total = 0, used = 0;
  for (const auto& d : S.Selection.Disks) {
    // -1 marks a disk without an open reader, whose size is unknown. Its used bytes then count as
    // unknown too, and a negative total is shown as <unknown>.
    const std::int64_t size = d.Disk.empty() || !d.Disk.front() ? -1 : d.Disk.front()->TotalSize_x64();
    total = AddUsage(total, size);
    used = AddUsage(used, size < 0 ? -1 : d.UsedBytes_x64);
  }
  auto sizeText = [](std::int64_t v) { return v < 0 ? std::string("\\c1<unknown>\\c0") : FormatByteSizeDec(v, 2); };
  const int n = S.DiskCount();
  return line + "\r\\b1" + std::to_string(n) + "\\b0 " + (n == 1 ? "disk" : "disks") + ", total \\b1" +
         sizeText(total) + "\\b0, used \\b1" + sizeText(used) + "\\b0";
}

bool GetRestoreConfig(const TRestoreWizardState& S, TRestoreConfig& C, std::string& ErrorDesc) {
  ErrorDesc.clear();
  C.DiskInfo.clear();
  // Cleared at the start and again in fail, so the caller gets no half-filled result, and fields
  // the chosen branch does not set keep their cleared values.
  ClearRestoreConfig(C);
  auto fail = [&](std::string AError) {
    ErrorDesc = std::move(AError);
    C.DiskInfo.clear();
    ClearRestoreConfig(C);
    return false;
  };
  const TRestoreBackupInfo* b = S.Selection.Backup;
  if (!b) return fail("None backup is selected");
  C.RestoreToESX = S.RestoreToESX;
  C.ConvertStandAloneDisk = S.ConvertStandAloneDisk;
  C.BackupFolder = WithoutTrailingDelimiter(b->Folder);
  C.BackupDetails = b->BackupDetails;
  C.DiskInfo = S.Selection.Disks;  // the readers are shared, not copied
  if (S.RestoreToESX) {
    if (!S.HasStorage) return fail("Storage for restore not specified");
    C.VMStorage = S.Storage;
    C.vCenterAddr = S.Addr;
    C.vCenterThumbprint = S.Thumbprint;
    C.vCenterUser = S.User;
    C.vCenterPass = S.Password;
    C.RestoreVMX = S.CreateVM;
    // Without a new VM these fields stay cleared, whatever S still holds from page 4.
    if (S.CreateVM) {
      C.VMName = S.VMName;
      C.NotRestoredDisksCount = static_cast<std::int32_t>(S.Selection.NotRestored.size());
      C.RemoveNotRestoredDisksFromVMConfig = S.DelNotRestDisks;
      C.RemoveProblematicDevicesFromVMConfig = S.DelProblematicDevices;
    }
    C.OutputFolder.clear();
  } else {
    C.OutputFolder = S.ConversionFolder;
    C.CreateMountableEmptyDisk = S.CreateMountableDiff;
    // Page 7 hides both boxes for loose disks, yet S may still hold their ticks, so they are
    // masked here.
    C.RestoreVMX = !S.ConvertStandAloneDisk && S.RestoreVMX;
    C.RestoreOVF = !S.ConvertStandAloneDisk && S.RestoreOVF;
  }
  return true;
}
