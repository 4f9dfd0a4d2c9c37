/*
 * Reads and writes the machine's configuration as JSON. toJson and fromJson map the three keys to
 * the libraries, the named cameras and the folder layout; load decodes a file through them, with
 * no value from the helper giving the default configuration; save writes the pretty-printed
 * document atomically after making its folder.
 */
#include "core/store/AppConfig.h"

#include "core/base/AtomicFile.h"
#include "core/store/SupportFolder.h"

namespace vesk {

std::filesystem::path AppConfig::defaultURL() { return support::folder() / "config.json"; }

Json AppConfig::toJson() const {
    Json libraries = Json::array();
    for (const auto& d : destinations) libraries.push_back(d.toJson());
    Json out = Json::object();
    out["customProfiles"] = vesk::toJson(customProfiles);
    out["destinations"] = std::move(libraries);
    out["pathTemplate"] = pathTemplate.toJson();
    return out;
}

AppConfig AppConfig::fromJson(const Json& object) {
    json::requireObject(object, "configuration");
    AppConfig config;
    // A missing key leaves the default; a present one must be an array, and no element failure is
    // caught here, so one bad element fails the whole document.
    if (const Json* list = json::optionalKey(object, "destinations")) {
        for (const auto& e : json::requireArray(*list, "destinations")) config.destinations.push_back(Destination::fromJson(e));
    }
    if (const Json* profiles = json::optionalKey(object, "customProfiles"))
        config.customProfiles = cameraProfilesFromJson(*profiles);
    if (const Json* layout = json::optionalKey(object, "pathTemplate")) config.pathTemplate = PathTemplate::fromJson(*layout);
    return config;
}

AppConfig AppConfig::load(const std::filesystem::path& file, const Clock& clock) {
    auto config = files::readDecodedOrKeepAside(file, clock.now(), [](const std::string& bytes) {
        return fromJson(json::parse(bytes));
    });
    // When the helper yields no value, a default AppConfig with the default path template results.
    return config ? std::move(*config) : AppConfig{};
}

void AppConfig::save(const std::filesystem::path& file) const {
    // A bare file name has no parent path, so the current folder is ensured instead; the folder is
    // made here, which is why the write is told not to make it.
    support::ensureFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
    files::writeAtomically(file, json::dumpPretty(toJson()), /*createFolder=*/false);
}

} // namespace vesk
