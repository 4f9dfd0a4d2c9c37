#pragma once
// Set-up the application benchmarks share: a fresh home of their own, so a run reads and writes
// nothing of the user's, and Qt offscreen outside the preview mode.

#include "core/insights/DiagnosticsLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vesk {

enum class BenchAnimations { asConfigured, off };

// Removes folder and what it holds. A removal that meets trouble only says so: a cleanup never
// aborts a run.
inline void removeBenchFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) std::fprintf(stderr, "could not remove %s: %s\n", folder.c_str(), ec.message().c_str());
}

// Removes a bench's home at its end, once its models and their threads have ended: the
// process-wide diagnostics log, which outlives them, has written what it holds first, so its
// writer is not left writing into a folder that is being removed.
inline void removeBenchHome(const std::filesystem::path& home)
{
    DiagnosticsLog::shared().flush();
    removeBenchFolder(home);
}

// Points HOME and the XDG config, data and cache folders into home (kept as it is, so a later
// phase of one run finds what an earlier one wrote); runs Qt offscreen with no preview screen.
inline void useBenchHome(const std::filesystem::path& home)
{
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("VESK_PREVIEW");
}

// The same over an emptied home, with the interface animations off unless told not to.
inline void useFreshBenchHome(const std::filesystem::path& home, BenchAnimations animations = BenchAnimations::off)
{
    removeBenchFolder(home);
    useBenchHome(home);
    if (animations == BenchAnimations::off) setenv("VESK_ANIMATIONS", "off", 1);
}

} // namespace vesk
