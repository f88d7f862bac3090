/*
 * Folder names are turned into backup records and back again, and records are compared to tell
 * whether they stand for the same backup or the same virtual machine. Parsing moves one position
 * through the name with small readers that share a limit, so the ending that marks a wrong folder
 * is kept out of the number fields. The two name builders work from the fields that parsing fills
 * and return an empty string when a needed part is unset. The comparisons go from numbers to VM
 * identity to disks and stop at the first difference.
 */
#include "engine/RotatedBackupInfo.h"

#include <cstdint>
#include <cstdio>

#include "engine/BackupDiskMatch.h"
#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "records/VMIdentity.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly ACount digits at APos (all before ALimit); APos moves past them.
bool ReadFixedDigits(const std::string& S, std::size_t ALimit, std::size_t& APos, int ACount, std::int32_t& AValue) {
  // The bounds test comes before any character is read. On failure neither APos nor AValue
  // changes.
  if (APos + ACount > ALimit) return false;
  std::int32_t v = 0;
  for (int i = 0; i < ACount; ++i) {
    if (!IsDigit(S[APos + i])) return false;
    v = v * 10 + (S[APos + i] - '0');
  }
  AValue = v;
  APos += ACount;
  return true;
}

// One to nine digits at APos; a tenth digit fails.
bool ReadNumber(const std::string& S, std::size_t ALimit, std::size_t& APos, std::int32_t& AValue) {
  std::size_t end = APos;
  while (end < ALimit && IsDigit(S[end])) ++end;
  const std::size_t count = end - APos;
  // Nine digits keep the value within 32 bits: 999999999 fits, while ten digits could overflow.
  if (count < 1 || count > 9) return false;
  return ReadFixedDigits(S, ALimit, APos, static_cast<int>(count), AValue);
}

bool ReadChar(const std::string& S, std::size_t ALimit, std::size_t& APos, char c) {
  if (APos >= ALimit || S[APos] != c) return false;
  ++APos;
  return true;
}

// These letters must stay in step with the switch in ParseBkpDirName, or written names could not
// be read back.
char KindLetter(TRotatedBackupKind AKind) {
  switch (AKind) {
    case rbkMonth: return 'M';
    case rbkDiff: return 'D';
    case rbkIncr: return 'I';
    case rbkFull: break;
  }
  return 'F';
}

bool HasParent(TRotatedBackupKind AKind) { return AKind == rbkDiff || AKind == rbkIncr; }

}  // namespace

std::string LastPathComponent(const std::string& APath) {
  // A path without a delimiter comes back whole; one that ends in a delimiter gives an empty
  // string.
  const std::size_t p = APath.find_last_of("\\/:");
  return p == std::string::npos ? APath : APath.substr(p + 1);
}

void TRotatedBackupInfo::Clear() { *this = TRotatedBackupInfo(); }

bool TRotatedBackupInfo::ParseBkpDirName(const std::string& S) {
  IsValid = true;
  InvalidReason.clear();
  std::size_t L = S.size();
  if (TextEndsWith(WrongFolderSuffix, S)) {
    IsValid = false;
    InvalidReason = "Marked as wrong";
    // Six is the length of "_WRONG". Parsing goes on with the shorter limit, so a marked folder
    // still yields its date, kind and number.
    L -= 6;
  }
  std::size_t p = std::string::npos;
  // Text before the date is skipped. This quick test samples a few positions; the readers below
  // check the rest, and if they fail no later position is tried.
  for (std::size_t i = 0; i + 10 <= L; ++i)
    if (S[i + 4] == '_' && S[i + 7] == '_' && IsDigit(S[i]) && IsDigit(S[i + 3]) && IsDigit(S[i + 5])) {
      p = i;
      break;
    }
  if (p == std::string::npos) return false;
  if (!ReadFixedDigits(S, L, p, 4, Y) || !ReadChar(S, L, p, '_') || !ReadFixedDigits(S, L, p, 2, M) ||
      !ReadChar(S, L, p, '_') || !ReadFixedDigits(S, L, p, 2, D))
    return false;
  H = 0;
  N = 0;
  // For "2021_03_08F%7" the character after the day is "F", so HasTime is false and hour and
  // minute stay 0.
  HasTime = p < L && S[p] == '_';
  if (HasTime && (!ReadChar(S, L, p, '_') || !ReadFixedDigits(S, L, p, 2, H) || !ReadChar(S, L, p, '_') ||
                  !ReadFixedDigits(S, L, p, 2, N)))
    return false;
  if (!TDateTime::TryEncode(Y, M, D, H, N, 0, 0, DTM)) return false;
  // The kind letter must lie before the limit; otherwise it would be taken from the suffix or from
  // past the end.
  if (p >= L) return false;
  switch (UpperAscii(S[p])) {
    case 'D': Kind = rbkDiff; break;
    case 'F': Kind = rbkFull; break;
    case 'I': Kind = rbkIncr; break;
    case 'M': Kind = rbkMonth; break;
    default: return false;
  }
  ++p;
  while (p < L && S[p] != '%') ++p;
  if (!ReadChar(S, L, p, '%') || !ReadNumber(S, L, p, BkpNum)) return false;
  // A reused record must not keep an old parent number. A dependent backup without "#" still
  // parses and keeps -1, but "#" without a number fails.
  ParentBkpNum = -1;
  if (HasParent(Kind)) {
    while (p < L && S[p] != '#') ++p;
    if (p < L && (!ReadChar(S, L, p, '#') || !ReadNumber(S, L, p, ParentBkpNum))) return false;
  }
  return true;
}

