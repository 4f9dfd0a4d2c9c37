#pragma once
// The sheet that tags a life event: a name, a first and a last day, and one of seven colours.
// "Add" stores it through the model (which reloads the events and rewrites the sidecars) and
// closes; a failed store keeps the sheet open with the error. "To" never falls before "From":
// moving "From" past it moves it along. Window-modal, 360 wide, opened with open().
#include <QDate>
#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QAbstractButton;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace vesk {

class AppState;
class TokenLabel;

class AddEventSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr std::array<const char*, 7> kPalette = {"#E5484D", "#F76808", "#FFB224", "#46A758",
                                                            "#3E63DD", "#8E4EC6", "#E93D82"};
    // What each palette colour is called where it is read out, in the same order.
    static constexpr std::array<const char*, 7> kPaletteNames = {"Red", "Orange", "Yellow", "Green",
                                                                 "Blue", "Purple", "Pink"};
    static constexpr int kWidth = 360;

    AddEventSheet(AppState& state, QDate day, QWidget* parent = nullptr);

    const std::string& colorHex() const { return colorHex_; }
    void setColorHex(const std::string& hex);
    QLineEdit* nameField() const { return name_; }
    QDateEdit* fromField() const { return from_; }
    QDateEdit* toField() const { return to_; }
    QPushButton* addButton() const { return add_; }
    // The error of the last failed "Add"; empty when none.
    QString errorText() const;

    // The name with spaces and tabs (not line breaks) trimmed from both ends.
    static std::string trimmedName(const std::string& name);

private:
    void submit();
    void updateAddEnabled();

    AppState& state_;
    QLineEdit* name_;
    QDateEdit* from_;
    QDateEdit* to_;
    QPushButton* add_;
    TokenLabel* error_;
    std::vector<QAbstractButton*> swatches_; // in palette order
    std::string colorHex_ = kPalette[0];
};

} // namespace vesk
