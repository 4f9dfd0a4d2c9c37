#pragma once
// The one-time move of the support folder from its former name to the current one. Runs once at
// start-up, before any store reads or writes the support folder (a store that ran first would
// create the current folder and the move would never happen).

#include <filesystem>

namespace vesk::SupportFolderMigration {

inline constexpr const char* currentName = "Vesk";
inline constexpr const char* legacyName = "Pelorin";

// Renames parent/"Pelorin" to parent/"Vesk" when the former exists and nothing at all exists at
// the latter. Never merges, never fails: a failed rename leaves both paths as they were.
void run(const std::filesystem::path& parent);

} // namespace vesk::SupportFolderMigration
