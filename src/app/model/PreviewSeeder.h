#pragma once
// Preview mode: fills the application model with fixed sample data for one screen (demonstrations
// and screenshots), through each model's explicit seed…() operations; the models hold no demo data
// of their own. The sample libraries live in a per-user folder that is never reached through a
// link; demo photos are optional and come from the working directory. GUI thread.
#include "app/model/PreviewScreen.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class AppState;
class Uuid;

class PreviewSeeder {
public:
    explicit PreviewSeeder(AppState& state);

    // Fills the model with the screen's sample data and opens its section; called once by the
    // entry, on a model it started in preview.
    void seed(PreviewScreen screen);

    // The ".jpg" files beneath "demo/photos", else "../demo/photos", of the working directory,
    // sorted by relative path; empty when neither exists.
    static std::vector<std::filesystem::path> demoPhotos();
    // The per-user folder that holds the sample libraries: $XDG_RUNTIME_DIR/vesk-preview, else
    // "vesk-preview-<uid>" in the temporary folder, made 0700. None when it is not the user's own
    // real folder (a link, another owner, writable by others).
    static std::optional<std::filesystem::path> previewFixtureRoot();

private:
    void seedScannedFiles(const std::string& cameraName);
    void seedCalendar();
    void seedOrganize(const Uuid& libraryID);

    AppState& state_;
};

} // namespace vesk
