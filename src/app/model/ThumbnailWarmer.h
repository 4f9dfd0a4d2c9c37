#pragma once
// Starts thumbnail loads ahead of need, so items paged into the viewer show at once. The result
// is dropped: the loader keeps it in its caches.
#include "core/records/ScannedFile.h"

#include <memory>

namespace vesk {

class ThumbnailWarmer {
public:
    virtual ~ThumbnailWarmer() = default;
    virtual void warm(const ScannedFile& file) = 0;

    // Warms through the process's shared thumbnail loader.
    static std::shared_ptr<ThumbnailWarmer> sharedLoader();
};

} // namespace vesk
