#pragma once
// The Import section once a run has finished. After a clean run: safe to eject, how many files
// came ashore and one card per library of that run with what it holds. Files that stay on the card
// alone keep the cards but say to keep the card and name them. After a cancelled run or any failed
// file it says to keep the card and shows the model's summary and one line per library of the run,
// complete or not, instead of the cards. The Eject and Import more buttons act on the run's own
// card and show while it is mounted; once it has left, a Dismiss button puts the view away.
#include "app/model/AppState.h"
#include "app/screens/import/ImportTexts.h"

#include <QWidget>

class QHBoxLayout;

namespace vesk {

class SymbolGlyph;
class TokenLabel;
class VeskGhostButton;
class VeskPrimaryButton;

class SafeView final : public QWidget {
public:
    explicit SafeView(AppState& state, QWidget* parent = nullptr);
    void refresh();
    // Focus that the view's showing brought to "Eject card" moves on to "Import more" (or "View on
    // calendar" when that is hidden): a key pressed without looking never ejects the card.
    void keepFocusOffEject();
    // The keyboard goes to "Import more" (or "View on calendar" when that is hidden).
    void takeKeyboard();
    // The texts for a run's outcome; none (as in a preview) counts as a clean, verified run.
    // Anything short of complete (cancelled, failed files, unreadable folders) or files left on the
    // card alone say to keep the card. `drives` counts distinct drives, not libraries.
    static ImportTexts::SafeTexts textsFor(const std::optional<CardImport::ImportOutcome>& outcome, std::int64_t count,
                                           std::int64_t drives, const QString& summary);

private:
    AppState& state_;
    SymbolGlyph* badge_;
    TokenLabel* caption_;
    TokenLabel* headline_;
    TokenLabel* sentence_;
    TokenLabel* summary_;
    TokenLabel* stays_;    // the files left on the card alone
    TokenLabel* renamed_;  // the copies written under a free name beside a different file
    QWidget* failures_;    // one line per library of a run that was not complete
    QWidget* cards_;
    QHBoxLayout* cardsLayout_;
    VeskPrimaryButton* eject_;       // while the run's card is mounted
    VeskGhostButton* importMore_;    // the same
    VeskGhostButton* dismiss_;       // once the run's card has left
};

} // namespace vesk
