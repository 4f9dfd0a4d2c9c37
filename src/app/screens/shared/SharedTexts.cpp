#include "app/screens/shared/SharedTexts.h"

namespace vesk::SharedTexts {

CopyMode copyMode(bool fast)
{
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
    return QStringLiteral("photo");
}

QString patternTitle(const QString& prefix)
{
    return QStringLiteral("Files starting “") + prefix + QStringLiteral("”");
}

std::optional<QString> speedAndTimeLeft(const std::string& speed, const std::string& timeLeft)
{
    if (speed.empty() && timeLeft.empty()) return std::nullopt;
    if (speed.empty()) return QString::fromStdString(timeLeft);
    if (timeLeft.empty()) return QString::fromStdString(speed);
    return QString::fromStdString(speed) + QStringLiteral(" \u00B7 ") + QString::fromStdString(timeLeft);
}

QString saveError(const ConfigSaveError& error)
{
    return QStringLiteral("Could not save config: ") + QString::fromStdString(error.detail);
}

std::optional<QString> withSaveError(const std::optional<QString>& own, const std::optional<ConfigSaveError>& save)
{
    if (!save) return own;
    if (!own) return saveError(*save);
    return *own + QStringLiteral("\n") + saveError(*save);
}

} // namespace vesk::SharedTexts
