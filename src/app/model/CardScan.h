#pragma once
// The card import's scan of one card volume as a job on the user pool: the files found so far
// (at most ten reports a second), then the scanned files with the folders it could not read and
// the other files on the card that it passed by (FileScanner), or
// its stop or failure, each handed over on the GUI thread. The newest scan wins: an earlier one
// still running is stopped and nothing more of it is handed over.
#include "app/model/JobRunner.h"
#include "core/records/CameraProfile.h"
#include "core/records/ScannedFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QObject;

namespace vesk {

class CardScan {
public:
    struct Handlers {
        std::function<void(int found)> progress;
        std::function<void(std::vector<ScannedFile> files, std::vector<std::filesystem::path> unreadable,
                           std::vector<std::filesystem::path> passedBy)>
            finished;
        std::function<void()> cancelled;
        std::function<void(std::string error)> failed;
    };

    // The handlers run on receiver's thread while receiver lives; the scan must not outlive receiver.
    CardScan(JobRunner& jobs, QObject* receiver) : jobs_(jobs), receiver_(receiver) {}

    void start(std::filesystem::path volume, std::vector<CameraProfile> profiles, Handlers handlers);
    // Stops the running scan; its cancelled handler runs once it has stopped.
    void cancel();
    // Stops the running scan and hands nothing more of it over.
    void drop();

    // Which scan is the newest: every start and every drop gives a new number.
    std::uint64_t number() const { return generation_.current(); }
    const JobHandle& task() const { return task_; }

private:
    JobRunner& jobs_;
    QObject* receiver_;
    JobHandle task_;
    Generation generation_;
};

} // namespace vesk
