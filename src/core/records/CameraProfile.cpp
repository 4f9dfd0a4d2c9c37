/*
 * Converts camera profiles to and from their JSON objects and holds the built-in table. toJson and
 * fromJson use the same eight key names, so a written profile reads back equal, and the two free
 * functions apply them element by element to arrays. builtIn builds its list once, on its first
 * call, and hands every caller a reference to that one list.
 */
#include "core/records/CameraProfile.h"

namespace vesk {

Json CameraProfile::toJson() const {
    Json o = Json::object();
    o["id"] = id;
    o["displayName"] = displayName;
    o["volumeNameHints"] = volumeNameHints;
    o["dcimFolderHints"] = dcimFolderHints;
    o["signatureExtensions"] = signatureExtensions;
    o["filenamePrefixes"] = filenamePrefixes;
    o["includeExtensions"] = includeExtensions;
    o["exactPrefixMatch"] = exactPrefixMatch;
    return o;
}

CameraProfile CameraProfile::fromJson(const Json& object) {
    json::requireObject(object, "camera profile");
    CameraProfile p;
    p.id = json::requireString(object, "id");
    p.displayName = json::requireString(object, "displayName");
    p.volumeNameHints = json::stringArray(object, "volumeNameHints");
    p.dcimFolderHints = json::stringArray(object, "dcimFolderHints");
    p.signatureExtensions = json::stringArray(object, "signatureExtensions");
    p.filenamePrefixes = json::stringArray(object, "filenamePrefixes");
    p.includeExtensions = json::stringArray(object, "includeExtensions");
    p.exactPrefixMatch = json::optionalBool(object, "exactPrefixMatch").value_or(false);
    return p;
}

Json toJson(const std::vector<CameraProfile>& profiles) {
    Json a = Json::array();
    for (const auto& p : profiles) a.push_back(p.toJson());
    return a;
}

std::vector<CameraProfile> cameraProfilesFromJson(const Json& array) {
    json::requireArray(array, "camera profiles");
    std::vector<CameraProfile> out;
    out.reserve(array.size());
    // fromJson throws on a bad element, so this function returns nothing and no partial list
    // reaches the caller.
    for (const auto& e : array) out.push_back(CameraProfile::fromJson(e));
    return out;
}

const std::vector<CameraProfile>& CameraProfile::builtIn() {
    using L = std::vector<std::string>;
    // Arguments follow the field order: id, display name, volume hints, DCIM folder hints,
    // signature extensions, filename prefixes; includeExtensions stays empty and exactPrefixMatch
    // false for every built-in. The brace list depends on the struct's field order, so a new or
    // moved field must be matched here.
    auto make = [](std::string id, std::string name, L volume, L dcim, L signature, L prefixes) {
        return CameraProfile{std::move(id), std::move(name), std::move(volume), std::move(dcim),
                             std::move(signature), std::move(prefixes), {}, false};
    };
    // A function-local static is initialised once, on first call, even with concurrent callers,
    // and lives until program exit, so the returned reference stays valid. Profiles with empty
    // hint lists can be told apart only by their filename prefixes.
    static const std::vector<CameraProfile> profiles = {
        make("sony", "Sony", {"ILCE", "SONY", "PMHOME"}, {"MSDCF"}, {"arw"}, {"DSC", "C"}),
        make("nikon", "Nikon", {"NIKON"}, {"NIKON"}, {"nef"}, {"DSC_", "_DSC", "DSCN", "CSC_", "RSC_"}),
        make("fujifilm", "Fujifilm", {"FUJIFILM", "FUJI"}, {"_FUJI", "FUJI"}, {"raf"}, {"DSCF"}),
        make("canon", "Canon", {"CANON", "EOS"}, {"CANON", "EOS"}, {"cr3", "cr2"}, {"IMG_"}),
        make("ricoh", "Ricoh", {"RICOH", "GR3", "GRIII"}, {"RICOH", "_RICO"}, {"dng"}, {"R", "RICOH"}),
        make("dji", "DJI", {"DJI", "OSMO"}, {"DJI_"}, {"lrf"}, {"DJI_"}),
        make("gopro", "GoPro", {}, {}, {}, {"GX", "GH", "GOPR", "GPBK", "GPFR"}),
        make("insta360", "Insta360", {"INSTA360", "INSTA"}, {"CAMERA0", "FILEINFO"}, {"insv", "insp"}, {"LRV"}),
        make("pentax", "Pentax", {}, {}, {}, {"IMGP", "MGP_"}),
        make("casio", "Casio", {}, {}, {}, {"CIMG"}),
        make("kyocera", "Kyocera", {}, {}, {}, {"KIF_"}),
        make("minolta", "Minolta", {}, {}, {}, {"PICT"}),
        make("samsung", "Samsung", {}, {}, {}, {"SAM_", "SDC"}),
        make("sanyo", "Sanyo", {}, {}, {}, {"SANY"}),
        make("hp", "HP", {}, {}, {}, {"HPIM"}),
        make("pixel", "Pixel", {}, {}, {}, {"PXL_"}),
    };
    return profiles;
}

} // namespace vesk
