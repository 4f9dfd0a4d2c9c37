/*
 * Builds the user-facing strings for screen parts that several areas share: copy-mode captions,
 * tile placeholder symbols, naming-row titles, a long job's speed line and error lines. The error
 * helpers nest. saveError and addRefusal each format one cause, registryError joins them, and
 * withSaveError puts a screen's own error above that. Missing parts are dropped instead of leaving
 * empty lines, so callers get nullopt only when there is nothing at all to show.
 */
#include "app/screens/shared/SharedTexts.h"

#include "app/design/Format.h"

namespace vesk::SharedTexts {

CopyMode copyMode(bool fast)
{
    // Each mode has its own symbol, word and hover help. Only the verified mode's help tells the
    // user that a click switches mode.
    if (fast)
        return {QStringLiteral("hare.fill"), QStringLiteral("Fast copy"),
                QStringLiteral("Fast copy: skips the read-back hash check. Faster, but copies aren't re-verified.")};
    return {QStringLiteral("checkmark.shield.fill"), QStringLiteral("Verified"),
            QStringLiteral("Verified copy: every file is re-read and hash-checked after writing. Click for fast copy.")};
}

QString placeholderSymbol(MediaType type)
{
    switch (type) {
    case MediaType::photo: return QStringLiteral("photo");
    case MediaType::rawPhoto: return QStringLiteral("camera.aperture");
    case MediaType::video: return QStringLiteral("video");
    case MediaType::sidecar: return QStringLiteral("doc");
    }
    // Reached only for a value outside the four listed types; it falls back to the photo symbol.
    return QStringLiteral("photo");
}

QString patternTitle(const QString& prefix)
{
    return QStringLiteral("Files starting “") + prefix + QStringLiteral("”");
}

std::optional<QString> speedAndTimeLeft(const std::string& speed, const std::string& timeLeft)
{
    // Either part alone is returned unchanged. With both set, as in "12 MB/s" and "3 min", the
    // result is "12 MB/s · 3 min", joined by a middle dot with a space on each side.
    if (speed.empty() && timeLeft.empty()) return std::nullopt;
    if (speed.empty()) return QString::fromStdString(timeLeft);
    if (timeLeft.empty()) return QString::fromStdString(speed);
    return QString::fromStdString(speed) + QStringLiteral(" \u00B7 ") + QString::fromStdString(timeLeft);
}

QString saveError(const ConfigSaveError& error)
{
    return QStringLiteral("Could not save config: ") + QString::fromStdString(error.detail);
}

QString addRefusal(const LibraryOverlap& overlap)
{
    // The single library name goes through the shared quoting helper as a one-element list, so
    // every refusal text quotes it the same way.
    const QString name = format::quotedNames({overlap.library});
    switch (overlap.kind) {
    case LibraryOverlap::Kind::same: return QStringLiteral("This folder is already the library %1 — it is not added again").arg(name);
    case LibraryOverlap::Kind::inside: return QStringLiteral("This folder lies inside the library %1 — it is not added").arg(name);
    case LibraryOverlap::Kind::holds: return QStringLiteral("This folder holds the library %1 — it is not added").arg(name);
    case LibraryOverlap::Kind::onCard:
        return QStringLiteral("This folder lies on the camera card %1 — a card is what you import from, not a library; it is not added")
            .arg(name);
    }
    return {};
}

std::optional<QString> registryError(const std::optional<LibraryOverlap>& refusal, const std::optional<ConfigSaveError>& save)
{
    // The refusal comes first and the save failure second; either one alone is a single line with
    // no trailing newline.
    if (!refusal) return save ? std::optional(saveError(*save)) : std::nullopt;
    if (!save) return addRefusal(*refusal);
    return addRefusal(*refusal) + QStringLiteral("\n") + saveError(*save);
}

std::optional<QString> withSaveError(const std::optional<QString>& own, const std::optional<LibraryOverlap>& refusal,
                                     const std::optional<ConfigSaveError>& save)
{
    const auto registry = registryError(refusal, save);
    if (!registry) return own;
    if (!own) return registry;
    // The screen's own error stays on top. Because the registry part can already hold two lines,
    // the joined text can have up to three.
    return *own + QStringLiteral("\n") + *registry;
}

} // namespace vesk::SharedTexts