std::string TRotatedBackupInfo::MakeFolderName(const std::string& AFolderNamePrefix) const {
  // Hour and minute 0 are real times; only a name read without its time part is rebuilt so.
  if (BkpNum < 0 || Y <= 0 || M <= 0 || D <= 0 || (HasTime && (H < 0 || N < 0))) return {};
  if (HasParent(Kind) && ParentBkpNum < 0) return {};
  char date[64];
  if (HasTime)
    std::snprintf(date, sizeof date, "%.4d_%.2d_%.2d_%.2d_%.2d", Y, M, D, H, N);
  else
    std::snprintf(date, sizeof date, "%.4d_%.2d_%.2d", Y, M, D);
  std::string name = AFolderNamePrefix + date + KindLetter(Kind) + "%" + std::to_string(BkpNum);
  if (HasParent(Kind)) name += "#" + std::to_string(ParentBkpNum);
  // The ending follows IsValid, not Folder, so a record whose IsValid is still at its default gets
  // it too.
  if (!IsValid) name += WrongFolderSuffix;
  return name;
}

std::string TRotatedBackupInfo::MakeFileNameID(const std::string& AFolderNamePrefix) const {
  // HasTime plays no part here: a name read without time gives zeros, as in _VMW202103080000F%7.
  if (BkpNum < 0 || Y <= 0 || M <= 0 || D <= 0 || H < 0 || N < 0) return {};
  if (HasParent(Kind) && ParentBkpNum < 0) return {};
  char date[64];
  std::snprintf(date, sizeof date, "%.4d%.2d%.2d%.2d%.2d", Y, M, D, H, N);
  std::string id = "_" + AFolderNamePrefix + date + KindLetter(Kind) + "%" + std::to_string(BkpNum);
  if (HasParent(Kind)) id += "#" + std::to_string(ParentBkpNum);
  return id;
}

std::string TRotatedBackupInfo::FolderWithoutPath() const { return LastPathComponent(Folder); }

bool TRotatedBackupInfo::IsSameBackup(const TRotatedBackupInfo* APBackup, bool CheckBackupContent) const {
  if (!APBackup) return false;
  const TRotatedBackupInfo& b = *APBackup;
  if (Y != b.Y || M != b.M || D != b.D || H != b.H || N != b.N || BkpNum != b.BkpNum ||
      ParentBkpNum != b.ParentBkpNum)
    return false;
  // A full backup turned into a month backup is still the same backup.
  const auto fullOrMonth = [](TRotatedBackupKind k) { return k == rbkFull || k == rbkMonth; };
  if (Kind != b.Kind && !(fullOrMonth(Kind) && fullOrMonth(b.Kind))) return false;
  // Contents are compared when both records are valid, since an invalid one may have no details
  // loaded. Otherwise matching numbers are enough.
  if (!CheckBackupContent || !IsValid || !b.IsValid) return true;
  std::string reason;
  return IsSameVirtualMachine(b.Details.VMInfo, b.BackupFiles, reason);
}

bool TRotatedBackupInfo::IsSameVirtualMachine(const TVMInfo& AVMInfo, const TFilesForBackup& ABackupFiles,
                                              std::string& ErrorDesc) const {
  ErrorDesc.clear();
  const TVMInfo& stored = Details.VMInfo;
  if (!SameTextAscii(AVMInfo.VMName, stored.VMName)) {
    ErrorDesc = "Not same virtual machine due different VM name (\"" + AVMInfo.VMName + "\" <> \"" +
                stored.VMName + "\")";
    return false;
  }
  if (!SameVMPath(AVMInfo.VMPath, stored.VMPath)) {
    ErrorDesc = "Not same virtual machine due different VM path (\"" + AVMInfo.VMPath + "\" <> \"" +
                stored.VMPath + "\")";
    return false;
  }
  std::string reason;
  if (!CheckSameVM(AVMInfo.VMSMBIOSID, stored.VMSMBIOSID, AVMInfo.VMInstanceID, stored.VMInstanceID, reason)) {
    ErrorDesc = "Not same virtual machine due different " + (reason.empty() ? "VM Instance ID / SMBIOS ID" : reason);
    return false;
  }
  std::uint64_t steps = 0;
  // The test runs one way: a disk added to the VM since this backup is a difference, while a
  // stored disk the VM no longer has is not.
  if (const TFileForBackup* missing = FirstDiskNotAmong(BackupFiles, ABackupFiles, steps)) {
    ErrorDesc = "Not same virtual machine - missing disk \"" + missing->RootDiskFileName + "\"";
    return false;
  }
  return true;
}
