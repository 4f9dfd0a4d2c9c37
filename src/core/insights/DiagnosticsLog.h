#pragma once
// The redacted breadcrumb log: short lines about what the application did, kept 48 hours and at
// most 400 of them in "diagnostics.log" (a compact JSON array) in the support folder. Every line
// is redacted when it is logged, so no person's, card's or temporary file's path is ever stored.
// Logging only touches memory; the file is rewritten by the log's own writer thread, so a slow
// disk never holds up the thread that logs (the GUI thread among them).

#include "core/base/Date.h"
#include "core/base/Json.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vesk {

// Replaces paths that can name a person, a card or a temporary file by placeholder forms that keep
// only the kind of place.
struct PathRedactor {
    // The places of this user that have no fixed root: $HOME and $TMPDIR, and the mount points of
    // the mounted volumes. Empty, relative or "/" values are ignored. A place is found in a line as
    // a whole, even when it holds white space ("/media/ann/EOS DIGITAL") or is JSON-escaped.
    struct Places {
        std::string home;
        std::string temporary;
        std::vector<std::string> volumes = {};
        static Places current(); // read from the environment and the mount table
    };

    // The placeholder form of one path:
    //   /Volumes/…                                    -> "/Volumes/<card>/DCIM/…" (path holds "/DCIM")
    //                                                   or "/Volumes/<card>/…"
    //   /media/…, /run/media/…, /mnt/…                -> the same in the Linux form, "/media/<card>/…"
    //   /Users/…, /home/<user>, /root, $HOME          -> "<home>/…"
    //   /private/var/folders, /var/folders, /tmp, /var/tmp, $TMPDIR -> "<tmp>/…"
    //   anything else                                 -> "/" + first folder name + "/…", or "…"
    static std::string redact(std::string_view path);
    static std::string redact(std::string_view path, const Places& places);

    // A path put into a log line: enclosed in two invisible marks (U+2068, U+2069), so that
    // redactLine replaces all of it, blanks and punctuation included, and drops the marks. Every
    // path a caller logs goes through this.
    static std::string mark(const std::filesystem::path& path);
    // The same for a text that is not ours (an exception's message): every occurrence of one of
    // the given absolute paths, with what follows it below, is marked.
    static std::string markKnown(std::string_view text, const std::vector<std::filesystem::path>& paths);

    // Replaces every marked path, and every path-like run that starts at one of the roots above,
    // at a known place or at "~" or "~user" (the home form), by its placeholder form; the rest of
    // the line is kept. An unmarked run starts with its root or place, whole; written right after
    // a quote or bracket it ends at the matching closer, otherwise at white space, going on across
    // a blank when the next word continues the path ("Family Trip/IMG.JPG", "Beach Day.MP4"), and
    // closing punctuation at its end stays outside. Runs written JSON-escaped ("\/media\/…")
    // are found too and replaced in that form.
    static std::string redactLine(std::string_view line);
    static std::string redactLine(std::string_view line, const Places& places);
};

class DiagnosticsLog {
public:
    struct Entry {
        Date date;
        std::string text; // already redacted

        Json toJson() const; // {"date": seconds since 2001, "text": …}
        static Entry fromJson(const Json& value); // throws JsonDecodeError
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr std::size_t maxEntries = 400;
    static constexpr std::chrono::seconds retention{172800}; // 48 hours

    // <support folder>/diagnostics.log
    static std::filesystem::path defaultURL();
    // The process-wide log over defaultURL(), created on first use; written out and its writer
    // joined at exit.
    static DiagnosticsLog& shared();

    // Loads the entries stored at url; a file that cannot be decoded is kept aside and the log
    // starts empty. Nothing is pruned or written here.
    explicit DiagnosticsLog(std::filesystem::path url, const Clock& clock = SystemClock::shared());
    DiagnosticsLog(const DiagnosticsLog&) = delete;
    DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;
    // Writes what is still pending, then joins the writer.
    ~DiagnosticsLog();

    // Redacts and appends one line, drops entries older than 48 hours and then the oldest beyond
    // 400, and has the writer rewrite the file atomically; returns without waiting for the disk.
    // Lines logged while a write is under way make one write of the latest entries. Never throws;
    // a failed write keeps the entries in memory and the next one rewrites the whole file.
    // Started on the first line, the writer is the one thread that writes the file; when it
    // cannot be started, or the log is being destroyed, the caller writes the file itself.
    void log(std::string_view line) noexcept;

    // Waits until the file holds every line logged before the call, or writing it failed.
    void flush();

    // The entries of the last 48 hours (an entry exactly 48 hours old included), oldest first.
    std::vector<Entry> recent() const;

    const std::filesystem::path& url() const { return url_; }

private:
    void writeLoop() noexcept;
    // Writes the latest entries unless a write that holds them was already made.
    void writePending() noexcept;

    mutable std::mutex lock_; // guards the entries, the counts and the flags below
    std::vector<Entry> entries_;
    std::filesystem::path url_;
    const Clock& clock_;
    std::uint64_t logged_ = 0;  // lines logged so far
    std::uint64_t settled_ = 0; // of these, the ones a finished write (or failed one) covered
    bool closing_ = false;      // the destructor runs: the writer ends once nothing is pending
    bool writerDone_ = false;   // the writer has ended
    std::condition_variable writerWake_;
    std::condition_variable flushWake_;
    std::mutex writing_; // one file write at a time, snapshots in the order they are written
    std::thread writer_; // started with lock_ held, joined by the destructor
};

} // namespace vesk
