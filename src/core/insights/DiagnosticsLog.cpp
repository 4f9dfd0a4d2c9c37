#include "core/insights/DiagnosticsLog.h"

#include "core/base/AtomicFile.h"
#include "core/platform/VolumeLister.h"
#include "core/store/SupportFolder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vesk {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // U+2026

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text is the folder itself or lies below it.
bool within(std::string_view path, std::string_view folder) {
    return !folder.empty() && startsWith(path, folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// A drive's path keeps only that it is a drive (and a card's DCIM folder), in the form of its
// system: "/Volumes/<card>" for a macOS volume, "/media/<card>" for a Linux mount point.
std::string cardForm(std::string_view path) {
    const bool dcim = path.find("/DCIM") != std::string_view::npos;
    const std::string_view root = startsWith(path, "/Volumes") ? "/Volumes/<card>" : "/media/<card>";
    return std::string(root) + std::string(dcim ? "/DCIM/" : "/") + std::string(kEllipsis);
}

std::string homeForm() { return "<home>/" + std::string(kEllipsis); }
std::string tmpForm() { return "<tmp>/" + std::string(kEllipsis); }

// Byte length of the white-space character at pos (ASCII blanks and the Unicode space separators,
// line and paragraph separators), 0 when there is none.
std::size_t whitespaceLength(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t k) { return pos + k < s.size() ? static_cast<unsigned char>(s[pos + k]) : 0u; };
    const unsigned c = byte(0);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && (byte(1) == 0xA0 || byte(1) == 0x85)) return 2;
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
    if (c == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 ||
                                         byte(2) == 0xA9 || byte(2) == 0xAF))
        return 3;
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
    return 0;
}

// A root of the Linux forms must end at a name boundary ("/tmp," but not "/tmpfiles").
bool endsName(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return true;
    const char c = s[pos];
    const bool wordChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
    return !wordChar;
}

// Roots as the line scanner sees them: the four of the macOS forms match anywhere (so "/various"
// gives "/var/…ious"), the Linux ones only as whole names.
struct Root {
    std::string_view name;
    bool needsBoundary;
};
constexpr std::array<Root, 10> kRoots{{{"/Volumes", false}, {"/Users", false}, {"/private", false},
                                       {"/var", false}, {"/media", true}, {"/run", true},
                                       {"/mnt", true}, {"/home", true}, {"/root", true}, {"/tmp", true}}};

std::string normalisedPlace(const char* value) {
    std::string p = value ? value : "";
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() < 2 || p.front() != '/') return {};
    return p;
}

constexpr std::string_view kMarkOpen = "\xE2\x81\xA8";  // U+2068, opens a marked path
constexpr std::string_view kMarkClose = "\xE2\x81\xA9"; // U+2069, closes it

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Punctuation that closes a path written into a sentence ("'…'", "(…)", "…: error"); it is kept
// out of the run, so the line around the placeholder stays as it was written.
bool isClosingPunctuation(char c) {
    return c == '\'' || c == '"' || c == ')' || c == ']' || c == '>' || c == ':' || c == ',' || c == ';';
}

char closerOf(char opener) {
    switch (opener) {
    case '\'': return '\'';
    case '"': return '"';
    case '(': return ')';
    case '[': return ']';
    default: return 0;
    }
}

// A word that reads as a file name: a stem, a dot and an extension of up to five letters and
// digits, at least one of them a letter ("Day.MP4", not "1.5" or "etc.").
bool looksLikeFileName(std::string_view word) {
    while (!word.empty() && isClosingPunctuation(word.back())) word.remove_suffix(1);
    const auto dot = word.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == word.size() || word.size() - dot - 1 > 5) return false;
    bool letter = false;
    for (const char c : word.substr(dot + 1)) {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && !(c >= '0' && c <= '9')) return false;
        letter = letter || alpha;
    }
    return letter;
}

// Whether a run ends in the name of a drive or a home folder ("/media/ann/OTHER",
// "/run/media/ann/OTHER", "/mnt/My", "/home/Ann"), where a label or a person's name with a blank
// goes on with a capital or a digit ("OTHER CARD", "Ann Lee").
bool atNameLevel(std::string_view run) {
    const auto slashes = static_cast<std::size_t>(std::count(run.begin(), run.end(), '/'));
    if (startsWith(run, "/home/") || startsWith(run, "/mnt/")) return slashes == 2;
    if (startsWith(run, "/media/")) return slashes == 3;
    if (startsWith(run, "/run/media/")) return slashes == 4;
    return false;
}

