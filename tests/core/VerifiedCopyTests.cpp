// Engine errors, SHA-256 of files, the staged copy to several destinations, its publishing and file dates.
#include "core/base/Cancellation.h"
#include "core/base/Date.h"
#include "core/platform/FileSystem.h"
#include "core/platform/FileDates.h"
#include "core/base/Hashing.h"
#include "core/engine/FileHashing.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/IoFaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <cstdio>
#include <cstring>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

constexpr std::int64_t MiB4 = 4194304;


std::string digestOf(const std::string& bytes) {
    return Hashing::sha256(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

} // namespace

TEST(VeskError, DescriptionTexts) {
    EXPECT_STREQ(VeskError::sourceNotReadable("/Volumes/CARD").what(), "Cannot read source: /Volumes/CARD");
    EXPECT_STREQ(VeskError::destinationNotWritable("/lib").what(), "Cannot write to destination: /lib");
    EXPECT_STREQ(VeskError::copyFailed("A.JPG", "/lib/A.JPG", "Input/output error").what(),
                 "Failed to copy A.JPG to /lib/A.JPG: Input/output error");
    EXPECT_STREQ(VeskError::verificationFailed("A.JPG", "/lib/A.JPG").what(),
                 "Checksum mismatch for A.JPG at /lib/A.JPG");
    EXPECT_EQ(errorDescription(std::make_exception_ptr(VeskError::sourceNotReadable("x"))), "Cannot read source: x");
}

TEST(Hashing, KnownDigestsAndChunkBoundaries) {
    test::TempDir dir{test::TempDir::InMemory{}};
    EXPECT_EQ(Hashing::sha256(std::span<const std::byte>()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    test::writeFile(dir.path() / "abc", "abc");
    EXPECT_EQ(Hashing::sha256(dir.path() / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    for (std::int64_t size : {std::int64_t(0), MiB4 - 1, MiB4, MiB4 + 1, 3 * MiB4 + 7}) {
        const std::string bytes = test::randomBytes(static_cast<std::size_t>(size), static_cast<unsigned>(size));
        const auto file = dir.path() / "f";
        test::writeFile(file, bytes);
        EXPECT_EQ(Hashing::sha256(file), digestOf(bytes)) << size;
    }
}

TEST(Hashing, FailuresAreThrown) {
    test::TempDir dir{test::TempDir::InMemory{}};
    EXPECT_EQ(errorOf([&] { Hashing::sha256(dir.path() / "missing"); }), ENOENT);
    EXPECT_EQ(errorOf([&] { Hashing::sha256(dir.path()); }), EISDIR);
    test::writeFile(dir.path() / "big", test::randomBytes(2 * MiB4 + 5));
    io::ScopedFault fault(io::Op::read, 2, EIO); // a card pulled out part-way
    EXPECT_EQ(errorOf([&] { Hashing::sha256(dir.path() / "big"); }), EIO);
}

TEST(VerifiedCopy, StreamsOnceToEveryDestinationWithRunningTotals) {
    test::TempDir dir{test::TempDir::InMemory{}};
    struct Case { std::int64_t size; std::vector<std::int64_t> totals; };
    const Case cases[] = {{0, {}}, {MiB4, {MiB4}}, {MiB4 + 1, {MiB4, MiB4 + 1}}};
    for (const auto& c : cases) {
        const std::string bytes = test::randomBytes(static_cast<std::size_t>(c.size));
        const auto source = dir.path() / "src.bin";
        test::writeFile(source, bytes);
        const auto a = dir.path() / ("a" + std::to_string(c.size)) / "copy.bin";
        const auto b = dir.path() / ("b" + std::to_string(c.size)) / "copy.bin";
        stdfs::create_directories(a.parent_path());
        stdfs::create_directories(b.parent_path());
        std::vector<std::int64_t> totals;
        const auto digest = VerifiedCopy::stream(source, {a, b}, [&](std::int64_t n) { totals.push_back(n); });
        EXPECT_EQ(digest, digestOf(bytes));
        EXPECT_EQ(totals, c.totals) << c.size;
        EXPECT_EQ(test::readFile(a), bytes);
        EXPECT_EQ(test::readFile(b), bytes);
        EXPECT_EQ(test::listNames(a.parent_path()), std::vector<std::string>{"copy.bin"}); // no temporary left
    }
}

TEST(VerifiedCopy, EmptyDestinationListStillReadsAndHashesEverything) {
    test::TempDir dir{test::TempDir::InMemory{}};
    const std::string bytes = test::randomBytes(MiB4 + 10);
    test::writeFile(dir.path() / "s", bytes);
    std::vector<std::int64_t> totals;
    EXPECT_EQ(VerifiedCopy::stream(dir.path() / "s", {}, [&](std::int64_t n) { totals.push_back(n); }),
              digestOf(bytes));
    EXPECT_EQ(totals, (std::vector<std::int64_t>{MiB4, MiB4 + 10}));
    EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"s"});
}

TEST(VerifiedCopy, FailuresLeaveNothingBehindAndNeverTouchExistingFiles) {
    test::TempDir dir{test::TempDir::InMemory{}};
    const auto source = dir.path() / "src" / "IMG_1.JPG";
    test::writeFile(source, test::randomBytes(2 * MiB4 + 3));
    const auto lib = dir.path() / "lib";
    stdfs::create_directories(lib);
    const auto dest = lib / "IMG_1.JPG";

    // A destination folder that does not exist: the error names that destination.
    try {
        VerifiedCopy::stream(source, {dest, dir.path() / "nowhere" / "IMG_1.JPG"});
        FAIL();
    } catch (const VeskError& e) {
        EXPECT_EQ(e.kind(), VeskError::Kind::destinationNotWritable);
        EXPECT_EQ(std::string(e.what()), "Cannot write to destination: " + (dir.path() / "nowhere" / "IMG_1.JPG").string());
    }
    EXPECT_TRUE(test::listNames(lib).empty());

    // Source missing: its open error, unchanged.
    EXPECT_EQ(errorOf([&] { VerifiedCopy::stream(dir.path() / "gone.JPG", {dest}); }), ENOENT);

    struct Fault { io::Op op; long nth; int error; };
    for (const Fault f : {Fault{io::Op::read, 2, EIO}, Fault{io::Op::write, 2, ENOSPC}, Fault{io::Op::fsync, 1, EIO}}) {
        io::ScopedFault fault(f.op, f.nth, f.error);
        EXPECT_EQ(errorOf([&] { VerifiedCopy::stream(source, {dest}); }), f.error);
        EXPECT_TRUE(test::listNames(lib).empty()) << static_cast<int>(f.op);
    }

    // Cancelled before the first read: nothing stays.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(VerifiedCopy::stream(source, {dest}, {}, stop.get_token()), Cancelled);
    EXPECT_TRUE(test::listNames(lib).empty());

    // A name that is taken is never replaced.
    test::writeFile(dest, "older file");
    EXPECT_THROW(VerifiedCopy::stream(source, {dest}), VeskError);
    EXPECT_EQ(test::readFile(dest), "older file");
    EXPECT_EQ(test::listNames(lib), std::vector<std::string>{"IMG_1.JPG"});
}

TEST(VerifiedCopy, CancelFromTheCallbackStopsBeforeTheNextRead) {
    test::TempDir dir{test::TempDir::InMemory{}};
    test::writeFile(dir.path() / "s", test::randomBytes(3 * MiB4));
    std::stop_source stop;
    std::vector<std::int64_t> totals;
    EXPECT_THROW(VerifiedCopy::stream(dir.path() / "s", {dir.path() / "lib" / "c"},
                                      [&](std::int64_t n) { totals.push_back(n); stop.request_stop(); },
                                      stop.get_token()),
                 VeskError); // "lib" does not exist
    stdfs::create_directories(dir.path() / "lib");
    EXPECT_THROW(VerifiedCopy::stream(dir.path() / "s", {dir.path() / "lib" / "c"},
                                      [&](std::int64_t n) { totals.push_back(n); stop.request_stop(); },
                                      stop.get_token()),
                 Cancelled);
    EXPECT_EQ(totals, std::vector<std::int64_t>{MiB4});
    EXPECT_TRUE(test::listNames(dir.path() / "lib").empty());
}

TEST(VerifiedCopy, CopiesReadBackWhileTheyAreWrittenMatchAndFailuresLeaveNothing) {
    test::TempDir dir{test::TempDir::InMemory{}};
    stdfs::create_directories(dir.path() / "a");
    stdfs::create_directories(dir.path() / "b");
    const std::vector<fs::Path> to = {dir.path() / "a" / "c", dir.path() / "b" / "c"};
    // In memory and on a disk (where the read-back reads directly, in whole blocks): sizes with a
    // partial last block and around the read-back's step of a chunk less one block.
    test::TempDir onDisk;
    for (const fs::Path& root : {dir.path(), onDisk.path()}) {
        const std::vector<fs::Path> places = {root / "a" / "c", root / "b" / "c"};
        stdfs::create_directories(root / "a");
        stdfs::create_directories(root / "b");
        for (const std::int64_t size : {std::int64_t(0), std::int64_t(5), std::int64_t(4097), MiB4 - 4095, MiB4,
                                        2 * MiB4 - 4095, 3 * MiB4 + 3}) {
            SCOPED_TRACE(root.string() + " " + std::to_string(size));
            const std::string bytes = test::randomBytes(static_cast<std::size_t>(size), 4);
            test::writeFile(root / "s", bytes);
            const auto staged = VerifiedCopy::stage(root / "s", places, {}, {}, std::nullopt, true);
            EXPECT_EQ(staged.digest, digestOf(bytes));
            EXPECT_EQ(staged.readBackDigests, (std::vector<std::string>{digestOf(bytes), digestOf(bytes)}));
        }
    }

    // A byte changed on its way to the second copy: that copy reads back differently.
    test::writeFile(dir.path() / "s", test::randomBytes(3 * MiB4 + 3, 5));
    {
        io::ScopedFault flip(io::ScopedFault::Corrupt{}, io::Op::write, 2);
        const auto staged = VerifiedCopy::stage(dir.path() / "s", {to[0]}, {}, {}, std::nullopt, true);
        EXPECT_NE(staged.readBackDigests[0], staged.digest);
    }

    // Failures and a stop on the way, with the read-back waiting for the writer: the stage ends
    // (it does not hang) and leaves nothing behind.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<io::ScopedFault>()> arm;
        bool stopAfterFirstChunk;
    };
    const Case cases[] = {
        {"write fails", [] { return std::make_unique<io::ScopedFault>(io::Op::write, 3, ENOSPC); }, false},
        {"reads fail", [] { return std::make_unique<io::ScopedFault>(io::Op::read, 3, EIO, 1000); }, false},
        {"fsync fails", [] { return std::make_unique<io::ScopedFault>(io::Op::fsync, 2, EIO); }, false},
        {"stopped", [] { return std::unique_ptr<io::ScopedFault>(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::stop_source stop;
        const auto fault = c.arm();
        EXPECT_ANY_THROW(VerifiedCopy::stage(
            dir.path() / "s", to, [&](std::int64_t) { if (c.stopAfterFirstChunk) stop.request_stop(); },
            stop.get_token(), std::nullopt, true));
        EXPECT_TRUE(test::listNames(dir.path() / "a").empty());
        EXPECT_TRUE(test::listNames(dir.path() / "b").empty());
    }
}

TEST(VerifiedCopy, CopyAndVerifyReadsTheCopyBack) {
    test::TempDir dir{test::TempDir::InMemory{}};
    const std::string bytes = test::randomBytes(MiB4 + 100);
    const auto source = dir.path() / "IMG_2.CR3";
    test::writeFile(source, bytes);
    const auto dest = dir.path() / "lib" / "IMG_2.CR3";
    stdfs::create_directories(dest.parent_path());
    EXPECT_EQ(VerifiedCopy::copyAndVerify(source, dest), digestOf(bytes));
    EXPECT_EQ(test::readFile(dest), bytes);

    // A copy that reaches the medium with a flipped bit is caught, and removed.
    const auto other = dir.path() / "lib" / "IMG_3.CR3";
    {
        io::ScopedFault fault(io::ScopedFault::Corrupt{}, io::Op::write, 1);
        try {
            VerifiedCopy::copyAndVerify(source, other);
            FAIL();
        } catch (const VeskError& e) {
            EXPECT_EQ(std::string(e.what()), "Checksum mismatch for IMG_2.CR3 at " + other.string());
        }
    }
    EXPECT_EQ(test::listNames(dest.parent_path()), std::vector<std::string>{"IMG_2.CR3"});
}

TEST(VerifiedCopy, StagedCopiesAreReadBackOneByOne) {
    test::TempDir dir{test::TempDir::InMemory{}};
    const std::string bytes = test::randomBytes(MiB4 + 1);
    test::writeFile(dir.path() / "s", bytes);
    stdfs::create_directories(dir.path() / "a");
    stdfs::create_directories(dir.path() / "b");
    auto staged = VerifiedCopy::stage(dir.path() / "s", {dir.path() / "a" / "x", dir.path() / "b" / "x"});
    ASSERT_EQ(staged.copies.size(), 2u);
    // Nothing under the real names yet; the temporary files are hidden.
    EXPECT_FALSE(stdfs::exists(dir.path() / "a" / "x"));
    EXPECT_TRUE(VerifiedCopy::isTemporaryName(staged.copies[1].temporaryPath().filename().native()));
    {
        const int fd = ::open(staged.copies[1].temporaryPath().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "?", 1, MiB4), 1);
        ::close(fd);
    }
    const auto results = VerifiedCopy::readBack(staged.copies);
    EXPECT_EQ(results[0].digest, staged.digest);
    EXPECT_NE(results[1].digest, staged.digest);
    EXPECT_FALSE(results[0].error);

    EXPECT_TRUE(staged.copies[0].publish(dir.path() / "a" / "x"));
    test::writeFile(dir.path() / "b" / "x", "appeared meanwhile");
    EXPECT_FALSE(staged.copies[1].publish(dir.path() / "b" / "x"));
    staged.copies.clear();
    EXPECT_EQ(test::readFile(dir.path() / "a" / "x"), bytes);
    EXPECT_EQ(test::readFile(dir.path() / "b" / "x"), "appeared meanwhile");
    EXPECT_EQ(test::listNames(dir.path() / "b"), std::vector<std::string>{"x"});
}

TEST(VerifiedCopy, StaleTemporariesOfCrashedCopiesAreRemoved) {
    test::TempDir dir{test::TempDir::InMemory{}};
    test::writeFile(dir.path() / "s", "data");
    const auto crashed = dir.path() / ".vesk-0123456789abcdef.part";
    test::writeFile(crashed, "half a file");
    test::writeFile(dir.path() / ".vesk-notours.part", "kept");
    test::writeFile(dir.path() / ".hidden", "kept");
    auto live = VerifiedCopy::stage(dir.path() / "s", {dir.path() / "x"});
    VerifiedCopy::removeStaleTemporaries(dir.path());
    EXPECT_FALSE(stdfs::exists(crashed));
    EXPECT_TRUE(stdfs::exists(live.copies[0].temporaryPath())); // still being written: locked
    EXPECT_TRUE(stdfs::exists(dir.path() / ".vesk-notours.part"));
    EXPECT_TRUE(stdfs::exists(dir.path() / ".hidden"));

    // The one-entry form, for engines that list the folder anyway.
    const auto another = dir.path() / ".vesk-fedcba9876543210.part";
    test::writeFile(another, "half");
    const auto folderNamedLikeOne = dir.path() / ".vesk-00000000000000aa.part";
    stdfs::create_directories(folderNamedLikeOne);
    EXPECT_TRUE(VerifiedCopy::removeIfStaleTemporary(another));
    EXPECT_FALSE(stdfs::exists(another));
    EXPECT_FALSE(VerifiedCopy::removeIfStaleTemporary(live.copies[0].temporaryPath()));
    EXPECT_FALSE(VerifiedCopy::removeIfStaleTemporary(folderNamedLikeOne));
    EXPECT_FALSE(VerifiedCopy::removeIfStaleTemporary(dir.path() / "s"));
    EXPECT_TRUE(stdfs::exists(folderNamedLikeOne));
    EXPECT_TRUE(stdfs::exists(dir.path() / "s"));

    // And by descriptor of the folder.
    test::writeFile(another, "half");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(VerifiedCopy::removeIfStaleTemporaryAt(folder, live.copies[0].temporaryPath().filename().native()));
    EXPECT_TRUE(VerifiedCopy::removeIfStaleTemporaryAt(folder, another.filename().native()));
    ::close(folder);
    EXPECT_FALSE(stdfs::exists(another));
    EXPECT_TRUE(stdfs::exists(live.copies[0].temporaryPath()));
}

TEST(VerifiedCopy, APrefixHashedAheadIsTakenOverOnlyForTheSameUnchangedFile) {
    test::TempDir dir{test::TempDir::InMemory{}};
    const std::string content = test::randomBytes(2 * MiB4 + 77, 3);
    const auto source = dir.path() / "source";
    test::writeFile(source, content);
    const std::string expected = Hashing::sha256(source);
    struct Case {
        const char* what;
        std::int64_t limit;
        std::int64_t hashedBytes; // what the look-ahead covers: whole chunks or the whole file
    };
    const Case cases[] = {{"whole file", 1 << 30, 2 * MiB4 + 77}, {"one chunk", MiB4 + 5, MiB4}, {"too short a limit", 10, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto prefix = VerifiedCopy::HashAhead(source, c.limit).finish(VerifiedCopy::HashAhead::Stop::atLimit);
        if (c.hashedBytes < 0) {
            EXPECT_FALSE(prefix);
            continue;
        }
        ASSERT_TRUE(prefix);
        EXPECT_EQ(prefix->bytes, c.hashedBytes);
        const auto staged = VerifiedCopy::stage(source, {dir.path() / "copy"}, {}, {}, std::move(prefix));
        EXPECT_EQ(staged.digest, expected);
        EXPECT_EQ(staged.copies[0].readBackDigest(), expected);
    }

    // A file replaced after its look-ahead (another inode, same name and size): the prefix is
    // not taken, so the digest is that of what was copied.
    auto prefix = VerifiedCopy::HashAhead(source, 1 << 30).finish(VerifiedCopy::HashAhead::Stop::atLimit);
    ASSERT_TRUE(prefix);
    std::string changed = content;
    changed[0] ^= 1;
    test::writeFile(dir.path() / "replacement", changed);
    stdfs::rename(dir.path() / "replacement", source);
    const auto staged = VerifiedCopy::stage(source, {dir.path() / "copy2"}, {}, {}, std::move(prefix));
    EXPECT_EQ(staged.digest, Hashing::sha256(source));
    EXPECT_EQ(staged.copies[0].readBackDigest(), staged.digest);
}

TEST(FileDates, ApplyAndCopyModificationTime) {
    test::TempDir dir{test::TempDir::InMemory{}};
    test::writeFile(dir.path() / "a", "a");
    test::writeFile(dir.path() / "b", "b");
    const Date when = dates::fromUnixSeconds(1781265600.5);
    FileDates::apply(when, dir.path() / "a");
    EXPECT_EQ(fs::stat(dir.path() / "a")->modificationTime, when);
    EXPECT_EQ(fs::stat(dir.path() / "a")->creationDate(), when); // the earlier of birth and modification
    FileDates::copy(dir.path() / "a", dir.path() / "b");
    EXPECT_EQ(fs::stat(dir.path() / "b")->modificationTime, when);
    const Date before = *fs::stat(dir.path() / "b")->modificationTime;
    FileDates::copy(dir.path() / "missing", dir.path() / "b");
    FileDates::apply(when, dir.path() / "missing"); // nothing reported
    EXPECT_EQ(fs::stat(dir.path() / "b")->modificationTime, before);
}

TEST(VerifiedCopy, ASourceThatChangesWhileItIsReadIsNeverACompleteCopy) {
    // Each case changes the source at the first progress (after its first chunk), or makes the
    // reader end early; small files are read in one go, large ones by the threaded pipeline.
    enum class Change { truncate, grow, touch, earlyEnd };
    struct Case {
        const char* what;
        std::int64_t size;
        Change change;
    };
    const Case cases[] = {
        {"large, truncated while read", 3 * MiB4 + 5, Change::truncate},
        {"small, truncated once read", 1000, Change::truncate},
        {"large, grows while read", 2 * MiB4 + 1, Change::grow},
        {"small, grows once read", 1000, Change::grow},
        {"large, only its time changes", 2 * MiB4, Change::touch},
        {"large, the reader ends early", 2 * MiB4 + 7, Change::earlyEnd},
        {"small, the reader ends early", 1000, Change::earlyEnd},
    };
    for (const bool readBack : {false, true}) {
        for (const auto& c : cases) {
            // The seam counts the read-back's reads too: which read ends early would then depend
            // on thread timing, so the early end is made without read-back only.
            if (c.change == Change::earlyEnd && readBack) continue;
            SCOPED_TRACE(std::string(c.what) + (readBack ? ", read back" : ""));
            test::TempDir dir{test::TempDir::InMemory{}};
            const auto source = dir.path() / "IMG_1.MOV";
            test::writeFile(source, test::randomBytes(static_cast<std::size_t>(c.size)));
            const auto lib = dir.path() / "lib";
            stdfs::create_directories(lib);
            bool changed = false;
            auto onBytes = [&](std::int64_t) {
                if (changed) return;
                changed = true;
                if (c.change == Change::truncate) { ASSERT_EQ(::truncate(source.c_str(), 100), 0); }
                if (c.change == Change::grow) std::ofstream(source, std::ios::app) << "more";
                if (c.change == Change::touch) fs::setModificationTime(source, dates::fromUnixSeconds(1.0e9));
            };
            if (c.change == Change::earlyEnd) io::Faults::endNth(io::Op::read, c.size > MiB4 ? 2 : 1);
            try {
                VerifiedCopy::stage(source, {lib / "IMG_1.MOV"}, onBytes, {}, std::nullopt, readBack);
                ADD_FAILURE() << "published as complete";
            } catch (const VeskError& e) {
                EXPECT_EQ(e.kind(), VeskError::Kind::sourceChanged);
                EXPECT_STREQ(e.what(), "Source changed while it was copied: IMG_1.MOV");
            }
            io::Faults::reset();
            EXPECT_TRUE(test::listNames(lib).empty());
        }
    }
}

// A stop asked for on the last chunk's progress finishes a copy of one chunk, read back as it was
// written; a longer copy's read-back is still under way then, and the stop ends it, leaving nothing.
TEST(VerifiedCopy, AStopAskedForOnTheLastChunksProgressEndsOnlyAReadBackUnderWay) {
    for (const std::int64_t size : {std::int64_t{1000}, 2 * MiB4 + 3}) {
        SCOPED_TRACE(size);
        test::TempDir dir{test::TempDir::InMemory{}};
        const auto bytes = test::randomBytes(static_cast<std::size_t>(size));
        test::writeFile(dir.path() / "s", bytes);
        std::stop_source stop;
        auto stageStopped = [&] {
            return VerifiedCopy::stage(dir.path() / "s", {dir.path() / "c"},
                                       [&](std::int64_t n) { if (n == size) stop.request_stop(); }, stop.get_token(),
                                       std::nullopt, true);
        };
        if (size < MiB4) {
            auto staged = stageStopped();
            EXPECT_EQ(staged.bytes, size);
            EXPECT_EQ(staged.readBackDigests.at(0), digestOf(bytes));
        } else {
            EXPECT_THROW(stageStopped(), Cancelled);
            EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"s"});
        }
        // One chunk before the end, the stop cuts the copy short.
        stop = std::stop_source();
        if (size > MiB4) {
            EXPECT_THROW(VerifiedCopy::stage(dir.path() / "s", {dir.path() / "d"},
                                             [&](std::int64_t n) { if (n == MiB4) stop.request_stop(); },
                                             stop.get_token()),
                         Cancelled);
        }
    }
}

TEST(VerifiedCopy, AFailureAtOneDestinationNamesIt) {
    test::TempDir dir{test::TempDir::InMemory{}};
    test::writeFile(dir.path() / "s", "source bytes");
    stdfs::create_directories(dir.path() / "a");
    try {
        VerifiedCopy::stage(dir.path() / "s", {dir.path() / "a" / "s", dir.path() / "nowhere" / "s"});
        FAIL();
    } catch (const VerifiedCopy::DestinationError& e) {
        EXPECT_EQ(e.index(), 1u);
        EXPECT_EQ(std::string(e.what()), "Cannot write to destination: " + (dir.path() / "nowhere" / "s").string());
    }
    io::ScopedFault fault(io::Op::write, 1, ENOSPC);
    try {
        VerifiedCopy::stage(dir.path() / "s", {dir.path() / "a" / "s"});
        FAIL();
    } catch (const VerifiedCopy::DestinationError& e) {
        EXPECT_EQ(e.index(), 0u);
        EXPECT_EQ(errorDescription(e.cause()), std::error_code(ENOSPC, std::generic_category()).message());
    }
    EXPECT_TRUE(test::listNames(dir.path() / "a").empty());
}

namespace {

// A drive whose driver knows neither RENAME_NOREPLACE nor hard links (FUSE FAT/exFAT): copies are
// published over a reservation of their name.
struct WithoutNoReplaceOrLinks {
    WithoutNoReplaceOrLinks() {
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    }
    ~WithoutNoReplaceOrLinks() { io::Faults::reset(); }
};

struct Crash {};

// The publish of to dies right before the copy is renamed over the reservation of its name.
void publishCrashing(const stdfs::path& from, const stdfs::path& to) {
    io::Faults::onNth(io::Op::rename, 1, [] { throw Crash{}; });
    EXPECT_THROW(VerifiedCopy::copyAndVerify(from, to), Crash);
}

} // namespace

TEST(VerifiedCopy, WithoutNoReplaceOrLinksACopyIsPublishedOverAReservationAndNeverReplacesAFile) {
    test::TempDir dir;
    const stdfs::path source = dir.path() / "src.jpg", folder = dir.path() / "lib";
    test::writeFile(source, "photo bytes");
    test::writeFile(folder / "Taken.JPG", "the user's own");
    test::writeFile(folder / "Empty.JPG", "");
    stdfs::create_directories(folder / "Dir");
    const WithoutNoReplaceOrLinks drive;

    VerifiedCopy::copyAndVerify(source, folder / "A.JPG");
    EXPECT_EQ(test::readFile(folder / "A.JPG"), "photo bytes");
    for (const char* name : {"Taken.JPG", "Empty.JPG", "Dir"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(VerifiedCopy::copyAndVerify(source, folder / name), VeskError);
    }
    EXPECT_EQ(test::readFile(folder / "Taken.JPG"), "the user's own");
    EXPECT_EQ(test::readFile(folder / "Empty.JPG"), "");
    EXPECT_TRUE(stdfs::is_empty(folder / "Dir"));
    // Only files take a reservation's place: a folder is refused with the link's own error.
    EXPECT_EQ(errorOf([&] { fs::renameNoReplace(folder / "Dir", folder / "Moved"); }), EPERM);
    EXPECT_TRUE(test::hiddenEntriesBelow(folder).empty());
}

TEST(VerifiedCopy, AReservationACrashLeftIsRemovedByTheNextRunAndNothingElseIs) {
    test::TempDir dir;
    const stdfs::path source = dir.path() / "src.jpg", folder = dir.path() / "lib";
    test::writeFile(source, "photo bytes");
    test::writeFile(folder / "Empty.JPG", ""); // a user's empty file, no reservation
    const WithoutNoReplaceOrLinks drive;

    publishCrashing(source, folder / "A.JPG");
    ASSERT_EQ(test::readFile(folder / "A.JPG"), ""); // the reservation, and its marker beside it
    // Reservations of two more names were left too; since, one name holds a copy that landed
    // there and the other a user's empty file made later in its place.
    publishCrashing(source, folder / "C.JPG");
    test::writeFile(folder / "C.JPG", "a copy");
    publishCrashing(source, folder / "U.JPG");
    stdfs::remove(folder / "U.JPG");
    test::writeFile(folder / "U.JPG", "");
    fs::setModificationTime(folder / "U.JPG", dates::fromUnixSeconds(1'000'000'000));
    // A live publish's marker is locked: the clean-up leaves it alone.
    const auto live = fs::createExclusive(folder / fs::reservationMarkerName("L.JPG"), 0600);
    ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);

    // Meanwhile the name counts as taken, never as a copy of anything.
    EXPECT_THROW(VerifiedCopy::copyAndVerify(source, folder / "L.JPG"), VeskError);
    VerifiedCopy::removeStaleTemporaries(folder);
    EXPECT_EQ(test::listNames(folder), (std::vector<std::string>{fs::reservationMarkerName("L.JPG"), "C.JPG",
                                                                 "Empty.JPG", "U.JPG"}));
    EXPECT_EQ(test::readFile(folder / "C.JPG"), "a copy");

    // The freed name takes the copy.
    VerifiedCopy::copyAndVerify(source, folder / "A.JPG");
    EXPECT_EQ(test::readFile(folder / "A.JPG"), "photo bytes");
}

TEST(VerifiedCopy, OnAFuseExfatDriveCopiesArePublishedAndNeverReplaceAFile) {
    test::TempDir dir;
    const stdfs::path source = dir.path() / "src.jpg", drive = dir.path() / "drive";
    test::writeFile(source, "photo bytes");
    stdfs::create_directories(drive);
    const int code = test::runInPrivateMountNamespace([&] {
        const test::FuseDrive mount(drive);
        if (!mount.mounted()) return test::kMountUnavailable;
        test::writeFile(drive / "Taken.JPG", "the user's own");
        VerifiedCopy::copyAndVerify(source, drive / "A.JPG");
        if (test::readFile(drive / "A.JPG") != "photo bytes") return 11;
        // Another spelling of a name there is that name.
        for (const char* name : {"Taken.JPG", "taken.jpg", "a.jpg"}) {
            try {
                VerifiedCopy::copyAndVerify(source, drive / name);
                return 12;
            } catch (const VeskError&) {
            }
        }
        if (test::readFile(drive / "Taken.JPG") != "the user's own") return 13;
        if (!test::hiddenEntriesBelow(drive).empty()) return 14;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE exFAT drive can be mounted here";
    EXPECT_EQ(code, 0);
}

namespace {

// Copies size bytes of noise from source to copy with every direct read refused with refusal (as
// some FUSE drivers refuse them), reads the copy back and publishes it. What went wrong, or ""
// when the copy read back right and holds the bytes.
std::string copyWithDirectReadsRefused(const stdfs::path& source, const stdfs::path& copy, std::int64_t size,
                                       int refusal) {
    const std::string bytes = test::randomBytes(static_cast<std::size_t>(size), static_cast<unsigned>(size));
    test::writeFile(source, bytes);
    io::Faults::failDirectReads(refusal);
    try {
        auto staged = VerifiedCopy::stage(source, {copy}, {}, {}, std::nullopt, true);
        io::Faults::reset();
        if (staged.readBackDigests != std::vector<std::string>{digestOf(bytes)}) return "read back otherwise";
        if (!staged.copies.front().publish(copy)) return "not published";
    } catch (const std::exception& e) {
        io::Faults::reset();
        return e.what();
    }
    return test::readFile(copy) == bytes ? "" : "published otherwise";
}

} // namespace

TEST(VerifiedCopy, ACopyWhoseDirectReadsAreRefusedIsReadBackThroughTheCache) {
    test::TempDir dir; // on a disk, where the read-back reads directly
    int n = 0;
    for (const int refusal : {EPERM, EINVAL, EOPNOTSUPP})
        for (const std::int64_t size : {std::int64_t(5), MiB4 + 5, 3 * MiB4 + 3}) {
            SCOPED_TRACE(std::to_string(refusal) + " " + std::to_string(size));
            EXPECT_EQ(copyWithDirectReadsRefused(dir.path() / "s", dir.path() / std::to_string(++n), size, refusal), "");
        }
    EXPECT_TRUE(test::hiddenEntriesBelow(dir.path()).empty());
}

TEST(VerifiedCopy, OnAFuseDriveThatRefusesDirectReadsCopiesAreReadBackThroughTheCache) {
    test::TempDir dir;
    const stdfs::path drive = dir.path() / "drive";
    stdfs::create_directories(drive);
    const int code = test::runInPrivateMountNamespace([&] {
        const test::FuseDrive mount(drive, test::FuseDrive::Driver::exfat);
        if (!mount.mounted()) return test::kMountUnavailable;
        // The seam refuses direct reads as some FUSE drivers do. Each copy goes once checked: the
        // drive is small.
        int n = 10;
        for (const int refusal : {EPERM, EOPNOTSUPP})
            for (const std::int64_t size : {std::int64_t(5), MiB4 - 4095, MiB4 + 5, 3 * MiB4 + 3}) {
                const stdfs::path copy = drive / ("IMG_" + std::to_string(++n) + ".JPG");
                const std::string failure = copyWithDirectReadsRefused(dir.path() / "s", copy, size, refusal);
                if (!failure.empty()) {
                    std::fprintf(stderr, "%d, %lld bytes: %s\n", refusal, static_cast<long long>(size), failure.c_str());
                    return n;
                }
                stdfs::remove(copy);
            }
        return test::hiddenEntriesBelow(drive).empty() ? 0 : 99;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0);
}

TEST(VerifiedCopy, OnAFuseDriveAKillAtAnyStepOfAPublishLeavesTheNameToTheNextCopyWithItsDate) {
    test::TempDir dir;
    const stdfs::path source = dir.path() / "CLIP0001.MP4", drive = dir.path() / "drive";
    test::writeFile(source, "clip bytes");
    stdfs::create_directories(drive);
    const Date taken = dates::fromUnixSeconds(1'600'000'000);
    const int code = test::runInPrivateMountNamespace([&] {
        const test::FuseDrive mount(drive, test::FuseDrive::Driver::exfat);
        if (!mount.mounted()) return test::kMountUnavailable;
        // The steps of a publish over a reservation there, each killed: the marker's record, its
        // sync, the folder's sync, and the rename (the reservation made).
        struct Step {
            io::Op op;
            long nth;
        };
        const Step steps[] = {{io::Op::write, 1}, {io::Op::fsync, 1}, {io::Op::fsync, 2}, {io::Op::rename, 1}};
        int n = 10;
        for (const auto& step : steps) {
            ++n;
            const stdfs::path staged = drive / "staged.tmp", target = drive / "CLIP0001.MP4";
            test::writeFile(staged, "an earlier copy");
            const pid_t pid = ::fork();
            if (pid == 0) {
                io::Faults::onNth(step.op, step.nth, [] { ::_exit(0); });
                fs::renameNoReplace(staged, target);
                ::_exit(1);
            }
            int status = 0;
            if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return n;
            stdfs::remove(staged);
            // The next import clears the folder it copies into and publishes the clip under its own
            // name, with the date it gave it.
            VerifiedCopy::removeStaleTemporaries(drive);
            auto copy = VerifiedCopy::stage(source, {target});
            copy.copies.front().applyDate(taken);
            if (!copy.copies.front().publish(target)) return 20 + n;
            if (test::listNames(drive) != std::vector<std::string>{"CLIP0001.MP4"}) return 40 + n;
            if (test::readFile(target) != "clip bytes" || fs::stat(target)->modificationTime != taken) return 60 + n;
            stdfs::remove(target);
        }
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0);
}

TEST(VerifiedCopy, AFileNamedLikeAReservationMarkerGoesOnlyWhenEmptyOrOurOwnRecord) {
    test::TempDir dir;
    const stdfs::path folder = dir.path() / "lib";
    stdfs::create_directories(folder);
    struct Case {
        const char* reserved; // the name the marker's name is made from
        std::string text;
        bool removed;
    };
    const Case cases[] = {
        {"A.JPG", "", true},                              // made, and the crash came before its record
        {"G.JPG", "G.JPG\n", true},                       // its record, made before its reservation
        {"B.JPG", "B.JPG\n1700000000\n", true},           // its record, the reservation gone since
        {"H.JPG", "H.JPG\nmoved 1700000000 0 5\n", true}, // its record with the time of the file moved
        {"C.JPG", "my notes\n", false},                   // a user's file
        {"D.JPG", "E.JPG\n1700000000\n", false},          // a record for another name
        {"F.JPG", "F.JPG\n1700000000\nmore\n", false},    // a record and more
    };
    for (const auto& c : cases) test::writeFile(folder / fs::reservationMarkerName(c.reserved), c.text);
    VerifiedCopy::removeStaleTemporaries(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reserved);
        const stdfs::path marker = folder / fs::reservationMarkerName(c.reserved);
        EXPECT_EQ(stdfs::exists(marker), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(test::readFile(marker), c.text);
        }
    }
}
