#include "core/insights/ImportReport.h"

#include "core/base/FileSize.h"
#include "core/base/Unicode.h"
#include "core/base/Uuid.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "core/records/CameraName.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace vesk {

namespace {

// A name, path or message as one line of the report: bytes that are no UTF-8 become U+FFFD,
// control characters a visible escape ("\n", "\t", "\x1B", "\u0085") and a backslash two, so a
// name can neither break its list item nor put raw bytes into the file, and an escape never reads
// like a name's own characters.
std::string shown(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : unicode::decodeUtf8(text)) {
        char escape[8];
        if (c == U'\\') out += "\\\\";
        else if (c == U'\n') out += "\\n";
        else if (c == U'\r') out += "\\r";
        else if (c == U'\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            out += escape;
        } else if (c >= 0x80 && c <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += unicode::encodeUtf8(c);
        }
    }
    return out;
}

// text (already shown) as a Markdown code span that reads back unchanged: fenced by one more
// back-quote than its longest run of them, and padded with a blank on each side when it starts or
// ends with a back-quote or a blank (one such blank is stripped on reading).
std::string codeSpan(const std::string& text)
{
    std::size_t longest = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '`') {
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i < text.size() && text[i] == '`') ++run, ++i;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    const bool allBlank = text.find_first_not_of(' ') == std::string::npos;
    const bool pad = !text.empty() && !allBlank &&
                     (text.front() == '`' || text.back() == '`' || text.front() == ' ' || text.back() == ' ');
    return pad ? fence + " " + text + " " + fence : fence + text + fence;
}

// A name outside a code span: shown, with a back-quote escaped so it opens no code span.
std::string plain(std::string_view text)
{
    std::string out;
    for (const char c : shown(text)) {
        if (c == '`') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string ImportReport::cameraLabel(const std::optional<std::string>& displayName)
{
    return displayName ? *displayName : std::string("Unknown");
}

std::string ImportReport::fileName(Date now, const std::optional<std::string>& cameraDisplayName)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(now));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &utc);
    // A camera name from a file or a typed one may hold "/" or control characters.
    return std::string(stamp) + " " + cameraName::fromRead(cameraLabel(cameraDisplayName)) + ".md";
}

std::string ImportReport::filesAndSidecars(std::int64_t files, std::int64_t sidecars)
{
    std::string text = std::to_string(files) + " files";
    if (sidecars > 0) text += " and " + std::to_string(sidecars) + (sidecars == 1 ? " sidecar" : " sidecars");
    return text;
}

std::string ImportReport::summaryLine(std::int64_t copied, std::int64_t sidecars, std::int64_t bytes,
                                      const std::vector<std::int64_t>& received, std::int64_t skipped,
                                      std::int64_t failed, bool cancelled)
{
    // How many drives got each count, most files first.
    std::map<std::int64_t, std::int64_t, std::greater<>> drivesBy;
    for (const std::int64_t n : received) ++drivesBy[n];
    std::string text = "Copied " + filesAndSidecars(copied, sidecars) + " (" + formatFileSize(bytes) + ")";
    if (drivesBy.size() <= 1 && (drivesBy.empty() || drivesBy.begin()->first == copied)) {
        text += " to " + std::to_string(received.size()) + " drive(s)";
    } else {
        // A drive that got nothing is no destination of the copies: the failures say the rest.
        const char* separator = ": ";
        for (const auto& [files, drives] : drivesBy) {
            if (files == 0) continue;
            text += separator + std::to_string(files) + " to " + std::to_string(drives) + " drive(s)";
            separator = ", ";
        }
    }
    if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped";
    if (failed > 0) text += ", " + std::to_string(failed) + " FAILED";
    return cancelled ? "Cancelled \u2014 " + text : text;
}

ImportReport::Notice ImportReport::notice(const std::string& summaryLine, bool cancelled, bool complete,
                                          const std::optional<std::string>& cameraDisplayName,
                                          const StaysOnCard& staysOnCard)
{
    std::string title = cancelled ? "Import cancelled"
                        : !complete ? "Import finished with errors"
                        : staysOnCard.empty() ? "Import complete"
                                              : "Import finished \u2014 keep the card";
    std::string body = cameraDisplayName.value_or("Camera") + ": " + summaryLine;
    if (!staysOnCard.empty()) body += ". " + staysOnCard.line();
    return {std::move(title), std::move(body)};
}

