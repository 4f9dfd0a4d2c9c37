// Path redaction and the breadcrumb log.
#include "core/insights/DiagnosticsLog.h"

#include "TestSupport.h"
#include "core/platform/IoFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// With kNoPlaces only the built-in forms apply. In kPlaces the first path is redacted as the home
// folder and the second as the temporary folder, as the cases below show.
const PathRedactor::Places kNoPlaces{};
const PathRedactor::Places kPlaces{"/srv/people/ann", "/scratch/t"};

// Every test date is an offset from the same base of 800'000'000 seconds, so the 48-hour and
// ordering checks can be read as plain arithmetic.
Date at(double secondsSince2001) { return dates::fromSecondsSince2001(secondsSince2001); }

// The file once everything logged so far is written.
std::vector<DiagnosticsLog::Entry> readBack(DiagnosticsLog& log) {
    // Writes to the file happen off the logging thread (see the held-write test), so the file can
    // lag behind recent() until flush returns.
    log.flush();
    std::vector<DiagnosticsLog::Entry> out;
    // The file is one JSON array with one element per entry. An element that fails to decode
    // throws and fails the calling test.
    for (const Json& e : json::parse(test::readFile(log.url()))) out.push_back(DiagnosticsLog::Entry::fromJson(e));
    return out;
}

} // namespace

TEST(PathRedaction, Lines) {
    struct Case { const char* line; const char* result; const PathRedactor::Places& places; };
    const Case cases[] = {
        // The macOS forms.
        {"copied /Volumes/SONY/DCIM/100MSDCF/DSC0001.ARW ok", "copied /Volumes/<card>/DCIM/… ok", kNoPlaces},
        {"/Volumes/Backup/2026/a.jpg", "/Volumes/<card>/…", kNoPlaces},
        {"/Users/me/Pictures/x.jpg", "<home>/…", kNoPlaces},
        {"/private/var/folders/xy/T/a.tmp", "<tmp>/…", kNoPlaces},
        {"/private/tmp/x", "/private/…", kNoPlaces},
        {"/var/log/a", "/var/…", kNoPlaces},
        {"/Volumes", "/Volumes/…", kNoPlaces},
        {"/Users/me/My Photos/a.jpg", "<home>/…", kNoPlaces},
        {"x/Users/a", "x<home>/…", kNoPlaces},
        {"/various", "/var/…ious", kNoPlaces},
        {"/Library/Caches/x", "/Library/Caches/x", kNoPlaces},
        {"a /Users/x\tb /Volumes/C/d\nc", "a <home>/…\tb /Volumes/<card>/…\nc", kNoPlaces},
        {"/Users/me/a\u00A0b", "<home>/…\u00A0b", kNoPlaces},
        // The Linux places.
        {"copied /media/ann/SONY/DCIM/100/x.ARW ok", "copied /media/<card>/DCIM/… ok", kPlaces},
        {"/run/media/ann/Backup/2026/a.jpg", "/media/<card>/…", kPlaces},
        {"/mnt/card/x", "/media/<card>/…", kPlaces},
        {"/home/ann/Pictures/x.jpg", "<home>/…", kPlaces},
        {"/root/x and /root", "<home>/… and <home>/…", kPlaces},
        {"/srv/people/ann/p.jpg", "<home>/…", kPlaces},
        {"/srv/people/annex/p.jpg", "/srv/people/annex/p.jpg", kPlaces},
        {"/srv/people/ann/p.jpg", "/srv/people/ann/p.jpg", kNoPlaces},
        {"/tmp/vesk-1/a /var/tmp/b", "<tmp>/… <tmp>/…", kPlaces},
        {"/scratch/t/a", "<tmp>/…", kPlaces},
        {"saved to /tmp, done", "saved to <tmp>/…, done", kPlaces},
        {"/tmpfiles /runtime /mediation /homes", "/tmpfiles /runtime /mediation /homes", kPlaces},
        {"/run/user/1000/x", "/run/…", kPlaces},
        {"/home", "/home/…", kPlaces},
        // The temporary folder inside the home folder is the temporary form.
        {"/home/ann/tmp/x /home/ann/x", "<tmp>/… <home>/…", {"/home/ann/", "/home/ann/tmp"}},
        // Placeholders stay as they are.
        {"/Volumes/<card>/… /Volumes/<card>/DCIM/… <home>/… <tmp>/… …", "/Volumes/<card>/… /Volumes/<card>/DCIM/… <home>/… <tmp>/… …", kPlaces},
        {"/media/<card>/… /media/<card>/DCIM/…", "/media/<card>/… /media/<card>/DCIM/…", kPlaces},
        {"", "", kPlaces},
    };
    // A failing case prints its input line, because several expected results look alike.
    for (const auto& c : cases) EXPECT_EQ(PathRedactor::redactLine(c.line, c.places), c.result) << c.line;

    // A bare root gives the generic form first and the card or home form on a second pass.
    EXPECT_EQ(PathRedactor::redactLine(PathRedactor::redactLine("/Volumes", kNoPlaces), kNoPlaces), "/Volumes/<card>/…");
    EXPECT_EQ(PathRedactor::redactLine(PathRedactor::redactLine("/Users", kNoPlaces), kNoPlaces), "<home>/…");
}

