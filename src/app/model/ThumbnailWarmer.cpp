/*
 * Supplies the process-wide warmer, whose warm() asks the shared thumbnail loader for a file's
 * thumbnail and drops the result.
 */
#include "app/model/ThumbnailWarmer.h"

#include "app/media/ThumbnailLoader.h"

namespace vesk {

namespace {

class LoaderWarmer final : public ThumbnailWarmer {
public:
    void warm(const ScannedFile& file) override { (void)ThumbnailLoader::shared().thumbnail(file); }
};

} // namespace

std::shared_ptr<ThumbnailWarmer> ThumbnailWarmer::sharedLoader()
{
    // Built on the first call; every caller gets the same instance.
    static const std::shared_ptr<ThumbnailWarmer> warmer = std::make_shared<LoaderWarmer>();
    return warmer;
}

} // namespace vesk
