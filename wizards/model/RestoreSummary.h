#pragma once
// The restore wizard's summary page as styled text: BuildSummary turns the wizard's choices
// into runs of text, each with one of nine attributes, and tab-stop changes at paragraph
// starts; a renderer puts them into a rich edit. Texts from hosts and files stay plain text.
// Line breaks are "\r\n". Plain data; BuildSummary raises only std::bad_alloc.
#include <cstdint>
#include <string>
#include <vector>

#include "records/RestoreConfig.h"
#include "records/VMInfo.h"
#include "wizards/model/RestoreBackupInfo.h"

enum TSummaryAttr : std::uint8_t {
  saTitle, saLabel, saRedText, saValue, saChain, saYesNo, saRedTitle, saRedBold, saTarget,
};

// One attribute's font: always "Segoe UI"; Color is 0x00BBGGRR.
struct TSummaryFont {
  int Size = 9;  // points
  bool Bold = false;
  bool Italic = false;
  std::uint32_t Color = 0;
};
const TSummaryFont& SummaryFont(TSummaryAttr AAttr);
inline constexpr const char* kSummaryFontName = "Segoe UI";
// Points of the first line's indent of every paragraph.
inline constexpr int kSummaryFirstIndent = 10;

// A text run, or (IsTabs) new tab stops for the paragraph being started and those after it.
struct TSummaryItem {
  bool IsTabs = false;
  std::string Tabs;  // as given, e.g. "20;30;40;50;170;"
  TSummaryAttr Attr = saValue;
  std::string Text;
};
using TSummaryText = std::vector<TSummaryItem>;

// The tab stops of a text such as "20;30;40;50;170;", in points, in reading order: at most 21
// numbers of the digits 0-9, separated by blanks, control characters, "," or ";"; reading
// stops at any other character; a number stops growing once above 10000.
std::vector<int> ParseSummaryTabs(const std::string& AText);

// What the summary reads of the wizard.
struct TSummaryInput {
  bool RestoreToESX = true;
  bool ConvertStandAloneDisk = false;
  const TRestoreBackupInfo* Backup = nullptr;  // null: none selected
  TRestoreDisksArray Disks;                    // the selected disks, their readers shared
  // Per disk (same order): its estimated datastore usage by the wizard's rule; -1 unknown.
  std::vector<std::int64_t> DiskUsage;
  TVMDisksInfo NotRestoredDisks;
  // Restore.
  std::string ServerAddr, UserName;
  bool HaveStorage = false;  // the selected resource pool yields a storage
  TRestoreStorage Storage;
  bool CreateVM = false;
  bool DelNotRestDisksFromConfig = false;
  bool DelProblematicDevicesFromConfig = false;
  std::string VMName;
  // Conversion.
  bool CreateMountableDiff = false;
  bool RestoreVMX = false;
  bool RestoreOVF = false;
  std::string ConversionFolder;
};

TSummaryText BuildSummary(const TSummaryInput& AInput);
// The runs' texts joined (tab changes left out), for tests and logs.
std::string SummaryPlainText(const TSummaryText& AText);

// Captions of the restore provisioning buttons ("Original", ...) and of the 13 conversion
// format buttons by DlgFormatID; "Unknown" outside.
std::string RestoreDiskFormatCaption(int AFormat);
std::string ConversionFormatCaption(int ADlgFormatID);
