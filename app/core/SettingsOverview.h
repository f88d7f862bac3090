#pragma once
// The Backup tab's overview of the current job: styled paragraphs that a read-only rich text
// view shows, whether the job is complete enough to run, and which actions that enables.
// Pure function of its arguments; any thread; nothing raises except std::bad_alloc.
//
// Every text comes from the job or from fixed words; none holds a password. The view must
// insert the runs as plain text (a VM name is no markup).
#include <cstdint>
#include <string>
#include <vector>

#include "records/BackupConfig.h"

enum TOverviewAttr : std::uint8_t { oaHeading, oaLabel, oaValue, oaNote, oaErrorHeading, oaErrorValue };

struct TOverviewFont {
  const char* Name;    // typeface
  int PointSize;
  bool Bold;
  bool Italic;
  std::uint32_t Rgb;   // 0xRRGGBB
};
const TOverviewFont& OverviewFont(TOverviewAttr AAttr);

struct TOverviewRun {
  std::string Text;  // may hold TABs, never a line break
  TOverviewAttr Attr;
};

// One paragraph: tab stops in points from the left margin, and its runs.
struct TOverviewParagraph {
  std::vector<int> Tabs;
  std::vector<TOverviewRun> Runs;
};

struct TSettingsOverview {
  // The job passes CheckBackupConfig; otherwise ErrorText names the first rule broken.
  bool ConfigValid = false;
  std::string ErrorText;
  // False for a job with no host, no backups folder and no format: the view hides and the
  // link "Specify virtual machine backup settings" shows instead.
  bool ShowText = false;
  // Every paragraph's first line is indented by this many points.
  static constexpr int kFirstLineIndent = 10;
  std::vector<TOverviewParagraph> Paragraphs;
  bool BackupNowEnabled = false;
  bool ScheduleBackupEnabled = false;

  // The whole text, paragraphs ended by CR LF (the last one, which stays open, not).
  std::string Text() const;
};

// ABackupTabActive: the Backup tab is the active one. AConsoleFound: the console program that
// schedules backups was found.
TSettingsOverview RefreshSettingsOverview(const TBackupConfig& C, bool ABackupTabActive, bool AConsoleFound);
