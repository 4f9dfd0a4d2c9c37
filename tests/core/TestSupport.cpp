/*
 * Provides shared helpers for the core tests: temporary folders deleted when their owner goes out
 * of scope, a scoped TZ setting, file writing, reading and listing, repeatable pseudo-random
 * bytes, child processes with a private mount namespace, and I/O seam setups.
 * leaveCrashedReservation and HeldReadBacks both finish with io::Faults::reset(), which clears any
 * other seam setting a test had armed. HeldReadBacks shares its State through a shared_ptr with
 * the read callback it installs, so that State lives as long as the callback does.
 */
#include "TestSupport.h"

#include "core/engine/LibraryIndexer.h"
#include "core/engine/VerifiedCopy.h"
#include "core/platform/FileSystem.h"
#include "core/store/ImportDatabase.h"
#include "core/platform/IoFaults.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sched.h>
#include <iterator>
#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

namespace {

// mkdtemp replaces the trailing XXXXXX inside the buffer itself, so the returned pattern is the
// name of the folder it created; a failure throws.
std::filesystem::path makeTempDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "vesk-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

} // namespace

TempDir::TempDir() : path_(makeTempDir(std::filesystem::temp_directory_path())) {}

TempDir::TempDir(InMemory) {
    std::error_code ec;
    // The error_code form turns a missing /dev/shm into false rather than an exception; without
    // write access the system temporary folder is used.
    const bool shm = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
    path_ = makeTempDir(shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path());
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; any removal failure is ignored.
    std::filesystem::remove_all(path_, ec);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    // previous_ stays empty when TZ was unset, so the destructor can unset TZ again instead of
    // setting it to an empty value; tzset makes the change visible to the time functions.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (previous_) ::setenv("TZ", previous_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // A bare file name has no parent path, so no folder is created for it.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream state is checked after writing, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string randomBytes(std::size_t size, unsigned seed) {
    // splitmix64
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    // The buffer is filled 8 bytes per step, and the last step copies only what remains; for size
    // 13, i=0 copies 8 bytes and i=8 copies 5. Seed 0 still starts from state 1.
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(s.data() + i, &z, std::min<std::size_t>(8, size - i));
    }
    return s;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> listNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // The iteration order is unspecified, hence the sort; a missing folder throws.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> hiddenEntriesBelow(const std::filesystem::path& root) {
    std::vector<std::string> found;
    // The results are full paths in iteration order, unsorted; hidden folders are also entered.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename().native().starts_with(".")) found.push_back(e.path().string());
    return found;
}

bool isIntactReservationMarker(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    if (!fs::isReservationMarkerName(name) || !std::filesystem::is_regular_file(entry)) return false;
    const std::string record = readFile(entry);
    // An empty record is intact. Otherwise the first line (the whole text when there is no
    // newline) must map back to this entry's name; for a marker of "G.JPG" the record "G.JPG\n"
    // passes.
    return record.empty() || fs::reservationMarkerName(record.substr(0, record.find('\n'))) == name;
}

std::vector<std::string> listFilesRecursive(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

int runInPrivateMountNamespace(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // 99 means unshare or the private remount failed, and 98 means body threw.
        int code = 99;
        // Making / recursively private keeps the child's mounts from propagating to the parent's
        // namespace.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            try {
                code = body();
            } catch (...) {
                code = 98;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    // A child killed by a signal, or a failed waitpid, gives -1; only the low 8 bits of body's
    // return value survive.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool mountTmpfs(const std::filesystem::path& folder, bool readOnly, const std::string& options) {
    return ::mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

void leaveCrashedReservation(const std::filesystem::path& file) {
    // A local exception type means the catch below stops only the injected crash; every other
    // exception propagates.
    struct Crash {};
    const std::filesystem::path staged = file.parent_path() / ".staged-for-a-crash";
    writeFile(staged, "bytes that never arrive");
    io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
    io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    // Only the plain rename over the reservation throws, so the publish stops after the
    // reservation exists.
    io::Faults::onNth(io::Op::rename, 1, [] { throw Crash{}; });
    try {
        fs::renameNoReplace(staged, file);
    } catch (const Crash&) {
    }
    io::Faults::reset();
    std::filesystem::remove(staged);
    // The check turns a change in the publish steps into an error here instead of an unexpected
    // state in the test.
    if (readFile(file) != "" || !std::filesystem::exists(file.parent_path() / fs::reservationMarkerName(file.filename().native())))
        throw std::runtime_error("no reservation left at " + file.string());
}

bool indexLibrary(ImportDatabase& db, const std::filesystem::path& root, const std::optional<DriveFacts>& drive) {
    // The same key is used for every db call, so each library root has its own stored index and
    // zone.
    const std::string key = root.string();
    const LibraryIndexer::StoredFiles stored{
        [&](const std::vector<std::string>& folders) { return db.indexedFilesIn(key, folders); },
        [&](const std::vector<Date>& days) { return db.indexedFilesOn(key, days); }};
    LibraryIndexer indexer;
    indexer.drive = drive;
    indexer.priorZone = db.libraryZone(key);
    const auto result = indexer.update(root, PathTemplate::defaultTemplate(), db.directoryMTimes(key), stored);
    // An incomplete walk writes nothing to db.
    if (!result.complete) return false;
    if (!result.unchanged) db.replaceIndex(key, result.files, result.dirMTimes, result.days, result.scope);
    else db.settleLibraryZone(key, result.scope);
    return true;
}

struct HeldReadBacks::State {
    std::mutex mutex;
    std::condition_variable changed;
    // Once set, released stays true, so later reads pass without waiting.
    bool released = false;
};

HeldReadBacks::HeldReadBacks() : state_(std::make_shared<State>()) {
    io::Faults::onEach(io::Op::read, [state = state_] {
        std::error_code error;
        // The read's descriptor is resolved through /proc to a file name; if that fails, or the
        // name is not a copy's temporary one, the read goes on unheld.
        const auto file = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(io::Faults::descriptor()), error);
        if (error || !VerifiedCopy::isTemporaryName(file.filename().native())) return;
        std::unique_lock lock(state->mutex);
        // The predicate returns at once after release; the 30-second limit lets a read proceed
        // even if release is never called.
        state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->released; });
    });
}

HeldReadBacks::~HeldReadBacks() {
    // Releasing before the reset wakes any read that is still waiting.
    release();
    io::Faults::reset();
}

void HeldReadBacks::release() {
    {
        std::lock_guard lock(state_->mutex);
        // The flag is set under the mutex so a waiter cannot check it and then sleep past the
        // notify.
        state_->released = true;
    }
    state_->changed.notify_all();
}

} // namespace vesk::test
