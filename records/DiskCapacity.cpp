/*
 * Formats the refusal text; the capacity itself is not tested here.
 */
#include "records/DiskCapacity.h"

std::string InvalidDiskCapacityText(const std::string& ADiskName, std::int64_t AKiB) {
  return "Invalid capacity " + std::to_string(AKiB) + " kB of disk \"" + ADiskName + "\"";
}
