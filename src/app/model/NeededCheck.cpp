#include "app/model/NeededCheck.h"

#include "core/engine/NeededFiles.h"

namespace vesk {

void NeededCheck::start(std::shared_ptr<const std::vector<ScannedFile>> files, std::optional<CameraProfile> camera,
                        std::vector<std::filesystem::path> roots, PathTemplate pathTemplate, Answer answer,
                        ImportDatabase* index, std::optional<UnprovenCardFile::Card> card)
{
    const std::uint64_t generation = generation_.next();
    jobs_.restart(task_, JobRunner::Pool::user, "neededCheck",
                  [this, receiver = receiver_, generation, index, files = std::move(files), camera = std::move(camera), roots = std::move(roots),
                   pathTemplate = std::move(pathTemplate), answer = std::move(answer), card = std::move(card)](std::stop_token stop) {
        std::set<std::string> needed = NeededFiles::check(*files, camera, roots, pathTemplate, index, card);
        if (stop.stop_requested()) return;
        // The receiver owns this check, so it lives while the answer can run. An answer for an older selection, library set or file list is dropped.
        postTo(receiver, [this, generation, answer, needed = std::move(needed)]() mutable {
            if (generation_.isCurrent(generation)) answer(std::move(needed));
        });
    });
}

void NeededCheck::stop()
{
    generation_.next();
    if (task_) task_->cancel();
}

} // namespace vesk
