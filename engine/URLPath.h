#pragma once
// Percent-encodings of the texts this system puts into URLs and OVF file references. Both work
// on the bytes of UTF-8 text, so a name outside ASCII keeps its UTF-8 bytes in either form and
// decodes back byte for byte.
#include <string>
#include <string_view>

// A part of a datastore download URL (folder, file name, datacenter path, datastore name):
// # $ % & * + , / : ; < = > ? @ [ ] ^ ` { | } ~ " and \ become "%" + two upper-case hex digits,
// every byte of 32 or below becomes "%20", everything else (bytes above 127 too) stays. A "/"
// is encoded as well: the whole folder path is one part.
std::string EncodeURLPath(std::string_view S);

// A backup file name as the "ovf:href" of an OVF file: only + - . 0-9 A-Z _ a-z stay, every
// other byte becomes "%" + two upper-case hex digits.
std::string EncodeOVFHref(std::string_view S);
