#pragma once
// The per-user folder that only its owner can enter, for files that must stay private (reports
// being inspected, the running copy's socket).

#include <filesystem>
#include <optional>

namespace vesk {

// $XDG_RUNTIME_DIR/Vesk, else the cache folder's "Vesk"; created 0700 when missing, and taken only
// when it is a folder (not a link) owned by this user with no access for others. None when
// neither can be had.
std::optional<std::filesystem::path> privateFolder();

} // namespace vesk
