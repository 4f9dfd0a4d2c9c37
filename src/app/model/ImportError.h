#pragma once
// Why the card import refused or failed an operation: what happened, and the system's own text
// about it where there is one (empty when the system gave none). The import screens word it
// (ImportTexts::errorText).
#include <string>

namespace vesk {

struct ImportError {
    enum class Kind {
        ejectRefused,       // the card is the one a running import reads
        ejectFailed,        // detail: the system's reason
        historyUnavailable, // the import database could not be opened; detail: why
        noDestination,      // no ticked library is mounted
        sourceChanged,      // another volume is at the scanned card's path; detail: the card's name
        librariesBlocked,   // detail: the refusal of the job that holds a library
        scanFailed,         // detail: the scanner's error
        runFailed,          // detail: the run's error
    };
    Kind kind = Kind::runFailed;
    std::string detail;
    friend bool operator==(const ImportError&, const ImportError&) = default;
};

} // namespace vesk
