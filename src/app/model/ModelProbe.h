#pragma once
// The application model's test seam, reached only through AppState::probe(): spies on the store
// hooks and the root's index requests, counts volume-change passes, and holds named background
// jobs of the model before they run. The root reports to it; nothing in the application reads it.
#include "app/model/JobRunner.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class AppState;

class ModelProbe {
public:
    explicit ModelProbe(JobRunner& jobs) : jobs_(jobs) {}
    ModelProbe(const ModelProbe&) = delete;
    ModelProbe& operator=(const ModelProbe&) = delete;

    // Called with the hook's name ("appearance") each time a store hook runs.
    std::function<void(std::string_view)> hookSpy;
    // Sees every index request the root makes for libraries that came online (a volume change)
    // or whose files moved (a re-organise or re-layout).
    std::function<void(const std::vector<std::filesystem::path>&)> autoIndexSpy;
    // Store hooks run since the model was made (start-up runs none).
    int storeHookRuns() const { return storeHookRuns_; }
    // Passes of AppState::handleVolumeChange().
    int volumeChangePasses() const { return volumeChangePasses_; }

    // A job the model starts under `name` waits before it runs until released or cancelled.
    void hold(const std::string& name);
    void release(const std::string& name);
    // True once a held job of that name is waiting.
    bool isHeldWaiting(const std::string& name) const;
    // The model's jobs started and not yet finished.
    std::size_t activeJobs() const;
    // Waits until both of the model's pools are idle.
    void joinJobs();
    // Starts fn on the model's user pool, as one of its own jobs (for tests of what the model's
    // end stops).
    JobHandle startJob(std::string name, std::function<void(std::stop_token)> fn);

private:
    friend class AppState;
    void storeHookRan(std::string_view hook);
    void volumeChangePassed() { ++volumeChangePasses_; }
    void indexRequested(const std::vector<std::filesystem::path>& roots);

    JobRunner& jobs_;
    int storeHookRuns_ = 0;
    int volumeChangePasses_ = 0;
};

} // namespace vesk
