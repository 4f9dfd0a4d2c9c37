#include "app/design/VeskDropdown.h"

#include "app/design/AccessibleRole.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {
namespace {

// The corners of the tiles the screens hand the dropdown as its label.
constexpr qreal kTileRadius = 11;

// One choice: title over optional subtitle, a flexible gap of at least 12, the check mark when
// selected; raised fill in a 7-radius continuous rectangle while hovered.
class VeskDropdownRow : public QWidget {
public:
    VeskDropdownRow(const VeskDropdownOption& option, std::function<void()> onPick, QWidget* parent)
        : QWidget(parent), selected_(option.selected), onPick_(std::move(onPick))
    {
        setObjectName(QStringLiteral("dropdownRow"));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 7, 10, 7);
        row->setSpacing(8);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        auto* title = new QLabel(option.title, this);
        title->setObjectName(QStringLiteral("dropdownTitle"));
        title->setFont(veskFont(fonts::sans, 13, QFont::Medium));
        title->setTextFormat(Qt::PlainText); // library and camera names, as they stand
        texts->addWidget(title);
        if (option.subtitle) {
            auto* sub = new QLabel(*option.subtitle, this);
            sub->setObjectName(QStringLiteral("dropdownSubtitle"));
            sub->setFont(veskFont(fonts::sans, 11));
            sub->setTextFormat(Qt::PlainText);
            texts->addWidget(sub);
        }
        row->addLayout(texts);
        row->addSpacing(12 - 8);
        row->addStretch(1);
        check_ = new QWidget(this);
        check_->setObjectName(QStringLiteral("dropdownCheck"));
        check_->setFixedSize(14, 14);
        check_->setVisible(selected_);
        check_->installEventFilter(this);
        row->addWidget(check_);
        recolour();
    }

    bool hover() const { return hover_; }
    bool selected() const { return selected_; }
    // The row the keyboard is on draws as the pointer's row does.
    void setHover(bool on)
    {
        hover_ = on;
        update();
    }
    void pick()
    {
        // The pick may delete this row (its dropdown closed or rebuilt): run a copy, touch nothing after.
        const std::function<void()> onPick = onPick_;
        onPick();
    }

protected:
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::HoverEnter: hover_ = true; update(); break;
        case QEvent::HoverLeave: hover_ = false; update(); break;
        case QEvent::PaletteChange: recolour(); break;
        default: break;
        }
        return QWidget::event(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == check_ && e->type() == QEvent::Paint) {
            QPainter p(check_);
            p.setRenderHint(QPainter::Antialiasing);
            SymbolIcon::paint(p, check_->rect(), QStringLiteral("checkmark"), 11, color(Token::accent, schemeOf(this)),
                              QFont::Bold);
            return true;
        }
        return QWidget::eventFilter(watched, e);
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!hover_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(rect(), 7), color(Token::raised, schemeOf(this)));
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        pick();
    }

private:
    void recolour()
    {
        const ColorScheme s = schemeOf(this);
        for (QLabel* l : findChildren<QLabel*>()) {
            QPalette pal = l->palette();
            const bool sub = l->objectName() == QLatin1String("dropdownSubtitle");
            pal.setColor(QPalette::WindowText, color(sub ? Token::textFaint : Token::textPrimary, s));
            l->setPalette(pal);
        }
    }

    bool selected_;
    bool hover_ = false;
    QWidget* check_ = nullptr;
    std::function<void()> onPick_;
};

// The list's rows, top to bottom.
QList<VeskDropdownRow*> rowsOf(const QWidget& popup)
{
    QList<VeskDropdownRow*> rows;
    for (QWidget* w : popup.findChildren<QWidget*>(QStringLiteral("dropdownRow"), Qt::FindDirectChildrenOnly))
        rows << static_cast<VeskDropdownRow*>(w);
    return rows;
}

class DropdownPopup : public QFrame {
public:
    explicit DropdownPopup(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("dropdownPopup"));
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    // Up and Down move among the rows, Return or Space picks the row the keyboard is on; Escape
    // closes the list as any popup's does.
    void keyPressEvent(QKeyEvent* e) override
    {
        const auto rows = rowsOf(*this);
        if (rows.isEmpty()) return QFrame::keyPressEvent(e);
        qsizetype at = -1;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i]->hover()) at = i;
        switch (e->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up: {
            const qsizetype step = e->key() == Qt::Key_Down ? 1 : -1;
            const qsizetype to = at < 0 ? (step > 0 ? 0 : rows.size() - 1) : std::clamp(at + step, qsizetype(0), rows.size() - 1);
            for (qsizetype i = 0; i < rows.size(); ++i) rows[i]->setHover(i == to);
            return;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (at >= 0) rows[at]->pick();
            return;
        default: QFrame::keyPressEvent(e);
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const ColorScheme s = schemeOf(this);
        p.fillRect(rect(), color(Token::card, s));
        p.setPen(color(Token::cardBorder, s));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

VeskDropdown::VeskDropdown(QWidget* label, std::vector<VeskDropdownOption> options, int width, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), width_(width)
{
    setObjectName(QStringLiteral("veskDropdown"));
    AccessibleRole::set(*this, QAccessible::ComboBox);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (label) {
        label->setParent(this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    focusRing::attach(*this, kTileRadius); // over the label, which paints its own tile
}

void VeskDropdown::setOptions(std::vector<VeskDropdownOption> options)
{
    options_ = std::move(options);
    if (open_) { // rebuild the open list with the new options
        setOpen(false);
        setOpen(true);
    }
}

void VeskDropdown::setOpen(bool open)
{
    if (open == open_) return;
    open_ = open;
    if (!open) {
        if (popup_) {
            QFrame* p = popup_;
            popup_ = nullptr;
            p->removeEventFilter(this);
            p->close();
        }
        return;
    }
    auto* popup = new DropdownPopup(this);
    popup_ = popup;
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(1);
    for (std::size_t i = 0; i < options_.size(); ++i)
        column->addWidget(new VeskDropdownRow(options_[i], [this, i] { pick(i); }, popup));
    popup->setFixedWidth(width_);
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->installEventFilter(this);
    popup->show();
}

void VeskDropdown::pick(std::size_t index)
{
    // The action may replace the options, or delete this dropdown outright (a modal dialog whose
    // nested event loop rebuilds the screen that owns it): close only if it is still there.
    const QPointer<VeskDropdown> self(this);
    if (index < options_.size()) {
        const std::function<void()> action = options_[index].action;
        if (action) action();
    }
    if (!self) return;
    setOpen(false);
}

void VeskDropdown::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        setOpen(true);
        if (popup_) {
            // The keyboard starts on the selected choice, else the first.
            const auto rows = rowsOf(*popup_);
            qsizetype on = 0;
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (rows[i]->selected()) on = i;
            if (!rows.isEmpty()) rows[on]->setHover(true);
        }
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void VeskDropdown::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) setOpen(!open_);
    QWidget::mouseReleaseEvent(event);
}

bool VeskDropdown::eventFilter(QObject* watched, QEvent* event)
{
    // The popup closed itself (a click outside): the list is no longer open.
    if (watched == popup_ && event->type() == QEvent::Hide) {
        popup_->removeEventFilter(this);
        popup_ = nullptr;
        open_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vesk
