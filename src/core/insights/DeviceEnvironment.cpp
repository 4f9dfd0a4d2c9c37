/*
 * Reads the running system's description from uname and an os-release file, and turns those raw
 * texts into the short labels that DeviceEnvironment reports. system() hands out one
 * SystemEnvironment whose methods call uname afresh on each call. osVersionFrom and chipFrom
 * depend only on their arguments, so tests can pass them text directly. osVersion prefers the
 * file's NAME and VERSION_ID and falls back to the kernel release.
 */
#include "core/insights/DeviceEnvironment.h"

#include "core/base/AtomicFile.h"

#include <sys/utsname.h>

#include <utility>

namespace vesk {
namespace {

// "14.5.1" -> "14.5", "12" -> "12".
std::string majorMinor(std::string_view version) {
    // Trace for "14.5.1": the first dot is at 2, and the first non-digit after it is the dot at 4,
    // which gives "14.5". With nothing after the minor digits, npos keeps the whole text.
    const auto first = version.find('.');
    if (first == std::string_view::npos) return std::string(version);
    const auto second = version.find_first_not_of("0123456789", first + 1);
    return std::string(version.substr(0, second));
}

// One value of an os-release file: KEY=value, KEY="value" or KEY='value'.
std::string osReleaseValue(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // The character right after the key must be '=', so "NAMEX=..." does not match NAME.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash keeps the next character literally, so \" becomes "; a backslash at the
            // very end is kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    return {};
}

std::string readOsRelease() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        try {
            // A failure reading one file moves on to the next; the result is empty when neither
            // yields text.
            if (auto text = files::readWhole(file, 64 * 1024)) return *text;
        } catch (...) {
        }
    }
    return {};
}

class SystemEnvironment final : public DeviceEnvironment {
public:
    std::string appVersion() const override {
#ifdef VESK_VERSION
        return VESK_VERSION;
#else
        return "dev";
#endif
    }
    std::string osName() const override {
        utsname u{};
        if (::uname(&u) == 0 && std::string_view(u.sysname) == "Darwin") return "macOS";
        return "Linux";
    }
    std::string osVersion() const override {
        utsname u{};
        const bool known = ::uname(&u) == 0;
        // When uname fails, an empty kernel release leaves plain "Linux" if the file names no
        // system.
        return osVersionFrom(readOsRelease(), known ? u.release : "");
    }
    std::string chip() const override {
        utsname u{};
        return chipFrom(::uname(&u) == 0 ? u.machine : "");
    }
    std::string machine() const override {
        utsname u{};
        return ::uname(&u) == 0 ? u.machine : "";
    }
};

} // namespace

const DeviceEnvironment& DeviceEnvironment::system() {
    static const SystemEnvironment environment;
    return environment;
}

std::string DeviceEnvironment::osVersionFrom(std::string_view osRelease, std::string_view kernelRelease) {
    const std::string name = osReleaseValue(osRelease, "NAME");
    const std::string version = majorMinor(osReleaseValue(osRelease, "VERSION_ID"));
    if (!name.empty()) return version.empty() ? name : name + " " + version;
    // Trace for "6.1.0-13-amd64": it is cut at '-' to "6.1.0", then majorMinor gives "Linux 6.1".
    const std::string kernel = majorMinor(kernelRelease.substr(0, kernelRelease.find_first_not_of("0123456789.")));
    return kernel.empty() ? "Linux" : "Linux " + kernel;
}

TelemetryProperty DeviceEnvironment::osProperty() const {
    std::string name = osName();
    // Only ASCII capitals are lowered, so "macOS" becomes "macos".
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return TelemetryProperty(std::move(name), osVersion());
}

std::string DeviceEnvironment::chipFrom(std::string_view machine) {
    // Any other machine name, the empty one included, gives "intel".
    return machine == "arm64" || machine == "aarch64" ? "apple_silicon" : "intel";
}

} // namespace vesk