// The third member lists mount points. A listed point under /media or /mnt becomes the card form,
// while one elsewhere, such as /srv, is cut to its first folder. Blanks inside a listed point do
// not end the match.
TEST(PathRedaction, KnownPlacesAreWholePrefixesEvenWithSpacesOrEscaped) {
    const PathRedactor::Places places{"/home/carol ann", "/tmp", {"/media/carol ann/EOS DIGITAL", "/mnt/My Passport/", "/srv/Photo Archive"}};
    struct Case { const char* line; const char* result; };
    const Case cases[] = {
        {"copied /media/carol ann/EOS DIGITAL/DCIM/100CANON/IMG_0001.CR3 ok", "copied /media/<card>/DCIM/… ok"},
        {"/mnt/My Passport/Backup/2024/a.jpg failed", "/media/<card>/… failed"},
        {"reading /home/carol ann/Pictures/x.jpg", "reading <home>/…"},
        {"/srv/Photo Archive/2024/x.jpg", "/srv/…"},
        {R"({"from":"\/media\/carol ann\/EOS DIGITAL\/DCIM\/A.JPG","to":"\/home\/carol ann\/P"})",
         R"({"from":"\/media\/<card>\/DCIM\/…","to":"<home>\/…"})"},
        {R"("\/mnt\/My Passport")", R"("\/media\/<card>\/…")"},
        {"~carol/Pictures/a.jpg and ~/x", "<home>/… and <home>/…"},
        {"a~b/c ~ ~carol", "a~b/c ~ ~carol"},
        // A place is only found whole: a longer name is another folder (here taken whole too, as
        // the path goes on after the blank).
        {"/mnt/My Passports/x", "/media/<card>/…"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathRedactor::redactLine(c.line, places), c.result) << c.line;
}

TEST(PathRedaction, NamesWithBlanksBelowAPlaceAndClosingPunctuation) {
    const PathRedactor::Places places{"/home/ann", "/tmp", {"/media/ann/EOS DIGITAL"}};
    struct Case { const char* line; const char* result; };
    const Case cases[] = {
        {"copy failed: /home/ann/My Pictures/Family Trip/IMG.JPG", "copy failed: <home>/…"},
        {"copied /media/ann/EOS DIGITAL/DCIM/My Clips/Beach Day.MP4", "copied /media/<card>/DCIM/…"},
        {"copied /media/ann/EOS DIGITAL/DCIM/My Clips/Beach Day.MP4 ok", "copied /media/<card>/DCIM/… ok"},
        // Not mounted: drive labels and home folders with a blank.
        {"unplugged /media/ann/OTHER CARD/DCIM/100/A.JPG", "unplugged /media/<card>/DCIM/…"},
        {"unplugged /media/ann/OTHER CARD", "unplugged /media/<card>/…"},
        {"/run/media/ann/OTHER CARD/x.jpg and more", "/media/<card>/… and more"},
        {"/mnt/Old Disk 2/x.jpg", "/media/<card>/…"},
        {"/home/Ann Lee/Pictures/x.jpg", "<home>/…"},
        {"home is /home/Ann Lee", "home is <home>/…"},
        // Punctuation that closes the path stays; a quoted or bracketed path ends at its closer.
        {"cannot open '/home/ann/My Pictures/x.jpg': denied", "cannot open '<home>/…': denied"},
        {"(saved in /tmp/a b/x.txt)", "(saved in <tmp>/…)"},
        {"open /home/ann/x.jpg: No such file or directory", "open <home>/…: No such file or directory"},
        {"[/media/ann/OTHER CARD/My Clips/Beach Day.MP4] [/home/ann/a b]", "[/media/<card>/…] [<home>/…]"},
        {R"({"path":"/home/ann/My Pictures/a b.jpg","n":1})", R"({"path":"<home>/…","n":1})"},
        // Words after a path that do not go on with it are kept.
        {"/home/ann/a.jpg is 2.5 MB, done", "<home>/… is 2.5 MB, done"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathRedactor::redactLine(c.line, places), c.result) << c.line;
}

TEST(PathRedaction, MarkedPathsAreReplacedWholeWhateverTheyHold) {
    const PathRedactor::Places places{"/home/ann", "/tmp"};
    struct Case { std::string line; const char* result; };
    // mark wraps a path so redactLine replaces it whole, even when it holds blanks, quotes or
    // brackets. The last case shows that an opening mark without a closer falls back to the
    // ordinary scan, which stops at the blank.
    const Case cases[] = {
        {"wrote " + PathRedactor::mark("/srv/My Photos/x y.jpg") + " ok", "wrote /srv/… ok"},
        {"card " + PathRedactor::mark("/media/ann/my card/DCIM/a b.jpg") + ": gone", "card /media/<card>/DCIM/…: gone"},
        {"(" + PathRedactor::mark("/home/ann/it's (mine)/x") + ")", "(<home>/…)"},
        {"name " + PathRedactor::mark("IMG 1.JPG"), "name …"},
        {PathRedactor::mark("") + "x", "…x"},
        {"unclosed \u2068/home/ann/a b", "unclosed <home>/… b"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathRedactor::redactLine(c.line, places), c.result) << c.line;

    // An exception's message: the known paths in it are marked, with what lies below them.
    std::string message;
    try {
        // The parent folder does not exist, so this throws, and the library's message carries the
        // full path. That gives a real message with blanks to redact.
        std::filesystem::create_directory("/nonexistent/Vesk Lib/2024/Beach Day");
    } catch (const std::filesystem::filesystem_error& e) {
        message = e.what();
    }
    // Without this check the absence checks below could pass only because the path never reached
    // the message.
    ASSERT_NE(message.find("Beach Day"), std::string::npos);
    // markKnown marks the known prefix together with everything below it, so "Beach Day" is
    // removed even though the blank would otherwise end the path. The brackets in the expected
    // text come from the message itself and are kept.
    const std::string line = "ERR x · " + PathRedactor::markKnown(message, {"/nonexistent/Vesk Lib"});
    const std::string redacted = PathRedactor::redactLine(line, places);
    EXPECT_EQ(redacted.find("Beach"), std::string::npos) << redacted;
    EXPECT_EQ(redacted.find("Lib"), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("[/nonexistent/…]"), std::string::npos) << redacted;
    // A known place given with a trailing slash still matches the same path written without one.
    EXPECT_EQ(PathRedactor::redactLine(PathRedactor::markKnown("open /data/Vesk Lib/2024/Beach Day.MP4 failed: EIO",
                                                               {"/data/Vesk Lib/"}),
                                       places),
              "open /data/… failed: EIO");

    // The log stores the redacted form only, without the marks.
    test::TempDir dir;
    // The log redacts each line when it is logged and stores no marks, so recent() already holds
    // the final text.
    ManualClock clock(at(800'000'000));
    DiagnosticsLog log(dir.path() / "diagnostics.log", clock);
    log.log("ERR copy_failed · " + PathRedactor::mark("/srv/My Photos/x y.jpg"));
    EXPECT_EQ(log.recent().at(0).text, "ERR copy_failed · /srv/…");
}

TEST(PathRedaction, MountPointsComeFromTheMountTable) {
    // In a private mount namespace: a drive mounted at "/mnt/My Passport".
    const int code = test::runInPrivateMountNamespace([] {
        // /mnt is first covered by a tmpfs inside the namespace, so the folder created next lands
        // there and not on the host's /mnt.
        if (!test::mountTmpfs("/mnt", false)) return 10;
        std::filesystem::create_directory("/mnt/My Passport");
        if (!test::mountTmpfs("/mnt/My Passport", false)) return 11;
        // No Places are passed here, so the only source that can know "/mnt/My Passport" as a
        // mount point is the mount table read inside the namespace.
        if (PathRedactor::redactLine("copied /mnt/My Passport/2024/a.jpg") != "copied /media/<card>/…") return 12;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(PathRedaction, SinglePaths) {
    struct Case { const char* path; const char* result; };
    const Case cases[] = {
        {"", "…"}, {"/", "…"}, {"//", "…"},
        {"/Volumes/", "/Volumes/<card>/…"},
        {"/Volumes/X/DCIMBACKUP/a", "/Volumes/<card>/DCIM/…"},
        {"/var/folders", "<tmp>/…"},
        {"/Library/Caches/x", "/Library/…"},
        {"relative/path", "/relative/…"},
    };
    // redact takes a single path. An empty path and the root both become "…", and a relative path
    // is shown as if it started at the root.
    for (const auto& c : cases) EXPECT_EQ(PathRedactor::redact(c.path, kNoPlaces), c.result) << c.path;
}

// redactLine without Places reads the home folder from HOME. The trailing slash in the value still
// matches, and the variable is restored or unset afterwards so later tests see the original.
TEST(PathRedaction, UsesTheEnvironmentsHome) {
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/opt/people/bo/", 1);
    EXPECT_EQ(PathRedactor::redactLine("wrote /opt/people/bo/x.jpg"), "wrote <home>/…");
    if (old) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
}

// Constructing the log creates no file. The first logged line writes the file, including its
// missing "support" folder, as readBack shows.
TEST(DiagnosticsLog, RedactsAtLoggingAndKeeps48Hours) {
    test::TempDir dir;
    const auto file = dir.path() / "support" / "diagnostics.log";
    ManualClock clock(at(800'000'000));
    DiagnosticsLog log(file, clock);
    EXPECT_TRUE(log.recent().empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    log.log("import from /Volumes/SONY/DCIM/1.ARW");
    // An empty line is still stored as its own entry.
    log.log("");
    ASSERT_EQ(log.recent().size(), 2u);
    EXPECT_EQ(log.recent()[0].text, "import from /Volumes/<card>/DCIM/…");
    EXPECT_EQ(log.recent()[0].date, at(800'000'000));
    EXPECT_EQ(log.recent()[1].text, "");
    EXPECT_EQ(readBack(log), log.recent());
    EXPECT_EQ(test::readFile(file).find('\n'), std::string::npos); // compact

    // Exactly 48 hours old is still recent; one second more is not, but stays in the file until
    // the next line is logged.
    clock.advance(172800s);
    EXPECT_EQ(log.recent().size(), 2u);
    clock.advance(1s);
    EXPECT_TRUE(log.recent().empty());
    EXPECT_EQ(readBack(log).size(), 2u);
    log.log("later");
    // Only logging a new line prunes the expired entries from the file, which now holds just
    // "later".
    EXPECT_EQ(readBack(log).size(), 1u);

    // A new log over the same file loads the entries unchanged.
    DiagnosticsLog reopened(file, clock);
    EXPECT_EQ(reopened.recent(), log.recent());
}

TEST(DiagnosticsLog, The401stLineDropsTheOldest) {
    test::TempDir dir;
    const auto file = dir.path() / "diagnostics.log";
    Json stored = Json::array();
    // 400 entries one second apart, the newest at 800'000'399. With the clock at 800'000'400 all
    // of them lie within 48 hours, so only the cap can drop one.
    for (int i = 0; i < 400; ++i)
        stored.push_back(DiagnosticsLog::Entry{at(800'000'000 + i), "line " + std::to_string(i)}.toJson());
    test::writeFile(file, stored.dump());
    ManualClock clock(at(800'000'400));
    DiagnosticsLog log(file, clock);
    EXPECT_EQ(log.recent().size(), 400u);
    log.log("line 400");
    const auto kept = log.recent();
    ASSERT_EQ(kept.size(), 400u);
    EXPECT_EQ(kept.front().text, "line 1");
    EXPECT_EQ(kept.back().text, "line 400");
    EXPECT_EQ(readBack(log), kept);
}

TEST(DiagnosticsLog, FailedWritesKeepTheEntriesInMemory) {
    test::TempDir dir;
    // A regular file stands where the log's parent folder would be, so every write fails.
    test::writeFile(dir.path() / "blocker", "a file where the folder should be");
    ManualClock clock(at(800'000'000));
    DiagnosticsLog log(dir.path() / "blocker" / "diagnostics.log", clock);
    log.log("one");
    log.log("two");
    log.flush(); // returns on a failed write too
    ASSERT_EQ(log.recent().size(), 2u);
    EXPECT_EQ(log.recent()[1].text, "two");
    // The failed writes leave nothing behind in the folder, not even a partial or temporary file.
    EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"blocker"});
}

TEST(DiagnosticsLog, TheWriteAfterAFailedOneHoldsEveryLine) {
    test::TempDir dir;
    const auto file = dir.path() / "diagnostics.log";
    ManualClock clock(at(800'000'000));
    DiagnosticsLog log(file, clock);
    {
        // While this fault is in scope the first fsync fails with EIO. The check below shows that
        // the failed write leaves no file at the path.
        io::ScopedFault fault(io::Op::fsync, 1, EIO);
        log.log("one");
        log.flush();
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    log.log("two");
    // The retry after the failure writes both lines, so an entry whose write failed stays pending
    // and is not lost.
    const auto stored = readBack(log);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].text, "one");
    EXPECT_EQ(stored[1].text, "two");
}

TEST(DiagnosticsLog, LoggingReturnsWhileTheFileIsBeingWritten) {
    test::TempDir dir;
    const auto file = dir.path() / "diagnostics.log";
    ManualClock clock(at(800'000'000));
    DiagnosticsLog log(file, clock);
    // The guard clears the fault hooks even when an ASSERT returns early, so a hook cannot reach
    // later tests.
    struct Reset {
        ~Reset() { io::Faults::reset(); }
    } reset;
    // The first write of the file is held until the test lets it go; run on the thread that
    // logs, it is not held, and the check of the thread below fails instead of hanging.
    const auto caller = std::this_thread::get_id();
    std::thread::id writer;
    std::promise<void> entered, release;
    auto released = release.get_future();
    // The hook runs on the first write, records which thread made it, and holds that thread for at
    // most 30 seconds, which bounds the wait if release is never set.
    io::Faults::onNth(io::Op::write, 1, [&] {
        writer = std::this_thread::get_id();
        entered.set_value();
        if (writer != caller) released.wait_for(30s);
    });

    log.log("one");
    // If the write never starts, the test stops here and does not wait on a signal that will never
    // come.
    ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_NE(writer, caller);
    // While the write is held: lines are taken, answered from memory, and not in the file yet.
    log.log("two");
    log.log("three");
    // recent() answers from memory, so all three lines show even though only the first is being
    // written.
    EXPECT_EQ(log.recent().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(file));

    release.set_value();
    // readBack flushes, which waits for the held write and for the write that follows it.
    const auto stored = readBack(log);
    EXPECT_EQ(stored, log.recent());
    // The two lines logged during the held write made one more write, not two.
    EXPECT_EQ(io::Faults::calls(io::Op::write), 2);
}

TEST(DiagnosticsLog, UndecodableFileIsKeptAsideAndReplacedByTheNextLine) {
    test::TempDir dir;
    const auto file = dir.path() / "diagnostics.log";
    // The second element's date is not a number. That one bad element makes the whole file
    // undecodable, even though the first element is valid.
    const std::string bad = R"([{"date":1,"text":"a"},{"date":"x","text":"b"}])";
    test::writeFile(file, bad);
    ManualClock clock(at(800'000'000));
    DiagnosticsLog log(file, clock);
    // The valid first element is not salvaged, and the log starts empty.
    EXPECT_TRUE(log.recent().empty());
    const auto names = test::listNames(dir.path());
    ASSERT_EQ(names.size(), 1u); // renamed aside
    EXPECT_EQ(test::readFile(dir.path() / names[0]), bad);
    // An rfind starting at position 0 is a prefix check. The text after the prefix is not checked.
    EXPECT_EQ(names[0].rfind("diagnostics.log.unreadable-", 0), 0u);

    log.log("new");
    const auto stored = readBack(log);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].text, "new");
}

TEST(DiagnosticsLog, DestroyingTheLogWritesWhatIsPending) {
    test::TempDir dir;
    const auto file = dir.path() / "diagnostics.log";
    ManualClock clock(at(800'000'000));
    {
        DiagnosticsLog log(file, clock);
        // The log is destroyed without a flush, and the destructor must write all twenty pending
        // lines.
        for (int i = 0; i < 20; ++i) log.log("line " + std::to_string(i));
    }
    // A second log opened over the file shows what actually reached the disk.
    const auto stored = DiagnosticsLog(file, clock).recent();
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.back().text, "line 19");
}

TEST(DiagnosticsLog, ConcurrentLinesAreAllKeptInEachWritersOrder) {
    test::TempDir dir;
    const auto file = dir.path() / "diagnostics.log";
    ManualClock clock(at(800'000'000));
    DiagnosticsLog log(file, clock);
    constexpr int kThreads = 4, kLines = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) log.log(std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& th : threads) th.join();

    const auto entries = log.recent();
    ASSERT_EQ(entries.size(), std::size_t{kThreads * kLines});
    EXPECT_EQ(readBack(log), entries);
    // Lines from different threads may interleave, but next[t] tracks the index each thread should
    // show next, so any loss, duplicate or reordering within one thread fails.
    std::vector<int> next(kThreads, 0);
    for (const auto& e : entries) {
        const int t = std::stoi(e.text.substr(0, e.text.find(':')));
        EXPECT_EQ(e.text, std::to_string(t) + ":" + std::to_string(next[t]++));
    }
}
