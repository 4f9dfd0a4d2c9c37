#pragma once
// Set-up the application benchmarks share: a fresh home of their own, so a run reads and writes
// nothing of the user's, and Qt offscreen outside the preview mode.

#include <cstdlib>
#include <filesystem>

namespace vesk {

enum class BenchAnimations { asConfigured, off };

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
    std::filesystem::remove_all(home);
    useBenchHome(home);
    if (animations == BenchAnimations::off) setenv("VESK_ANIMATIONS", "off", 1);
}

} // namespace vesk
