/*
 * Passes the probe's job controls straight to the model's JobRunner, and records store hook runs
 * and index requests for the spies a test sets.
 */
#include "app/model/ModelProbe.h"

#include <utility>

namespace vesk {

void ModelProbe::hold(const std::string& name) { jobs_.hold(name); }

void ModelProbe::release(const std::string& name) { jobs_.release(name); }

bool ModelProbe::isHeldWaiting(const std::string& name) const { return jobs_.isHeldWaiting(name); }

std::size_t ModelProbe::activeJobs() const { return jobs_.activeCount(); }

void ModelProbe::joinJobs() { jobs_.join(); }

JobHandle ModelProbe::startJob(std::string name, std::function<void(std::stop_token)> fn)
{
    // Started on the user pool, so it counts among the model's own jobs.
    return jobs_.start(JobRunner::Pool::user, std::move(name), std::move(fn));
}

void ModelProbe::storeHookRan(std::string_view hook)
{
    // Counted even when no spy is set.
    ++storeHookRuns_;
    if (hookSpy) hookSpy(hook);
}

void ModelProbe::indexRequested(const std::vector<std::filesystem::path>& roots)
{
    // Nothing is kept: without a spy the request goes unseen.
    if (autoIndexSpy) autoIndexSpy(roots);
}

} // namespace vesk
