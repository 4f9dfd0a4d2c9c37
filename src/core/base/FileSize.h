#pragma once
// Byte counts as people read them: decimal units (1 KB = 1000 bytes), "Zero KB", "1 byte",
// "N bytes", whole kilobytes, megabytes with one decimal, gigabytes and above with two, trailing
// zeros trimmed ("2.5 GB", "3 MB"). A value that rounds up to 1000 of a unit is shown in the next
// one ("1 MB", never "1000 KB").
//
// The decimal separator is the given ICU locale's ("de_DE" gives "2,5 GB"); an empty locale id
// means ICU's default locale, which follows the process's LANG/LC_* settings. Unit names are not
// translated.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

std::string formatFileSize(std::int64_t bytes, std::string_view icuLocale = {});
// A count with the ICU locale's grouping separator between each three digits ("11,183"; "11.183"
// for de_DE), as the screens' own counts read.
std::string formatCount(std::int64_t count, std::string_view icuLocale = {});

} // namespace vesk
