// The layer rules of the source tree. Screens talk to the models, the design kit and the media layer
// only, and each screen area (app/screens/<area>/) keeps to itself: a part two areas use lives in
// app/screens/shared/, which includes no area. The shell (app/shell) builds the window, the services
// and the model and hands the model to the screens; like the screens it never includes an engine.
// Models reach down into the services, the media layer (thumbnail loading, video players) and the
// core, never up into the screens, the design kit or the shell; model headers, which every screen
// reads through AppState.h, include no engine header. Sample data (the models' seed…() operations)
// and the tests' probe() stay out of screens and shell: the shell's one way in is
// PreviewSeeder(state).seed(screen). The kit and the media layer never reach up, nor do the services
// (below the model, beside the kit: a scheme they report is their own plain value); the core knows
// nothing of Qt or the app, and its folders form floors with every include pointing down (or
// sideways inside base and platform).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// Higher floors may include lower ones; a folder may include itself. Base and platform share the
// bottom floor and may include each other; no other two folders of one floor may.
const std::map<std::string, int> kCoreFloors = {
    {"base", 0}, {"platform", 0}, {"records", 1}, {"media", 2}, {"store", 2}, {"engine", 3}, {"insights", 4},
};

std::optional<std::string> coreIncludeRule(const std::string& folder, const std::string& include) {
    static const std::regex coreInclude(R"(^core/([a-z]+)/)");
    std::smatch m;
    if (!std::regex_search(include, m, coreInclude)) return std::nullopt;
    const std::string target = m[1];
    if (target == folder) return std::nullopt;
    if ((folder == "base" || folder == "records") && (target == "store" || target == "engine"))
        return "base and records never include store or engine";
    const auto from = kCoreFloors.find(folder), to = kCoreFloors.find(target);
    if (from == kCoreFloors.end()) return "core/" + folder + " has no floor in the layer rules";
    if (to == kCoreFloors.end()) return "core/" + target + " has no floor in the layer rules";
    const bool sharedBottom = from->second == 0 && to->second == 0;
    if (to->second >= from->second && !sharedBottom)
        return "core/" + folder + " may only include lower floors of the core";
    return std::nullopt;
}

// Model headers that still include an engine header; the list only shrinks. IndexWorker is the
// calendar model's own worker, which no screen includes.
const std::vector<std::string> kModelHeadersOnEngine = {
    "app/model/IndexWorker.h",
};

// The screen area a path lies in ("import" for app/screens/import/…), or empty.
std::string screenArea(const std::string& path) {
    static const std::regex area(R"(^app/screens/([A-Za-z]+)/)");
    std::smatch m;
    return std::regex_search(path, m, area) ? std::string(m[1]) : std::string();
}

