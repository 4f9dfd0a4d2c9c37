#pragma once
// The panel under the import review: the libraries the copies go to (tick, mount state, path,
// remove), "＋ Add destination", the model's error text, the copy-mode switch and the import
// button. Mount states are read in refresh(), when a value it shows changes, never while painting.
// The library rows are made again only when the libraries shown change (added, removed, renamed,
// moved, mounted or unmounted); ticks and texts are updated in place, so a click in progress
// survives a needed-file answer that arrives between press and release.
#include "core/base/Uuid.h"

#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;
class QHBoxLayout;

namespace vesk {

class AppState;
class FastCopyToggle;
class ImportButton;
class TickBox;
class TokenLabel;

class DestinationsFooter final : public QWidget {
public:
    explicit DestinationsFooter(AppState& state, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a row shows besides its tick.
    struct RowKey {
        Uuid id;
        std::string name;
        std::string path;
        bool mounted = false;
        bool operator==(const RowKey&) const = default;
    };
    void rebuildRows(const std::vector<RowKey>& keys);

    AppState& state_;
    std::vector<RowKey> rowKeys_;
    std::vector<TickBox*> ticks_;
    TokenLabel* hint_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    TokenLabel* error_;
    // A folder refused as a library is said here only when it was offered here, until the next action.
    bool addTriedHere_ = false;
    FastCopyToggle* toggle_;
    ImportButton* importButton_;
};

} // namespace vesk
