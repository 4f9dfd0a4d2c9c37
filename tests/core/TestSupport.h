#pragma once
// Small helpers shared by the core tests: temporary folders, file writing, time zones.

#include "core/platform/VolumeIdentity.h"
#include "support/FuseDrive.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
class ImportDatabase;
}

namespace vesk::test {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    // In memory (/dev/shm) where the machine has it: for tests that write and fsync megabytes,
    // which a busy disk would make slow.
    struct InMemory {};
    explicit TempDir(InMemory);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets TZ for the scope (each test runs in its own process under CTest).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();

private:
    std::optional<std::string> previous_;
};

void writeFile(const std::filesystem::path& file, const std::string& bytes); // creates folders
std::string readFile(const std::filesystem::path& file);
// size bytes of noise, the same for the same seed (fast also in unoptimised builds).
std::string randomBytes(std::size_t size, unsigned seed = 1);
// Sorted names of the entries directly in folder, hidden ones included.
std::vector<std::string> listNames(const std::filesystem::path& folder);
// Every regular file below root as a sorted list of relative paths.
std::vector<std::string> listFilesRecursive(const std::filesystem::path& root);
// Every entry below root whose name starts with "." (temporary copies are hidden).
std::vector<std::string> hiddenEntriesBelow(const std::filesystem::path& root);
// Whether the entry is a reservation's marker as a run writes it, intact: its name has the
// marker's form and its record (empty, or naming the reserved name first) leads to that name.
bool isIntactReservationMarker(const std::filesystem::path& entry);

// Runs body in a forked child inside a private mount namespace (tests run as root, so read-only
// or tiny tmpfs mounts are how a folder is made unwritable). Returns the child's exit code, or -1
// when the child could not be started or died. Mounts made by body vanish with the child.
int runInPrivateMountNamespace(const std::function<int()>& body);
// Mounts a fresh tmpfs at folder (which must exist), read-only or with tmpfs options like "size=64k".
bool mountTmpfs(const std::filesystem::path& folder, bool readOnly, const std::string& options = "");

// What a publish killed right after reserving its final name leaves on a drive with neither
// RENAME_NOREPLACE nor hard links: an empty file under file's name and the reservation's hidden
// marker beside it. Made through the I/O seam, so on any drive.
void leaveCrashedReservation(const std::filesystem::path& file);

// Holds every read of a copy's temporary file at the I/O seam (its read-backs) until release() or
// 30 s, so that a test can act while a copy's whole read-back is still to come. Arms io::Faults
// (reads are counted) and resets it when it goes.
class HeldReadBacks {
public:
    HeldReadBacks();
    ~HeldReadBacks();
    HeldReadBacks(const HeldReadBacks&) = delete;
    HeldReadBacks& operator=(const HeldReadBacks&) = delete;
    void release();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Indexes the library at root into db as the application's index runs do: the walk under the
// default layout from what db stored before, then its write. False when the walk was incomplete.
// Without drive facts they are read from the mount table.
bool indexLibrary(ImportDatabase& db, const std::filesystem::path& root,
                  const std::optional<DriveFacts>& drive = std::nullopt);

// The exit code by which a child tells that it could not mount what it needed.
constexpr int kMountUnavailable = 77;

} // namespace vesk::test