// Every broken rule of one file, as "<path>:<line>: <what> (<rule>)". relative is the path below src/.
std::vector<std::string> fileViolations(const stdfs::path& file, const std::string& relative) {
    static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    static const std::regex servicesCall(R"((\.|->)\s*services\s*\(\s*\))");
    static const std::regex seedCall(R"((\.|->)\s*(seed[A-Za-z0-9_]*)\s*\()");
    static const std::regex probeCall(R"((\.|->)\s*probe\s*\(\s*\))");
    static const std::regex previewSeederEntry(R"(PreviewSeeder\s*\([^()]*\)\s*\.\s*seed\s*\()");
    std::vector<std::string> out;
    const auto starts = [&](const char* prefix) { return relative.rfind(prefix, 0) == 0; };
    const bool screen = starts("app/screens/"), model = starts("app/model/"), core = starts("core/");
    const bool shell = starts("app/shell/"), service = starts("app/services/");
    const bool modelHeader = model && relative.ends_with(".h") &&
                             std::find(kModelHeadersOnEngine.begin(), kModelHeadersOnEngine.end(), relative) ==
                                 kModelHeadersOnEngine.end();
    const std::string area = screenArea(relative);
    // The design kit and the media layer (loaders, decoders, players) sit under the screens and
    // beside the model: they hold no application state and never reach up.
    const bool display = starts("app/design/") || starts("app/media/");
    std::string coreFolder;
    if (core) coreFolder = relative.substr(5, relative.find('/', 5) - 5);

    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = relative + ":" + std::to_string(number) + ": ";
        std::smatch m;
        if (std::regex_search(line, m, includeLine)) {
            const bool quoted = m[1] == "\"";
            const std::string include = m[2];
            const std::string shown = where + "includes " + (quoted ? "\"" + include + "\"" : "<" + include + ">");
            const auto inFolder = [&](const char* prefix) { return quoted && include.rfind(prefix, 0) == 0; };
            if (screen && (inFolder("app/services/") || inFolder("services/")))
                out.push_back(shown + " (screens never reach a service)");
            if (screen && inFolder("core/engine/")) out.push_back(shown + " (screens never include an engine)");
            if (screen && quoted) {
                const std::string target = screenArea(include);
                if (!target.empty() && target != area && target != "shared")
                    out.push_back(shown + " (a screen area never includes another; shared parts go to screens/shared)");
            }
            if (shell && inFolder("core/engine/")) out.push_back(shown + " (the shell never includes an engine)");
            if (modelHeader && inFolder("core/engine/"))
                out.push_back(shown + " (model headers reach the screens: no engine header in them)");
            if (model && (inFolder("app/screens/") || inFolder("screens/")))
                out.push_back(shown + " (models never include screens)");
            if (model && (inFolder("app/design/") || inFolder("app/shell/")))
                out.push_back(shown + " (models never include the design kit or the shell)");
            if ((screen || model) && inFolder("app/shell/"))
                out.push_back(shown + " (nothing under the shell includes it)");
            if (display && (inFolder("app/screens/") || inFolder("app/model/") || inFolder("app/shell/") ||
                            inFolder("app/services/")))
                out.push_back(shown + " (the design kit and media layer never reach up)");
            if (service && (inFolder("app/design/") || inFolder("app/screens/") || inFolder("app/model/") ||
                            inFolder("app/shell/")))
                out.push_back(shown + " (services never include the design kit, the screens, the model or the shell)");
            if (core && !quoted && include.rfind("Q", 0) == 0) out.push_back(shown + " (the core is free of Qt)");
            if (core && inFolder("app/")) out.push_back(shown + " (the core knows nothing of the app)");
            if (core && quoted)
                if (auto rule = coreIncludeRule(coreFolder, include)) out.push_back(shown + " (" + *rule + ")");
        } else {
            if (screen && std::regex_search(line, servicesCall))
                out.push_back(where + "calls services() (screens go through model operations)");
            if (screen || shell) {
                const std::string rest = std::regex_replace(line, previewSeederEntry, "");
                if (std::regex_search(rest, m, seedCall))
                    out.push_back(where + "calls " + std::string(m[2]) +
                                  "() (sample data goes in through PreviewSeeder only)");
                if (std::regex_search(rest, probeCall))
                    out.push_back(where + "calls probe() (the model's probe is for tests)");
            }
        }
    }
    return out;
}

