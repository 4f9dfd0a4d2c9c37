#pragma once
// The card import's needed-file check as a job: works out on the user pool which scanned files the
// ticked libraries lack (NeededFiles) and hands the answer back on the GUI thread. The newest
// request wins: an older check is stopped and its answer dropped.
#include "app/model/JobRunner.h"
#include "core/records/CameraProfile.h"
#include "core/records/PathTemplate.h"
#include "core/records/ScannedFile.h"
#include "core/records/UnprovenCardFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QObject;

namespace vesk {

class ImportDatabase;

class NeededCheck {
public:
    using Answer = std::function<void(std::set<std::string> needed)>;

    // answer runs on receiver's thread while receiver lives; the check must not outlive receiver.
    NeededCheck(JobRunner& jobs, QObject* receiver) : jobs_(jobs), receiver_(receiver) {}

    // Starts a check of files against roots, stopping the one before.
    // With the index (which must outlive the check), a library copy whose digest it dropped is
    // no copy until a job reads it; with the card too, nor is one of a card file a run left unproven.
    void start(std::shared_ptr<const std::vector<ScannedFile>> files, std::optional<CameraProfile> camera,
               std::vector<std::filesystem::path> roots, PathTemplate pathTemplate, Answer answer,
               ImportDatabase* index = nullptr, std::optional<UnprovenCardFile::Card> card = {});
    // Drops the running check's answer and stops it (an answer known at once replaces it).
    void stop();
    // Counts a request, also one that needs no job.
    void count() { ++requests_; }

    // The newest check's job (null before the first); requests counted so far.
    const JobHandle& task() const { return task_; }
    int requests() const { return requests_; }

private:
    JobRunner& jobs_;
    QObject* receiver_;
    JobHandle task_;
    Generation generation_;
    int requests_ = 0;
};

} // namespace vesk
