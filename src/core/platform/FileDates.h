#pragma once
// Setting and copying a file's dates. Linux cannot set a birth time, so the modification time
// carries the date (a file's creation date is the earlier of birth and modification time).

#include "core/base/Date.h"

#include <filesystem>

namespace vesk::FileDates {

// Sets the modification time of the item at path to date. Failures are ignored.
void apply(Date date, const std::filesystem::path& path);

// Gives the item at to the modification time of the item at from. Nothing happens when from
// cannot be read; failures are ignored.
void copy(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vesk::FileDates