// Where the path that starts at start, and whose root or known place ends at headEnd, ends.
// - Written right after an opening quote or bracket: at the matching closer, blanks included.
// - Otherwise up to white space; across a single blank when the next word goes on with the path
//   (it holds a "/" or reads as a file name: "My Pictures/Family Trip/IMG.JPG", or it goes on
//   with a capital the name of a drive or a home folder: "OTHER CARD"), unless the run
//   already ends in closing punctuation or is a placeholder; closing punctuation at its end is
//   left out.
std::size_t pathEnd(std::string_view line, std::size_t start, std::size_t headEnd) {
    if (start > 0) {
        if (const char closer = closerOf(line[start - 1]); closer != 0) {
            const std::size_t close = line.find(closer, headEnd);
            const std::size_t lineEnd = line.find('\n', headEnd);
            if (close != std::string_view::npos && close < lineEnd) return close;
        }
    }
    if (headEnd >= line.size() || line[headEnd] != '/') return headEnd;
    const auto wordEnd = [&line](std::size_t from) {
        while (from < line.size() && whitespaceLength(line, from) == 0) ++from;
        return from;
    };
    std::size_t end = wordEnd(headEnd);
    while (end + 1 < line.size() && line[end] == ' ' && whitespaceLength(line, end + 1) == 0) {
        const std::string_view run = line.substr(start, end - start);
        if (isClosingPunctuation(run.back()) || run.ends_with(kEllipsis)) break;
        const std::size_t next = wordEnd(end + 1);
        const std::string_view word = line.substr(end + 1, next - end - 1);
        const char first = word.front();
        if (first == '/' || first == '~' || first == '<' || first == '\\' || startsWith(word, kMarkOpen)) break;
        const bool capital = (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9');
        if (word.find('/') == std::string_view::npos && !looksLikeFileName(word) && !(capital && atNameLevel(run)))
            break;
        end = next;
    }
    while (end > headEnd && isClosingPunctuation(line[end - 1])) --end;
    return end;
}

// Length of the path-like run that starts at pos, 0 when none starts there. A run is a root or a
// known place followed, when the next character is "/", by the rest of its path (pathEnd).
std::size_t runLength(std::string_view line, std::size_t pos, const PathRedactor::Places& places) {
    std::size_t head = 0;
    const std::string_view rest = line.substr(pos);
    for (const Root& r : kRoots)
        if (startsWith(rest, r.name) && (!r.needsBoundary || endsName(rest, r.name.size()))) {
            head = r.name.size();
            break;
        }
    for (const std::string& place : {places.home, places.temporary})
        if (!place.empty() && startsWith(rest, place) && endsName(rest, place.size()))
            head = std::max(head, place.size());
    for (const std::string& volume : places.volumes)
        if (startsWith(rest, volume) && endsName(rest, volume.size())) head = std::max(head, volume.size());
    if (head == 0) return 0;
    return pathEnd(line, pos, pos + head) - pos;
}

// Length of a "~/…" or "~user/…" run at pos (a home folder written the shell's way), 0 when none.
std::size_t tildeRunLength(std::string_view line, std::size_t pos) {
    if (pos > 0 && (isNameChar(line[pos - 1]) || line[pos - 1] == '/')) return 0;
    std::size_t end = pos + 1;
    while (end < line.size() && isNameChar(line[end])) ++end;
    if (end >= line.size() || line[end] != '/') return 0; // "~" or "~ann" alone names no path
    return pathEnd(line, pos, end) - pos;
}

PathRedactor::Places normalised(const PathRedactor::Places& places) {
    PathRedactor::Places out{normalisedPlace(places.home.c_str()), normalisedPlace(places.temporary.c_str())};
    for (const std::string& volume : places.volumes)
        if (auto v = normalisedPlace(volume.c_str()); !v.empty()) out.volumes.push_back(std::move(v));
    return out;
}

// redact() with places already normalised.
std::string placeholderOf(std::string_view path, const PathRedactor::Places& places) {
    if (startsWith(path, "/Volumes/")) return cardForm(path);
    if (startsWith(path, "/Users/")) return homeForm();
    if (startsWith(path, "/private/var/folders") || startsWith(path, "/var/folders")) return tmpForm();
    if (startsWith(path, "/media/") || startsWith(path, "/run/media/") || startsWith(path, "/mnt/"))
        return cardForm(path);
    // The temporary folder may lie inside the home folder: the longer place decides.
    const bool inHome = within(path, places.home);
    const bool inTemp = within(path, places.temporary);
    if (inHome && inTemp) return places.temporary.size() >= places.home.size() ? tmpForm() : homeForm();
    if (inTemp) return tmpForm();
    if (inHome || startsWith(path, "/home/") || within(path, "/root")) return homeForm();
    if (within(path, "/tmp") || within(path, "/var/tmp")) return tmpForm();

    std::size_t i = 0;
    while (i < path.size() && path[i] == '/') ++i;
    if (i == path.size()) return std::string(kEllipsis);
    const std::size_t end = path.find('/', i);
    return "/" + std::string(path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)) + "/" +
           std::string(kEllipsis);
}

} // namespace