std::vector<std::string> treeViolations(const stdfs::path& src) {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string relative = entry.path().lexically_relative(src).generic_string();
        for (auto& v : fileViolations(entry.path(), relative)) out.push_back(std::move(v));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

TEST(LayerRules, SourceTreeKeepsThem) {
    const stdfs::path src = VESK_SOURCE_DIR;
    ASSERT_TRUE(stdfs::is_directory(src / "core")) << src;
    const auto violations = treeViolations(src);
    EXPECT_TRUE(violations.empty()) << "layer rules broken:\n" << joined(violations);
}

TEST(LayerRules, EachRuleNamesTheFileAndInclude) {
    struct Case {
        const char* path; // below src/
        const char* text;
        const char* expected; // empty: no violation
    };
    const Case cases[] = {
        {"app/screens/a/A.cpp", "#include \"app/services/Reveal.h\"\n", "app/screens/a/A.cpp:1: includes \"app/services/Reveal.h\""},
        {"app/screens/a/B.h", "\n#include \"core/engine/MirrorEngine.h\"\n", "app/screens/a/B.h:2: includes \"core/engine/MirrorEngine.h\""},
        {"app/screens/a/C.cpp", "    state_.services().clock->now();\n", "app/screens/a/C.cpp:1: calls services()"},
        {"app/screens/a/D.cpp", "#include \"app/model/AppState.h\"\n#include \"core/records/MirrorPlan.h\"\nstate.now();\n", ""},
        {"app/model/M.cpp", "#include \"app/screens/home/HomeTab.h\"\n", "app/model/M.cpp:1: includes \"app/screens/home/HomeTab.h\""},
        {"app/design/K.cpp", "#include \"app/screens/settings/FlowGeometry.h\"\n", "app/design/K.cpp:1: includes \"app/screens/settings/FlowGeometry.h\""},
        {"app/media/L.cpp", "#include \"app/model/AppState.h\"\n", "app/media/L.cpp:1: includes \"app/model/AppState.h\""},
        {"app/screens/a/V.cpp", "#include \"app/media/ThumbnailLoader.h\"\n#include \"app/design/Tokens.h\"\n", ""},
        {"app/model/N.cpp", "#include \"app/services/Services.h\"\n#include \"core/engine/ImportEngine.h\"\n", ""},
        {"core/store/S.cpp", "#include <QString>\n", "core/store/S.cpp:1: includes <QString>"},
        {"core/engine/E.cpp", "#include \"app/model/AppState.h\"\n", "core/engine/E.cpp:1: includes \"app/model/AppState.h\""},
        {"core/base/B.cpp", "#include \"core/store/SupportFolder.h\"\n", "core/base/B.cpp:1: includes \"core/store/SupportFolder.h\""},
        {"core/base/H.cpp", "#include \"core/engine/ChunkPipeline.h\"\n", "core/base/H.cpp:1: includes \"core/engine/ChunkPipeline.h\""},
        {"core/records/R.cpp", "#include \"core/engine/ImportEngine.h\"\n", "core/records/R.cpp:1: includes \"core/engine/ImportEngine.h\""},
        {"core/records/P.cpp", "#include \"core/media/ExifReader.h\"\n", "core/records/P.cpp:1: includes \"core/media/ExifReader.h\""},
        {"core/store/T.cpp", "#include \"core/media/ExifReader.h\"\n", "core/store/T.cpp:1: includes \"core/media/ExifReader.h\""},
        {"core/engine/I.cpp", "#include \"core/insights/Telemetry.h\"\n", "core/engine/I.cpp:1: includes \"core/insights/Telemetry.h\""},
        {"core/widgets/W.cpp", "#include \"core/base/Date.h\"\n", "core/widgets/W.cpp:1: includes \"core/base/Date.h\" (core/widgets has no floor"},
        {"core/base/F.cpp", "#include \"core/platform/FileSystem.h\"\n#include <openssl/evp.h>\n", ""},
        {"core/platform/G.cpp", "#include \"core/base/Date.h\"\n", ""},
        {"core/engine/J.cpp", "#include \"core/store/ImportDatabase.h\"\n#include \"core/media/ExifReader.h\"\n", ""},
        // Screen areas keep to themselves; shared parts are open to all and include no area.
        {"app/screens/backup/X.cpp", "#include \"app/screens/import/FastCopyToggle.h\"\n", "app/screens/backup/X.cpp:1: includes \"app/screens/import/FastCopyToggle.h\" (a screen area"},
        {"app/screens/shared/Y.cpp", "#include \"app/screens/import/ImportTexts.h\"\n", "app/screens/shared/Y.cpp:1: includes \"app/screens/import/ImportTexts.h\" (a screen area"},
        {"app/screens/home/Z.cpp", "#include \"app/screens/home/HomeTexts.h\"\n#include \"app/screens/shared/PathLayoutEditor.h\"\n", ""},
        // The shell creates the services and reads the support folder, but reaches no engine.
        {"app/shell/S.cpp", "#include \"core/engine/MirrorEngine.h\"\n", "app/shell/S.cpp:1: includes \"core/engine/MirrorEngine.h\" (the shell never"},
        {"app/shell/T.cpp", "#include \"app/services/Services.h\"\n#include \"core/store/SupportFolder.h\"\n#include \"app/screens/home/HomeTab.h\"\n#include \"app/media/ThumbnailLoader.h\"\n", ""},
        {"app/screens/a/U.cpp", "#include \"app/shell/MainWindow.h\"\n", "app/screens/a/U.cpp:1: includes \"app/shell/MainWindow.h\" (nothing under the shell"},
        // Model headers, read by every screen, carry no engine; model sources may.
        {"app/model/O.h", "#include \"core/engine/MirrorEngine.h\"\n", "app/model/O.h:1: includes \"core/engine/MirrorEngine.h\" (model headers"},
        {"app/model/O.cpp", "#include \"core/engine/MirrorEngine.h\"\n#include \"core/records/MirrorPlan.h\"\n", ""},
        // Models use the media layer (thumbnails, players), never the design kit.
        {"app/model/Q.cpp", "#include \"app/media/ThumbnailLoader.h\"\n#include \"app/media/VideoPlayer.h\"\n", ""},
        {"app/model/R.cpp", "#include \"app/design/Tokens.h\"\n", "app/model/R.cpp:1: includes \"app/design/Tokens.h\" (models never include the design kit"},
        // Sample data and the tests' probe stay out of screens and shell.
        {"app/screens/a/W.cpp", "    state_.backup().seedPlan(plan);\n", "app/screens/a/W.cpp:1: calls seedPlan()"},
        {"app/screens/a/P.cpp", "    state_->probe().heldJobs();\n", "app/screens/a/P.cpp:1: calls probe()"},
        {"app/shell/V.cpp", "    state_->reorganize().seed(selection);\n", "app/shell/V.cpp:1: calls seed()"},
        {"app/shell/W.cpp", "void seedPreviewScreen(AppState& state, PreviewScreen screen)\n{\n    PreviewSeeder(state).seed(screen);\n}\n", ""},
        {"app/model/S.cpp", "    state_.backup().seedPlan(plan);\n    state_.probe();\n", ""},
        // Services sit under the model and beside the kit: they use the media layer and the core only.
        {"app/services/A.h", "#include \"app/design/Tokens.h\"\n", "app/services/A.h:1: includes \"app/design/Tokens.h\" (services never include"},
        {"app/services/B.cpp", "#include \"app/model/AppState.h\"\n", "app/services/B.cpp:1: includes \"app/model/AppState.h\" (services never include"},
        {"app/services/C.cpp", "#include \"app/services/Timers.h\"\n#include \"app/media/QtVideoPlayer.h\"\n#include \"core/platform/FileSystem.h\"\n", ""},
    };
    for (const auto& c : cases) {
        vesk::test::TempDir dir;
        const stdfs::path file = dir.path() / c.path;
        stdfs::create_directories(file.parent_path());
        std::ofstream(file) << c.text;
        const auto violations = treeViolations(dir.path());
        if (std::string(c.expected).empty()) {
            EXPECT_TRUE(violations.empty()) << c.path << ":\n" << joined(violations);
        } else {
            ASSERT_EQ(violations.size(), 1u) << c.path << ":\n" << joined(violations);
            EXPECT_EQ(violations[0].rfind(c.expected, 0), 0u) << violations[0];
        }
    }
}

} // namespace