std::string ImportReport::longDateShortTime(Date when, std::string_view icuLocale)
{
    const icu::Locale locale = icuLocale.empty() ? icu::Locale::getDefault()
                                                 : icu::Locale::createCanonical(std::string(icuLocale).c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, locale));
    if (!format) return dates::localDateTimeText(when);
    // The zone of this moment (TZ or the system's), not the one ICU cached at its start.
    format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    const double millis = static_cast<double>(dates::toUnixMillisFloor(when));
    icu::UnicodeString out;
    format->format(millis, out);
    // Plain blanks where newer locale data puts narrow no-break spaces (before "PM"): the report
    // is plain text read in any editor.
    out.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x202F)), icu::UnicodeString(" "));
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string ImportReport::text(const ImportEngine::Summary& summary, const std::optional<std::string>& cameraDisplayName,
                               const std::vector<Destination>& destinations, Date now, std::string_view icuLocale,
                               const Ending& ending)
{
    const auto copied = summary.copied();
    const auto skipped = summary.skipped();
    const auto failed = summary.failed();
    const auto code = [](std::string_view text) { return codeSpan(shown(text)); };
    // Each file counted once, as the summary line and History count it: every file and sidecar
    // the run wrote a copy of, also one that failed at another library (among the failed too).
    std::int64_t files = 0;
    std::int64_t sidecars = 0;
    for (const auto& r : copied) (r.file.mediaType == MediaType::sidecar ? sidecars : files) += 1;
    std::string t;
    t += "# Vesk Import \u2014 " + longDateShortTime(now, icuLocale) + "\n\n";
    t += "- Camera: " + plain(cameraLabel(cameraDisplayName)) + "\n";
    t += "- Destinations:\n";
    for (const auto& d : destinations) t += "  - " + plain(d.name) + " (" + code(d.path) + ")\n";
    // Files as the finished view counts them, and the sidecars copied with them.
    t += "- Copied: " + filesAndSidecars(files, sidecars) + ", " + formatFileSize(summary.totalBytesCopied()) + "\n";
    t += "- Skipped: " + std::to_string(skipped.size()) + " \u00B7 Failed: " + std::to_string(failed.size()) + "\n";
    if (ending.cancelled) t += "- Cancelled: the run was stopped before every file was copied\n";
    if (!ending.staysOnCard.empty()) t += "- " + ending.staysOnCard.line() + "\n";
    t += "\n";
    if (!copied.empty()) {
        t += "## Copied\n\n";
        for (const auto& r : copied) {
            // The copies this run wrote; a library that held the file already is named as such.
            t += "- " + code(r.file.fileName) + " \u2192 ";
            const auto written = r.written();
            std::string already;
            bool first = true;
            for (const auto& path : r.destinationPaths) {
                const bool wrote = std::find(written.begin(), written.end(), path) != written.end();
                if (!wrote) {
                    already += (already.empty() ? "" : ", ") + code(path);
                    continue;
                }
                t += (first ? "" : ", ") + code(path);
                first = false;
            }
            if (!already.empty()) t += " (already there: " + already + ")";
            t += "\n";
        }
    }
    if (!failed.empty()) {
        t += "\n## Failed\n\n";
        for (const auto& r : failed) {
            // A file that failed at some libraries only is listed once for each of them.
            if (!r.failedDestinations.empty()) {
                for (const auto& d : r.failedDestinations)
                    t += "- " + code(r.file.fileName) + " at " + code(d.root.native()) + ": " + plain(d.error) + "\n";
                continue;
            }
            t += "- " + code(r.file.fileName) + ": " +
                 (r.error && !r.error->empty() ? plain(*r.error) : std::string("unknown error")) + "\n";
        }
    }
    const StaysOnCard& stays = ending.staysOnCard;
    if (!stays.notCopied.empty() || !stays.leftOut.empty() || !stays.files.empty()) {
        t += "\n## Only on the card\n\n";
        std::vector<std::filesystem::path> files = stays.notCopied;
        files.insert(files.end(), stays.leftOut.begin(), stays.leftOut.end());
        files.insert(files.end(), stays.files.begin(), stays.files.end());
        for (const auto& f : files) t += "- " + code(f.native()) + "\n";
    }
    // Found on the libraries by size and time, but the run ended before it read them: unproven.
    if (!stays.unchecked.empty()) {
        t += "\n## Not checked against the libraries\n\n";
        for (const auto& f : stays.unchecked) t += "- " + code(f.native()) + "\n";
    }
    return t;
}

std::optional<std::filesystem::path> ImportReport::write(const std::filesystem::path& folder, const std::string& name,
                                                         const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path temp = folder / (".report-" + Uuid::random().toString() + ".tmp");
    try {
        {
            fs::UniqueFd fd = fs::createExclusive(temp, 0644);
            if (!io::writeAll(fd.get(), text.data(), text.size()))
                throw std::system_error(errno, std::generic_category(), "write");
            fs::fsyncFd(fd.get());
        }
        const std::string stem = fs::stem(name);
        const std::string ext = fs::pathExtension(std::string_view(name));
        for (int n = 1; n <= 999; ++n) {
            const std::string candidate =
                n == 1 ? name : stem + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
            const std::filesystem::path target = folder / candidate;
            if (fs::renameNoReplace(temp, target) == fs::RenameOutcome::renamed) {
                try {
                    fs::fsyncDirectory(folder);
                } catch (const std::exception&) {
                }
                return target;
            }
        }
    } catch (const std::exception&) {
    }
    ::unlink(temp.c_str());
    return std::nullopt;
}

} // namespace vesk
