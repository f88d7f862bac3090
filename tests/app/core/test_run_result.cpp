// A run's result text, kind and bits, the per-VM lines, "Total Time" and the exit status.
#include <gtest/gtest.h>

#include "app/core/RunResult.h"
#include "foundation/ByteSize.h"

namespace {

// The defaults describe a VM with size 0, unknown kind, no warnings and no error text, so a case
// spells out only the fields it is about.
TVMBackupResult VM(const std::string& AName, std::int32_t AResult, std::int64_t ASize = 0,
                   TBackupKind AKind = bckkUnknown, std::uint32_t AWarnings = 0, const std::string& AError = "") {
  TVMBackupResult r;
  r.VM.VMName = AName;
  r.BackupResult = AResult;
  r.BackupSize = ASize;
  r.BackupKind = AKind;
  r.BackupWarnings = AWarnings;
  r.BackupErrorDesc = AError;
  return r;
}

// One run and what must come of it. MainCode is the code of the run as a whole, VMResults holds
// one code per VM that got a result, and Configured is the number of VMs the job names, where 0
// stands for every VM of the host.
struct TResultCase {
  const char* Name;
  std::int32_t MainCode;
  std::vector<std::int32_t> VMResults;
  std::size_t Configured;
  const char* Text;
  TLogMessageType Kind;
  std::uint32_t Bits;
  bool Succeeded;
};

TEST(BackupRunResult, CasesOfTheRun) {
  // Bits is a sum: 1 for an abort, 2 when no VM succeeded, 4 when only some did, 8 for main codes
  // 4 and 5, 32 for code 6, 128 for code 7 and 256 for code 8. So code 8 with results {0, 6} gives
  // 256 + 4 = 260, and code 7 with {3} gives 128 + 2 = 130. A failed copy makes the kind an error
  // even when all VMs were saved, yet the run still counts as succeeded; an abort never does, even
  // after a good VM.
  const TResultCase cases[] = {
      {"two of three", 0, {0, 3, 0}, 3, "SOME VM BACKUPED", lmtWarning, 4, true},
      {"all, offsite copy failed", 8, {0, 0}, 2, "ALL VM BACKUPED, FAIL COPY BACKUP TO OFFSITE STORAGE", lmtError, 256,
       true},
      {"all, transport copy failed", 7, {0}, 1, "ALL VM BACKUPED, FAIL COPY BACKUP TO TRANSPORT MEDIUM", lmtError, 128,
       true},
      {"some, offsite copy failed", 8, {0, 6}, 2, "SOME VM BACKUPED, FAIL COPY BACKUP TO OFFSITE STORAGE", lmtError,
       260, true},
      {"aborted after one", 1, {0, 1, -1}, 3, "ABORTED", lmtError, 5, false},
      {"aborted before any", 1, {1}, 2, "ABORTED", lmtError, 3, false},
      {"code 4, none", 4, {4}, 1, "NONE VM BACKUPED", lmtError, 10, false},
      {"code 5, some", 5, {0, 5}, 2, "SOME VM BACKUPED", lmtWarning, 12, true},
      {"code 7, none: no suffix", 7, {3}, 1, "NONE VM BACKUPED", lmtError, 130, false},
      {"code 6 adds no-space", 6, {0, 6}, 2, "SOME VM BACKUPED", lmtWarning, 36, true},
      {"exception before the thread reported", -1, {}, 2, "NONE VM BACKUPED", lmtError, 2, false},
      {"fewer results than configured VMs", 0, {0}, 2, "SOME VM BACKUPED", lmtWarning, 4, true},
      {"all", 0, {0, 0}, 2, "ALL VM BACKUPED", lmtInformation, 0, true},
      {"all VMs of the host (none configured)", 0, {0, 0, 0}, 0, "ALL VM BACKUPED", lmtInformation, 0, true},
      {"run failure", 2, {}, 1, "NONE VM BACKUPED", lmtError, 2, false},
  };
  for (const TResultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVMBackupResultArray results;
    // The VMs differ only in their result code, since neither name nor size plays a part in the
    // cases here.
    for (std::int32_t r : c.VMResults) results.push_back(VM("vm", r));
    const TRunResult result = BackupRunResult(c.MainCode, results, c.Configured);
    EXPECT_EQ(result.Text.Orig, c.Text);
    EXPECT_EQ(result.Text.Loc, c.Text);
    EXPECT_EQ(result.Kind, c.Kind);
    EXPECT_EQ(result.Bits, c.Bits);
    EXPECT_EQ(result.Succeeded, c.Succeeded);
  }
}

// Checks the line of a single VM. The names and error texts with percent signs must come out
// unchanged, which fails if either is ever used as a format string.
TEST(BackupRunResult, VMLines) {
  struct {
    TVMBackupResult R;
    const char* Text;
    TLogMessageType Kind;
  } cases[] = {
      {VM("web01", 0, 1536, bckkFull), "VM[3] : web01 : OK, Full, ", lmtInformation},
      {VM("web01", 0, 0, bckkDiff), "VM[3] : web01 : OK, Differential, ", lmtInformation},
      {VM("web01", 0, 0, bckkIncr, 8), "VM[3] : web01 : OK, Incremental, ", lmtWarning},
      {VM("web01", 0, 0, bckkUnknown), "VM[3] : web01 : OK, ", lmtInformation},
      {VM("web01", -1), "VM[3] : web01 : Not backuped", lmtError},
      {VM("web01", 1, 0, bckkUnknown, 0, "ignored"), "VM[3] : web01 : Aborted", lmtError},
      {VM("100% %s", 6, 0, bckkUnknown, 0, "Not enough free space %d"), "VM[3] : 100% %s : Not enough free space %d",
       lmtError},
  };
  for (const auto& c : cases) {
    // The index counts from 0 and the text from 1, so index 2 is printed as "VM[3]".
    const TVMResultLine line = VMResultLine(2, c.R);
    SCOPED_TRACE(c.Text);
    // Only the start is compared here, because a successful line goes on with a size whose
    // spelling belongs to FormatByteSize.
    EXPECT_TRUE(line.Text.Orig.starts_with(c.Text)) << line.Text.Orig;
    EXPECT_EQ(line.Text.Loc, line.Text.Orig);
    EXPECT_EQ(line.Kind, c.Kind);
    if (c.R.BackupResult == 0) {
      // The size closes the line, the warning follows it.
      const bool warned = c.R.BackupWarnings & 8;
      EXPECT_EQ(line.Text.Orig.ends_with(", Non-Quiesced snapshot"), warned) << line.Text.Orig;
      EXPECT_NE(line.Text.Orig.find(", " + FormatByteSize(c.R.BackupSize)), std::string::npos) << line.Text.Orig;
    } else {
      // A line for any other result ends with its reason: no kind, size or warning may follow, and
      // an abort drops the error text it was given.
      EXPECT_EQ(line.Text.Orig, c.Text);
    }
  }
}

// Only 0 and 1 have words of their own; the other codes tried, negative ones included, read as
// "FAILED".
TEST(RunResultTexts, RestoreAndConversion) {
  EXPECT_EQ(RestoreResultText(0).Orig, "RESTORED");
  EXPECT_EQ(RestoreResultText(1).Orig, "ABORTED");
  EXPECT_EQ(RestoreResultText(3).Orig, "FAILED");
  EXPECT_EQ(RestoreResultText(-1).Orig, "FAILED");
  EXPECT_EQ(ConversionResultText(0).Orig, "CONVERTED");
  EXPECT_EQ(ConversionResultText(1).Orig, "ABORTED");
  EXPECT_EQ(ConversionResultText(2).Loc, "FAILED");
}

TEST(RunResultTexts, TotalTime) {
  // The start lies late in the evening and half a second past the full second. The 26 hour case
  // thus crosses two midnights, and 999 ms ends at 22:00:01.499, which would show one second if
  // clock fields were subtracted instead of the whole difference.
  const TDateTime start = TDateTime::Encode(2024, 3, 5, 22, 0, 0, 500);
  // Hours run on past 24 without turning into days and are not padded, milliseconds are cut off
  // rather than rounded, and a negative span is shown as zero.
  struct {
    std::int64_t ElapsedMs;
    const char* Text;
  } cases[] = {
      {(26 * 3600 + 5 * 60 + 7) * 1000LL, "Total Time 26:05:07"},
      {0, "Total Time 0:00:00"},
      {999, "Total Time 0:00:00"},
      {59 * 60 * 1000LL + 59999, "Total Time 0:59:59"},
      {(100 * 24 * 3600LL) * 1000, "Total Time 2400:00:00"},
      {-5000, "Total Time 0:00:00"},  // the clock went back
  };
  for (const auto& c : cases) EXPECT_EQ(TotalTimeText(start, start.AddMs(c.ElapsedMs)).Orig, c.Text);
}

TEST(ProcessExitStatus, KeepsEightBitsAndReportsTheOffsiteBitAs64) {
  // A process status keeps only the low eight bits, so a bare 256 would read as success. It is
  // moved to 64 instead: 260 becomes 4 + 64 = 68, and the last case is 175 from the low bits plus
  // 64, which is 239.
  struct {
    std::uint32_t Code;
    int Status;
  } cases[] = {
      {0, 0},     {2, 2},     {5, 5},     {10, 10},    {132, 132}, {130, 130},
      {256, 64},  {260, 68},  {258, 66},  {384, 192},  {1 | 2 | 4 | 8 | 32 | 128 | 256, 239},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessExitStatus(c.Code), c.Status) << c.Code;
  // Every code the run can write exits non-zero unless it is 0.
  for (std::uint32_t code = 1; code < 512; ++code) EXPECT_NE(ProcessExitStatus(code), 0) << code;
}

}  // namespace
