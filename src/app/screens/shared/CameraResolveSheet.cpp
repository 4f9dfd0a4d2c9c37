/*
 * Shows one CameraUnknownRow for each unknown file-name prefix that CameraNaming reports, so the
 * user can pick or name a camera for each. The constructor builds the fixed parts (title, intro,
 * scroll list, "all recognized" panel, Done) and connects refresh() to registry config changes and
 * naming group changes. refresh() matches rows_ against the current groups, orders them, rebuilds
 * the tab chain and switches between the list and the done panel. A row that assigns a camera
 * changes the groups, so the next refresh removes it.
 */
#include "app/screens/shared/CameraResolveSheet.h"

#include "app/design/FocusRing.h"
#include "app/design/LayerFocus.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/SystemStyle.h"
#include "app/design/TokenLabel.h"
#include "app/model/AppState.h"
#include "app/screens/shared/CameraUnknownRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <vector>

namespace vesk {

CameraResolveSheet::CameraResolveSheet(AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    setObjectName(QStringLiteral("cameraResolveSheet"));
    setWindowTitle(QStringLiteral("Name Your Cameras"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(620, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto* title = new TokenLabel(QStringLiteral("Name Your Cameras"),
                                 SystemStyle::font(SystemStyle::TextStyle::title2, QFont::Bold), Token::textPrimary, this);
    layout->addWidget(title);
    auto* intro = new TokenLabel(QStringLiteral("Vesk detects the maker from the filename. Pick the camera for each "
                                                "group, or name a new one. The choice is remembered for next time."),
                                 SystemStyle::font(SystemStyle::TextStyle::callout), Token::textMuted, this);
    intro->setWordWrap(580, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(intro);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("groupList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the list's usable width stays the same whether or not the rows
    // overflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes to the rows' controls, each scrolled into view, not to the list itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    list_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    // The trailing stretch keeps the rows packed at the top. refresh() inserts rows by position
    // before it, so it stays last.
    listLayout_->addStretch(1);
    scroll->setWidget(list_);
    scroll_ = scroll;
    layout->addWidget(scroll, 1);

    allDone_ = new QWidget(this);
    allDone_->setObjectName(QStringLiteral("allRecognized"));
    auto* done = new QHBoxLayout(allDone_);
    done->addStretch(1);
    auto* check = new QLabel(allDone_);
    check->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 16,
                                        SystemStyle::color(SystemStyle::SystemColor::green, ColorScheme::light)));
    done->addWidget(check);
    done->addWidget(new TokenLabel(QStringLiteral("All cameras recognized."),
                                   SystemStyle::font(SystemStyle::TextStyle::body), Token::textPrimary, allDone_));
    done->addStretch(1);
    // The done panel takes the same stretch share as the scroll area; refresh() shows exactly one
    // of the two.
    layout->addWidget(allDone_, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    auto* doneButton = new QPushButton(QStringLiteral("Done"), this);
    focusRing::attach(*doneButton, 6);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    // As the default button, Done takes Return from anywhere in the sheet. For that reason, rows
    // swallow Return in their name field.
    doneButton->setDefault(true);
    connect(doneButton, &QAbstractButton::clicked, this, &QDialog::accept);
    bottom->addWidget(doneButton);
    layout->addLayout(bottom);

    // Config changes alter the registry's camera names, and refresh() rebuilds each kept row's
    // menu through setGroup.
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) refresh();
    });
    connect(&state_.cameraNaming(), &CameraNaming::changed, this, [this](CameraNaming::Changes what) {
        if (what & CameraNaming::Change::groups) refresh();
    });
    refresh();
}

CameraUnknownRow* CameraResolveSheet::row(const std::string& pattern) const
{
    // Rows are keyed by the group's pattern prefix.
    auto it = rows_.find(pattern);
    return it == rows_.end() ? nullptr : it->second;
}

void CameraResolveSheet::refresh()
{
    const auto groups = state_.cameraNaming().unknownCameraGroups();
    // Rows keep their identity (and loaded extras) while their pattern stays listed.
    std::map<std::string, CameraUnknownRow*> kept;
    for (const auto& group : groups) {
        // A prefix still listed keeps its row and gets the new count and sample. Erasing it from
        // rows_ leaves only rows whose groups are gone.
        auto it = rows_.find(group.pattern.prefix);
        if (it != rows_.end()) {
            it->second->setGroup(group);
            kept.emplace(group.pattern.prefix, it->second);
            rows_.erase(it);
        } else {
            // A new row starts its own thumbnail and model loads in its constructor.
            kept.emplace(group.pattern.prefix, new CameraUnknownRow(state_, group, list_));
        }
    }
    // The refresh can run inside a row's own assign(), so those rows are hidden now and deleted
    // only once control returns to the event loop.
    for (auto& [pattern, row] : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    // Removing, then inserting at position 0, 1, … puts the rows in the order of groups, ahead of
    // the stretch.
    int position = 0;
    for (const auto& group : groups) {
        CameraUnknownRow* row = rows_.at(group.pattern.prefix);
        listLayout_->removeWidget(row);
        listLayout_->insertWidget(position++, row);
    }
    // Tab follows the page: each row's controls from the top, then "Done" (made before the rows).
    std::vector<QWidget*> order;
    // For each row in layout order, this walks the dialog's whole focus chain and keeps that row's
    // tab-focusable descendants in chain order. The stretch item has no widget and is skipped.
    for (int i = 0; i < listLayout_->count(); ++i)
        if (QWidget* row = listLayout_->itemAt(i)->widget())
            for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
                if (row->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) order.push_back(w);
    // Done is found by object name because no member holds it.
    order.push_back(findChild<QWidget*>(QStringLiteral("doneButton")));
    chainTabStops(order);
    // An empty group list hides the list and shows "All cameras recognized.".
    scroll_->setVisible(!groups.empty());
    allDone_->setVisible(groups.empty());
}

} // namespace vesk
