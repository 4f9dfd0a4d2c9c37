/*
 * Ejects a card volume 400 ms after the request, retries once a second after a first failure, and
 * passes only the second failure's reason to failed.
 */
#include "app/model/CardEject.h"

#include "app/services/Ejector.h"
#include "app/services/Services.h"
#include "app/services/Timers.h"

#include <chrono>

namespace vesk {

void CardEject::start(const std::filesystem::path& volume, Failed failed)
{
    services_.timers->singleShot(std::chrono::milliseconds(400), receiver_,
                                 [this, volume, failed] { attempt(volume, 1, failed); });
}

void CardEject::attempt(const std::filesystem::path& volume, int attempt, Failed failed)
{
    // Without an ejector nothing is tried and failed never runs.
    if (!services_.ejector) return;
    services_.ejector->eject(QString::fromStdString(volume.string()), receiver_,
                             [this, volume, attempt, failed](std::optional<QString> failure) {
        // A success ends both attempts silently.
        if (!failure) return;
        if (attempt == 1) {
            services_.timers->singleShot(std::chrono::milliseconds(1000), receiver_,
                                         [this, volume, failed] { this->attempt(volume, 2, failed); });
            return;
        }
        failed(*failure);
    });
}

} // namespace vesk