PathRedactor::Places PathRedactor::Places::current() {
    Places places{normalisedPlace(std::getenv("HOME")), normalisedPlace(std::getenv("TMPDIR"))};
    for (const auto& mountPoint : VolumeLister::mountPoints())
        if (auto v = normalisedPlace(mountPoint.c_str()); !v.empty()) places.volumes.push_back(std::move(v));
    return places;
}

std::string PathRedactor::redact(std::string_view path) { return redact(path, Places::current()); }

std::string PathRedactor::redact(std::string_view path, const Places& places) {
    return placeholderOf(path, normalised(places));
}

std::string PathRedactor::mark(const std::filesystem::path& path) {
    return std::string(kMarkOpen) + path.string() + std::string(kMarkClose);
}

std::string PathRedactor::markKnown(std::string_view text, const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> known;
    for (const auto& p : paths)
        if (std::string t = p.string(); t.size() > 1 && t.front() == '/') {
            while (t.size() > 1 && t.back() == '/') t.pop_back();
            known.push_back(std::move(t));
        }
    // The longest first: a file inside a known folder is marked as the file.
    std::sort(known.begin(), known.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        for (const std::string& k : known)
            if (startsWith(text.substr(i), k) && endsName(text, i + k.size())) {
                length = k.size();
                break;
            }
        if (length == 0) {
            out.push_back(text[i++]);
            continue;
        }
        // What follows below the known path goes with it.
        const std::size_t end = pathEnd(text, i, i + length);
        out += kMarkOpen;
        out.append(text.substr(i, end - i));
        out += kMarkClose;
        i = end;
    }
    return out;
}

std::string PathRedactor::redactLine(std::string_view line) { return redactLine(line, Places::current()); }

std::string PathRedactor::redactLine(std::string_view line, const Places& places) {
    const Places known = normalised(places);
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        if (startsWith(line.substr(i), kMarkOpen)) {
            // A marked path: replaced whole, whatever it holds, marks included.
            const std::size_t from = i + kMarkOpen.size();
            const std::size_t close = line.find(kMarkClose, from);
            if (close == std::string_view::npos) {
                i = from; // a stray mark is dropped
                continue;
            }
            const std::string_view path = line.substr(from, close - from);
            if (startsWith(path, "/")) out += placeholderOf(path, known);
            else if (startsWith(path, "~")) out += homeForm();
            else out += kEllipsis; // a bare name tells nothing of its place and is a name all the same
            i = close + kMarkClose.size();
            continue;
        }
        if (line[i] == '/') {
            if (const std::size_t n = runLength(line, i, known); n > 0) {
                out += placeholderOf(line.substr(i, n), known);
                i += n;
                continue;
            }
        } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '/') {
            // JSON-escaped ("\/media\/ann\/EOS DIGITAL\/…"): the run is found in the unescaped text
            // (at most the next 4 KiB) and replaced in escaped form.
            std::string plain;
            std::vector<std::size_t> source; // where each byte of plain starts in line
            std::size_t k = i;
            while (k < line.size() && line[k] != '"' && plain.size() < 4096) { // '"' ends the JSON text
                const bool escaped = line[k] == '\\' && k + 1 < line.size() && line[k + 1] == '/';
                source.push_back(k);
                plain.push_back(escaped ? '/' : line[k]);
                k += escaped ? 2 : 1;
            }
            if (const std::size_t n = runLength(plain, 0, known); n > 0) {
                const std::string placeholder = placeholderOf(std::string_view(plain).substr(0, n), known);
                for (const char c : placeholder) {
                    if (c == '/') out.push_back('\\');
                    out.push_back(c);
                }
                i = n < source.size() ? source[n] : k;
                continue;
            }
        } else if (line[i] == '~') {
            if (const std::size_t n = tildeRunLength(line, i); n > 0) {
                out += homeForm();
                i += n;
                continue;
            }
        }
        out.push_back(line[i]);
        ++i;
    }
    return out;
}

