#pragma once
// The description of the running system that usage events and the diagnostics report carry:
// application version, operating system and processor family. An interface, so tests can fix it.

#include "core/insights/TelemetryRecords.h"

#include <string>
#include <string_view>

namespace vesk {

class DeviceEnvironment {
public:
    virtual ~DeviceEnvironment() = default;

    // The application's version, "dev" when the build names none.
    virtual std::string appVersion() const = 0;
    // The running system's short name as the diagnostics texts label it ("Linux", "macOS").
    virtual std::string osName() const = 0;
    // The system and its version, major and minor only ("Debian GNU/Linux 12", "Ubuntu 24.04").
    virtual std::string osVersion() const = 0;
    // The usage events' property that carries osVersion, named after osName in lower case
    // ("linux:Debian GNU/Linux 12", "macos:14.5"), so a log names the system it was recorded on.
    TelemetryProperty osProperty() const;
    // "apple_silicon" on 64-bit Arm processors, "intel" otherwise.
    virtual std::string chip() const = 0;
    // The processor architecture as uname names it ("x86_64", "aarch64").
    virtual std::string machine() const = 0;

    // The real system, read afresh on every call.
    static const DeviceEnvironment& system();

    // The version text from the contents of an os-release file (empty when there is none) and the
    // kernel release (uname), used when the file names no system.
    static std::string osVersionFrom(std::string_view osRelease, std::string_view kernelRelease);
    // The chip text from the machine name of uname ("aarch64", "arm64", "x86_64").
    static std::string chipFrom(std::string_view machine);
};

} // namespace vesk
