#pragma once
// The Libraries section: one card per configured library in configuration order, a header that
// runs the setup again or adds a library, and an empty state when there is none. Cards keep their
// view state while their library stays in the list; the list follows every configuration change.
#include "core/base/Uuid.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QVBoxLayout;

namespace vesk {

class AppState;
class LibraryCard;
class TokenLabel;

class LibrariesTab final : public QWidget {
public:
    explicit LibrariesTab(AppState& state, QWidget* parent = nullptr);

    // The cards in the order shown.
    std::vector<LibraryCard*> cards() const;

private:
    void rebuildCards();
    void showError();

    AppState& state_;
    QVBoxLayout* cardList_;
    QWidget* empty_;
    TokenLabel* error_;
    std::map<Uuid, QPointer<LibraryCard>> cards_;
    bool addTriedHere_ = false; // a refusal of the registry is shown only for an add tried here
};

} // namespace vesk
