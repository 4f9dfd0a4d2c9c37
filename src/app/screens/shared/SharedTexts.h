#pragma once
// The texts of the parts several screen areas share (copy-mode switch, file tiles, camera naming rows, a long
// job's speed line), as pure functions of what they show.
#include "core/records/Destination.h"
#include "core/records/MediaType.h"
#include "core/store/AppConfig.h"

#include <QString>

#include <optional>
#include <string>

namespace vesk::SharedTexts {

// The copy-mode switch: symbol, word and hover help of the mode the next copy uses.
struct CopyMode {
    QString symbol;
    QString text;
    QString help;
};
CopyMode copyMode(bool fast);

// The symbol a file's tile shows while it has no thumbnail.
QString placeholderSymbol(MediaType type);

// A camera-naming row's title for the files whose names start with prefix.
QString patternTitle(const QString& prefix);

// A long job's "speed · time left" line, either part alone, or none when both are empty.
std::optional<QString> speedAndTimeLeft(const std::string& speed, const std::string& timeLeft);

// "Could not save config: <the system's text>"
QString saveError(const ConfigSaveError& error);
// Why a chosen folder was not added as a library, naming the library it overlaps.
QString addRefusal(const LibraryOverlap& overlap);
// The library registry's error line: a folder refused as a library, then a failed save on a line
// of its own; none when neither is set.
std::optional<QString> registryError(const std::optional<LibraryOverlap>& refusal,
                                     const std::optional<ConfigSaveError>& save);
// The error line of a screen whose actions add libraries or save the configuration: its own
// workflow's error, then the registry's (registryError) on a line of its own; none when neither.
std::optional<QString> withSaveError(const std::optional<QString>& own, const std::optional<LibraryOverlap>& refusal,
                                     const std::optional<ConfigSaveError>& save);

} // namespace vesk::SharedTexts
