#pragma once
// The sheet that asks how a new folder layout applies while libraries already hold indexed files:
// the example path of the layout the affected libraries lie in now (one row for each such layout)
// and of the new one, re-file the mounted libraries now or use the layout for new imports only.
// Asked for the layout already saved, it offers to finish the libraries still in an earlier one. Window-modal, 470 wide, opened with open(); Escape and the window's close
// button act as Cancel. Which libraries are mounted is tested again on every model or mount
// change, never while painting.
#include "app/model/AppState.h"

#include <QDialog>
#include <QStringList>

#include <map>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;

namespace vesk {

class TokenLabel;

class TemplateChangeSheet final : public QDialog {
public:
    static constexpr int kWidth = 470;

    TemplateChangeSheet(AppState& state, LayoutChange::Pending pending, QWidget* parent = nullptr);

    const LayoutChange::Pending& pending() const { return pending_; }
    // Tests the affected libraries' folders now and updates the "Now" rows, button and note.
    void refresh();

    QAbstractButton* reorganizeButton() const { return reorganize_; }
    QAbstractButton* newImportsOnlyButton() const { return newImportsOnly_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    // The note's text, empty while every affected library is mounted.
    QString notMountedText() const;
    QString explanationText() const;
    // The refusal of a choice by the model, empty while none is shown.
    QString errorText() const;
    QString titleText() const;
    // The full example paths of the "Now" and "New" rows (nowPath: the first "Now" row).
    QString nowPath() const;
    QStringList nowPaths() const;
    // Below each "Now" row: the libraries whose files lie in its layout ("“A” and “B”").
    QStringList nowLibraries() const;
    QString newPath() const;
    // The same paths as drawn in the rows' width (shortened at the head when too long).
    QString shownNowPath() const;
    QString shownNewPath() const;

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();
    // One "Now" row for each of the layouts the affected libraries lie in (each library's layout
    // and name, in order).
    void showNowRows(const std::vector<std::pair<PathTemplate, std::string>>& libraryLayouts);

    AppState& state_;
    LayoutChange::Pending pending_;
    bool answered_ = false;
    TokenLabel* title_ = nullptr;
    TokenLabel* explanation_ = nullptr;
    QLabel* nowPath_ = nullptr; // the first of nowPaths_
    std::vector<QLabel*> nowPaths_;
    std::vector<std::pair<PathTemplate, std::vector<std::string>>> nowRows_; // shown: layouts, library names
    QStringList nowLibraries_;
    std::map<Uuid, PathTemplate> mountedLayouts_; // read from the mounted libraries' sidecars
    QWidget* exampleBox_ = nullptr;
    QLabel* newPath_ = nullptr;
    QAbstractButton* reorganize_ = nullptr;
    QAbstractButton* newImportsOnly_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QWidget* note_ = nullptr;
    TokenLabel* noteText_ = nullptr;
    TokenLabel* error_ = nullptr;
};

} // namespace vesk
