#pragma once
// The one writer of library sidecars. Requests are queued per library root and written in the
// background by a single job at a time, so the last request for a library always wins and two
// writes never race on one file.
#include "app/model/JobRunner.h"
#include "core/store/LibrarySidecar.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class SidecarWriter : public std::enable_shared_from_this<SidecarWriter> {
public:
    struct Request {
        std::filesystem::path root;
        LibrarySidecar content;
        // The events are not known (no database, or reading them failed): keep the events the
        // sidecar on the drive already holds.
        bool keepExistingEvents = false;
        // The library's files may still lie in an earlier layout (it was unplugged when the layout
        // changed): keep the layout its sidecar on the drive records, so it can be re-laid out
        // later. A drive without a readable sidecar takes the content's layout.
        bool keepRecordedLayout = false;
    };

    // Called on the writer's thread after each attempt: the root, the layout the file records
    // (when written), and the failure's description (none when the file was written).
    using Report = std::function<void(const std::filesystem::path& root, const PathTemplate& layout,
                                      const std::optional<std::string>& error)>;

    explicit SidecarWriter(JobRunner& jobs, Report report = {});

    // Replaces what is waiting for each root and makes sure the writer job runs.
    void request(std::vector<Request> requests);
    // Blocks until nothing waits and no write runs.
    void waitIdle();
    // Files written so far (successful writes that changed a file).
    std::int64_t writesDone() const;

private:
    void drain(const std::stop_token& token);

    JobRunner& jobs_;
    Report report_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::filesystem::path, Request> pending_;
    bool running_ = false;
    std::int64_t writes_ = 0;
};

} // namespace vesk
