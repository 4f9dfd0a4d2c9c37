#pragma once
// The Settings section: the folder layout (a draft edited in the layout editor, previewed as a
// sample path and applied through the model's template-change workflow) and the named cameras.
// The draft is taken from the saved layout once, when the screen is built (the main window builds
// it on every entry to the section); it never follows later config changes, but the dirty state,
// the status row and the buttons do.
#include "core/records/PathTemplate.h"

#include <QWidget>

#include <string>
#include <vector>

namespace vesk {

class AppState;
class PathLayoutEditor;
class PathPreviewPill;
class SymbolGlyph;
class TokenLabel;
class VeskGhostButton;
class VeskPrimaryButton;

class SettingsTab : public QWidget {
public:
    explicit SettingsTab(AppState& state, QWidget* parent = nullptr);

    const std::vector<PathComponent>& draft() const { return draft_; }
    bool isDirty() const;

private:
    void setDraft(std::vector<PathComponent> draft, bool updateEditor);
    void refresh();
    // Looks again for mounted libraries still laid out the old way (reads their sidecars; the
    // files of libraries not indexed yet as the layout change's last look found them).
    void checkBehind();

    AppState& state_;
    std::vector<PathComponent> draft_;
    // The names of the mounted libraries still in an earlier layout: saving the layout unchanged
    // offers to re-lay them out, and the status row says so.
    std::vector<std::string> behind_;
    PathPreviewPill* pill_;
    PathLayoutEditor* editor_;
    TokenLabel* emptyDraft_;
    SymbolGlyph* statusSymbol_;
    TokenLabel* status_;
    TokenLabel* error_; // the registry's error: a configuration that could not be saved
    VeskGhostButton* resetDefault_;
    VeskGhostButton* revert_;
    VeskPrimaryButton* save_;
};

} // namespace vesk
