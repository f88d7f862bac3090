/*
 * Keeps the texts in an array indexed by the enum value, so an entry inserted into only one of the
 * two shifts the texts after it.
 */
#include "foundation/RunLogStrings.h"

#include <array>

namespace {

// Order follows TRunLogString.
const std::array<std::string, 17> Texts = {
    "Unknown",
    "Information",
    "Error",
    "Warning",
    "Yes",
    "No",
    "DateTime:",
    "Product Version:",
    "ExeFile Version:",
    "User Name:",
    "Computer Name:",
    "Access Credentials:",
    "Network Paths:",
    "QLantern Task:",
    "Description:",
    "<not mapped>",
    "<unknown user>",
};

}  // namespace

// An Id beyond the table raises std::out_of_range.
const std::string& RunLogResStr(TRunLogString Id) { return Texts.at(static_cast<std::size_t>(Id)); }
