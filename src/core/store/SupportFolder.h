#pragma once
// Where the application keeps its files: $XDG_DATA_HOME/Vesk (default ~/.local/share/Vesk)
// and the cache folder $XDG_CACHE_HOME/Vesk (default ~/.cache/Vesk).

#include <filesystem>

namespace vesk::support {

// The parent that holds the support folder (the stand-in for "Application Support").
std::filesystem::path applicationSupportRoot();
// <root>/Vesk; not created.
std::filesystem::path folder();
// Creates the folder (mode 0700) when it is missing; returns it. Throws std::system_error.
std::filesystem::path ensureFolder(const std::filesystem::path& folder);
std::filesystem::path cachesRoot();

} // namespace vesk::support
