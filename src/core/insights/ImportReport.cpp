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

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace vesk {

namespace {

constexpr std::string_view backQuote = "`";

// A name, path or message as one line of the report: bytes that are no UTF-8 become U+FFFD and
// control characters a visible escape ("\n", "\t", "\x1B", "\u0085"), so a name can neither
// break its list item nor put raw bytes into the file.
std::string shown(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : unicode::decodeUtf8(text)) {
        char escape[8];
        if (c == U'\n') out += "\\n";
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

std::string ImportReport::summaryLine(std::int64_t copied, std::int64_t bytes, std::int64_t drives,
                                      std::int64_t skipped, std::int64_t failed, bool cancelled)
{
    std::string text = "Copied " + std::to_string(copied) + " files (" + formatFileSize(bytes) + ") to " +
                       std::to_string(drives) + " drive(s)";
    if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped";
    if (failed > 0) text += ", " + std::to_string(failed) + " FAILED";
    return cancelled ? "Cancelled \u2014 " + text : text;
}

ImportReport::Notice ImportReport::notice(const std::string& summaryLine, bool cancelled, bool complete,
                                          const std::optional<std::string>& cameraDisplayName)
{
    return {cancelled ? "Import cancelled" : (complete ? "Import complete" : "Import finished with errors"),
            cameraDisplayName.value_or("Camera") + ": " + summaryLine};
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
                               const std::vector<Destination>& destinations, Date now, std::string_view icuLocale)
{
    const auto copied = summary.copied();
    const auto skipped = summary.skipped();
    const auto failed = summary.failed();
    std::string t;
    t += "# Vesk Import \u2014 " + longDateShortTime(now, icuLocale) + "\n\n";
    t += "- Camera: " + shown(cameraLabel(cameraDisplayName)) + "\n";
    t += "- Destinations:\n";
    for (const auto& d : destinations)
        t += "  - " + shown(d.name) + " (" + std::string(backQuote) + shown(d.path) + std::string(backQuote) + ")\n";
    t += "- Copied: " + std::to_string(copied.size()) + " files, " + formatFileSize(summary.totalBytesCopied()) + "\n";
    t += "- Skipped: " + std::to_string(skipped.size()) + " \u00B7 Failed: " + std::to_string(failed.size()) + "\n\n";
    if (!copied.empty()) {
        t += "## Copied\n\n";
        for (const auto& r : copied) {
            t += "- `" + shown(r.file.fileName) + "` \u2192 ";
            for (std::size_t i = 0; i < r.destinationPaths.size(); ++i) {
                if (i) t += ", ";
                t += "`" + shown(r.destinationPaths[i]) + "`";
            }
            t += "\n";
        }
    }
    if (!failed.empty()) {
        t += "\n## Failed\n\n";
        for (const auto& r : failed) {
            // A file that failed at some libraries only is listed once for each of them.
            if (!r.failedDestinations.empty()) {
                for (const auto& d : r.failedDestinations)
                    t += "- `" + shown(r.file.fileName) + "` at `" + shown(d.root.native()) + "`: " + shown(d.error) + "\n";
                continue;
            }
            t += "- `" + shown(r.file.fileName) + "`: " +
                 (r.error && !r.error->empty() ? shown(*r.error) : std::string("unknown error")) + "\n";
        }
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