Json DiagnosticsLog::Entry::toJson() const {
    return Json{{"date", dates::toSecondsSince2001(date)}, {"text", text}};
}

DiagnosticsLog::Entry DiagnosticsLog::Entry::fromJson(const Json& value) {
    json::requireObject(value, "diagnostics entry");
    return {dates::fromSecondsSince2001(json::requireNumber(value, "date")), json::requireString(value, "text")};
}

std::filesystem::path DiagnosticsLog::defaultURL() { return support::folder() / "diagnostics.log"; }

DiagnosticsLog& DiagnosticsLog::shared() {
    static DiagnosticsLog log(defaultURL());
    return log;
}

DiagnosticsLog::DiagnosticsLog(std::filesystem::path url, const Clock& clock) : url_(std::move(url)), clock_(clock) {
    auto loaded = files::readDecodedOrKeepAside(url_, clock_.now(), [](const std::string& bytes) {
        std::vector<Entry> entries;
        const Json document = json::parse(bytes);
        for (const Json& e : json::requireArray(document, "diagnostics log")) entries.push_back(Entry::fromJson(e));
        return entries;
    });
    if (loaded) entries_ = std::move(*loaded);
}

DiagnosticsLog::~DiagnosticsLog() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    writerWake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void DiagnosticsLog::log(std::string_view line) noexcept {
    try {
        Entry entry{clock_.now(), json::sanitizeUtf8(PathRedactor::redactLine(line))};
        std::unique_lock guard(lock_);
        entries_.push_back(std::move(entry));
        const Date cutoff = clock_.now() - retention;
        std::erase_if(entries_, [&](const Entry& e) { return e.date < cutoff; });
        if (entries_.size() > maxEntries)
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - maxEntries));
        ++logged_;
        if (!closing_ && !writer_.joinable()) {
            try {
                writer_ = std::thread([this] { writeLoop(); });
            } catch (...) {
                // No thread to be had: this line is written below, and the next one tries again.
            }
        }
        // A writer that has not ended sees this line before it ends.
        if (writer_.joinable() && !writerDone_) {
            guard.unlock();
            writerWake_.notify_one();
            return;
        }
        guard.unlock();
        writePending();
    } catch (...) {
        // Logging never fails its caller (allocation failure is the only way here).
    }
}

void DiagnosticsLog::flush() {
    std::unique_lock guard(lock_);
    const std::uint64_t target = logged_;
    flushWake_.wait(guard, [&] { return settled_ >= target; });
}

void DiagnosticsLog::writeLoop() noexcept {
    std::unique_lock guard(lock_);
    for (;;) {
        writerWake_.wait(guard, [&] { return settled_ < logged_ || closing_; });
        if (settled_ >= logged_) { // closing, nothing pending
            writerDone_ = true;
            return;
        }
        guard.unlock();
        writePending();
        guard.lock();
    }
}

void DiagnosticsLog::writePending() noexcept {
    std::lock_guard writing(writing_);
    std::uint64_t covered = 0;
    try {
        std::vector<Entry> snapshot;
        {
            std::lock_guard guard(lock_);
            if (settled_ >= logged_) return; // an earlier write already held these lines
            snapshot = entries_;
            covered = logged_;
        }
        Json array = Json::array();
        for (const Entry& e : snapshot) array.push_back(e.toJson());
        // On failure the entries stay in memory; the next line rewrites the whole file.
        files::tryWriteAtomically(url_, json::dumpCompact(array));
    } catch (...) {
        // Out of memory: counted as a failed write, so flush() does not wait for it.
    }
    {
        std::lock_guard guard(lock_);
        if (covered == 0) covered = logged_; // the snapshot itself failed
        settled_ = std::max(settled_, covered);
    }
    flushWake_.notify_all();
}

std::vector<DiagnosticsLog::Entry> DiagnosticsLog::recent() const {
    std::lock_guard guard(lock_);
    const Date cutoff = clock_.now() - retention;
    std::vector<Entry> out;
    for (const Entry& e : entries_)
        if (e.date >= cutoff) out.push_back(e);
    return out;
}

} // namespace vesk
