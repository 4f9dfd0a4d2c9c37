#pragma once
// One configured library on the Libraries screen: its name (edited in place, Return commits),
// mounted state, path, a failed write of its settings file, drive capacity, indexed figures and an
// optional year range. Every commit
// changes one field of the model's current record; the card's copy of the library is only what it
// shows. The drive capacity is measured in the background on each refresh, never while painting.
#include "app/screens/libraries/LibrariesTexts.h"
#include "core/records/Destination.h"

#include <QWidget>

#include <cstdint>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vesk {

class AppState;
class SmallSwitch;
class SymbolButton;
class TokenLabel;
class VeskProgressBar;

class LibraryCard final : public QWidget {
public:
    LibraryCard(AppState& state, Destination destination, QWidget* parent = nullptr);

    const Destination& destination() const { return destination_; }
    bool available() const { return available_; }
    std::int64_t freeBytes() const { return freeBytes_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    // Capacity measurements asked for and not yet back.
    bool measuring() const { return pendingMeasures_ > 0; }

    // Fills the view state from the stored record (when the card comes into view).
    void load();
    // Takes the list's current copy of the library, re-tests whether it is mounted, redraws the
    // figures and starts a new capacity measurement. Keeps the view state.
    void refresh(const Destination& destination);
    void commitName();
    void commitRange();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateFigures();
    void updateSidecarError();
    void updateCapacity();
    void updateNames();
    void setRangeControls(const LibrariesTexts::RangeControls& controls);

    AppState& state_;
    Destination destination_;
    bool available_ = false;
    std::int64_t freeBytes_ = 0;
    std::int64_t totalBytes_ = 0;
    int measureGeneration_ = 0;
    int pendingMeasures_ = 0;

    QWidget* dot_;
    QLineEdit* name_;
    QAbstractButton* remove_;
    TokenLabel* offline_;
    QLabel* path_;
    TokenLabel* sidecarError_; // why the library's settings file could not be written
    TokenLabel* unreadable_;   // how many of its files the last index walk could not read
    QWidget* capacityRow_;
    VeskProgressBar* capacityBar_;
    TokenLabel* capacityText_;
    QWidget* figures_;
    SmallSwitch* limitYears_;
    QWidget* rangeRow_;
    QSpinBox* startYear_;
    QSpinBox* endYear_;
};

} // namespace vesk
