/*
 * Edits an ordered list of path components as chips that wrap in a FlowLayout, each followed by a
 * "/" separator, then a fixed filename chip and an "Add" menu offering the unused components.
 * Every user edit (drag, remove mark, Delete key, Ctrl/Alt arrows, menu) goes through change(),
 * which stores the list, calls relayout and emits componentsChanged; setComponents and
 * setComponentsAnimated store without emitting. relayout records old positions, rebuild refills
 * the layout, and a QVariantAnimation slides moved widgets home through the layout's displacement
 * callback. Chips are pooled per component and hidden rather than deleted, which keeps the Tab
 * chain and any drag source alive.
 */
#include "app/screens/shared/PathLayoutEditor.h"

#include "app/design/AccessibleRole.h"
#include "app/design/Animations.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FlowLayout.h"
#include "app/design/FocusRing.h"
#include "app/design/LayerFocus.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vesk {
namespace {

// Uses the view's explicit length, so the text need not be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QFont titleFont() { return veskFont(fonts::sans, 13, QFont::DemiBold); }
QFont exampleFont() { return veskFont(fonts::mono, 11.5); }

constexpr double kDotSide = 1.8;
constexpr double kDotGap = 2.5;
// The grip is two dots wide and three high: 1.8 × 2 + 2.5 = 6.1 px wide and 1.8 × 3 + 2.5 × 2 =
// 10.4 px high. Chip sizing, placement of the remove mark and painting all offset by these.
constexpr double kDotsWidth = kDotSide * 2 + kDotGap;
constexpr double kDotsHeight = kDotSide * 3 + kDotGap * 2;

// Three rows of two dots, the grip of a chip.
void paintDragDots(QPainter& p, QPointF topLeft, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col)
            p.drawEllipse(QRectF(topLeft.x() + col * (kDotSide + kDotGap), topLeft.y() + row * (kDotSide + kDotGap),
                                 kDotSide, kDotSide));
}

// Fills the rounded shape with the given token, then strokes the border along the path
// insetStrokePath builds for a 1 px pen.
void paintChipBody(QPainter& p, const QRectF& r, Token fill, ColorScheme scheme)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color(fill, scheme));
    p.drawPath(continuousRoundedRect(r, 10));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color(Token::cardBorder, scheme), 1));
    p.drawPath(insetStrokePath(r, 10, 1));
}

// The "/" after a chip, its own layout item so a row may break between the two.
class Separator : public QLabel {
public:
    explicit Separator(QWidget* parent) : QLabel(QStringLiteral("/"), parent)
    {
        setObjectName(QStringLiteral("separator"));
        setTextFormat(Qt::PlainText);
        setFont(veskFont(fonts::sans, 15));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(color(Token::chromeBorder, schemeOf(this)));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The remove mark of a chip.
class RemoveMark : public QAbstractButton {
public:
    explicit RemoveMark(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Not a Tab stop; from the keyboard the chip's own Delete and Backspace handling removes
        // it.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Fades together with its chip by reading the parent's chipOpacity property, which
        // setFaded writes, and dims to 60% of that while pressed.
        p.setOpacity(parentWidget()->property("chipOpacity").toDouble() * (isDown() ? 0.6 : 1));
        SymbolIcon::paint(p, rect(), QStringLiteral("xmark"), 8.5, color(Token::textFaint, schemeOf(this)), QFont::Bold);
    }
};

// The fixed last chip standing for the file name.
class FilenameChip : public QWidget {
public:
    explicit FilenameChip(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("filenameChip"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF t(titleFont());
        const QFontMetricsF e(exampleFont());
        // Width is the wider of the title line (11 px lock, 6 px gap, text) and the example
        // indented 16, plus 11 px padding each side; height stacks the title, a 3 px gap and the
        // example, with 8 px above and below.
        const double title = 11 + 6 + t.horizontalAdvance(QStringLiteral("Filename"));
        const double w = std::max(title, 16 + e.horizontalAdvance(QStringLiteral("DSC01234.ARW")));
        return {int(std::ceil(w + 22)), int(std::ceil(t.height() + 3 + e.height() + 16))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = schemeOf(this);
        paintChipBody(p, rect(), Token::raised, scheme);
        const QFontMetricsF t(titleFont());
        const QColor muted = color(Token::textMuted, scheme);
        SymbolIcon::paint(p, QRectF(11, 8, 11, t.height()), QStringLiteral("lock.fill"), 9, muted);
        p.setFont(titleFont());
        p.setPen(muted);
        p.drawText(QPointF(11 + 11 + 6, 8 + t.ascent()), QStringLiteral("Filename"));
        p.setFont(exampleFont());
        p.setPen(color(Token::textFaint, scheme));
        p.drawText(QPointF(11 + 16, 8 + t.height() + 3 + QFontMetricsF(exampleFont()).ascent()),
                   QStringLiteral("DSC01234.ARW"));
    }
};

// The Add menu's button: "+ Add" on a dashed outline, no arrow.
class AddButton : public QToolButton {
public:
    explicit AddButton(QWidget* parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("addButton"));
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setText(QStringLiteral("Add"));
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 10);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF t(titleFont());
        // 13 px pad + 11 px plus sign + 6 px gap + text + 13 px pad; 11 px above and below the
        // text line.
        return {int(std::ceil(13 + 11 + 6 + t.horizontalAdvance(text()) + 13)), int(std::ceil(t.height() + 22))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = schemeOf(this);
        if (isDown()) p.setOpacity(0.6);
        QPen dash(color(Token::chromeBorder, scheme), 1.5);
        dash.setDashPattern({4 / 1.5, 3 / 1.5}); // Qt counts dash lengths in pen widths
        p.setPen(dash);
        p.drawPath(insetStrokePath(rect(), 10, 1.5));
        const QColor muted = color(Token::textMuted, scheme);
        const QFontMetricsF t(titleFont());
        // Centres the text line vertically, and the plus icon shares that line's box.
        const double y = (height() - t.height()) / 2;
        SymbolIcon::paint(p, QRectF(13, y, 11, t.height()), QStringLiteral("plus"), 11, muted, QFont::DemiBold);
        p.setFont(titleFont());
        p.setPen(muted);
        p.drawText(QPointF(13 + 11 + 6, y + t.ascent()), text());
    }
};

} // namespace

// One component chip: grip, short title and remove mark over the example; a drag source and a
// drop target of the editor's own drags.
class PathChip : public QWidget {
public:
    PathChip(PathLayoutEditor* editor, PathComponent component)
        : QWidget(editor), editor_(editor), component_(component), remove_(new RemoveMark(this))
    {
        const QString raw = qs(toString(component));
        // Object names follow the pattern chip.<component> and chip.<component>.remove, built from
        // toString.
        setObjectName(QStringLiteral("chip.") + raw);
        AccessibleRole::set(*this, QAccessible::Button);
        setProperty("chipOpacity", 1.0);
        setAcceptDrops(true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        remove_->setObjectName(QStringLiteral("chip.") + raw + QStringLiteral(".remove"));
        remove_->setToolTip(QStringLiteral("Remove ") + qs(label(component)));
        remove_->setAccessibleName(remove_->toolTip());
        ScreenFocus::markConsequential(*remove_);
        // The editor is the connection's context, so the lambda cannot outlive the editor; it
        // removes by component, not by chip.
        QObject::connect(remove_, &QAbstractButton::clicked, editor, [editor, component] { editor->remove(component); });
        // From the keyboard the chip is one stop: Delete or Backspace removes it, Ctrl or Alt with
        // an arrow moves it a place along the path.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(qs(label(component)));
        setAccessibleDescription(QStringLiteral("Delete removes this level; Ctrl or Alt with Left or Right moves it."));
        setToolTip(accessibleDescription()); // the keys are told on screen too
        focusRing::attach(*this, 10);
    }

    void setFaded(bool faded)
    {
        // Applied to the chips of the component being dragged. Both paintEvent and RemoveMark read
        // this property, so both are repainted.
        setProperty("chipOpacity", faded ? 0.4 : 1.0);
        update();
        remove_->update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF t(titleFont());
        const QFontMetricsF e(exampleFont());
        // The title line is grip, 7 px gap, short title, 7 px gap and the 12 px remove mark. The
        // width is the larger of that line and the example indented 16, plus 22 px of side
        // padding. The height leaves at least 12 px for the mark.
        const double title = kDotsWidth + 7 + t.horizontalAdvance(PathLayoutEditor::shortTitle(component_)) + 7 + 12;
        const double w = std::max(title, 16 + e.horizontalAdvance(qs(example(component_))));
        return {int(std::ceil(w + 22)), int(std::ceil(std::max(t.height(), 12.0) + 3 + e.height() + 16))};
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QFontMetricsF t(titleFont());
        const double titleW = t.horizontalAdvance(PathLayoutEditor::shortTitle(component_));
        // Puts the remove mark just after the title, mirroring the title line in sizeHint, and
        // centres it on the title row that starts 8 px down.
        remove_->setGeometry(int(std::round(11 + kDotsWidth + 7 + titleW + 7)),
                             int(std::round(8 + (t.height() - 12) / 2)), 12, 12);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(property("chipOpacity").toDouble());
        const ColorScheme scheme = schemeOf(this);
        paintChipBody(p, rect(), Token::card, scheme);
        const QFontMetricsF t(titleFont());
        const QColor faint = color(Token::textFaint, scheme);
        paintDragDots(p, QPointF(11, 8 + (t.height() - kDotsHeight) / 2), faint);
        p.setFont(titleFont());
        p.setPen(color(Token::textPrimary, scheme));
        p.drawText(QPointF(11 + kDotsWidth + 7, 8 + t.ascent()), PathLayoutEditor::shortTitle(component_));
        p.setFont(exampleFont());
        p.setPen(faint);
        p.drawText(QPointF(11 + 16, 8 + t.height() + 3 + QFontMetricsF(exampleFont()).ascent()), qs(example(component_)));
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // Only a left press arms a drag; the position is kept to measure how far the pointer later
        // moves.
        if (e->button() == Qt::LeftButton) pressPos_ = e->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!(e->buttons() & Qt::LeftButton) || !pressPos_) return;
        // A drag starts only after the pointer travels the platform's start distance from the
        // press, so a plain click never starts one.
        if ((e->position().toPoint() - *pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
        // Disarmed first, so later moves during or after this drag cannot start another one.
        pressPos_.reset();
        // exec blocks until the drag ends; the QPointer becomes null if the editor is deleted
        // meanwhile, and then endDrag is skipped.
        QPointer<PathLayoutEditor> editor = editor_;
        auto* drag = new QDrag(this);
        // beginDrag marks this component as dragged and rebuilds with its chip faded; the returned
        // data carries the editor's private format.
        drag->setMimeData(editor->beginDrag(component_));
        drag->setPixmap(grab());
        drag->setHotSpot(e->position().toPoint());
        drag->exec(Qt::MoveAction);
        if (editor) editor->endDrag(); // however the drag ended: dropped anywhere, outside, or Escape
    }

    void mouseReleaseEvent(QMouseEvent*) override { pressPos_.reset(); }

    void keyPressEvent(QKeyEvent* e) override
    {
        // The keypad flag is dropped, so keypad arrows and Delete behave like the main keys.
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        // Exactly Ctrl or exactly Alt; both together, or either with Shift, do not move the chip.
        const bool moveKey = mods == Qt::ControlModifier || mods == Qt::AltModifier;
        if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && mods == Qt::NoModifier)
            editor_->removeFromKeyboard(this, component_);
        else if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && moveKey)
            editor_->move(component_, e->key() == Qt::Key_Left ? -1 : 1);
        else
            QWidget::keyPressEvent(e);
    }

    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // Refuses any drag this editor did not begin, which includes chips of other editors, since
        // the format holds the editor's own address.
        if (!editor_->isOwnDrag(e->mimeData())) return e->ignore();
        e->setDropAction(Qt::MoveAction);
        e->accept();
        // Reorders as soon as the pointer enters a chip: the dragged component takes this chip's
        // place, so the path follows the pointer during the drag.
        editor_->dragEntered(component_);
    }

    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (!editor_->isOwnDrag(e->mimeData())) return e->ignore();
        e->setDropAction(Qt::MoveAction);
        e->accept();
    }

    void dropEvent(QDropEvent* e) override
    {
        if (!editor_->isOwnDrag(e->mimeData())) return e->ignore();
        e->setDropAction(Qt::MoveAction);
        e->accept();
        // The order was already set while hovering, so a drop only ends the drag.
        editor_->dropped();
    }

private:
    PathLayoutEditor* editor_;
    PathComponent component_;
    RemoveMark* remove_;
    std::optional<QPoint> pressPos_;
};

PathLayoutEditor::PathLayoutEditor(std::vector<PathComponent> components, QWidget* parent)
    : QWidget(parent), components_(std::move(components)), flow_(new FlowLayout(8, 10, this)),
      filenameChip_(new FilenameChip(this)), addButton_(new AddButton(this)), slide_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("pathLayoutEditor"));
    slide_->setObjectName(QStringLiteral("pathLayoutEditor.slide"));
    // The value runs from 1 to 0 and is the share of each widget's old offset still left to
    // travel.
    slide_->setStartValue(1.0);
    slide_->setEndValue(0.0);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& left) {
        slideLeft_ = left.toDouble();
        // Running the layout again applies the displacement at the new fraction.
        flow_->setGeometry(contentsRect());
    });
    QObject::connect(slide_, &QAbstractAnimation::finished, this, [this] {
        // Clearing the offsets before the last layout pass leaves every widget exactly at its
        // final place.
        slideFrom_.clear();
        flow_->setGeometry(contentsRect());
    });
    // The layout asks this callback for each widget's offset. Only widgets in slideFrom_ move, by
    // their offset scaled by slideLeft_: an offset of (−120, 40) at 0.5 draws the widget at (−60,
    // 20) from its place.
    flow_->setDisplacement([this](const QWidget* w) {
        const auto it = slideFrom_.find(w);
        if (it == slideFrom_.end()) return QPoint();
        return QPoint(int(std::lround(it->second.x() * slideLeft_)), int(std::lround(it->second.y() * slideLeft_)));
    });
    // The format carries this editor's address in hex, so two editors never accept each other's
    // drags.
    dragFormat_ = QStringLiteral("application/x-vesk-layout-editor-%1").arg(quintptr(this), 0, 16);
    auto* menu = new QMenu(addButton_);
    menu->setObjectName(QStringLiteral("addMenu"));
    addButton_->setMenu(menu);
    // The list opens on its first item, so Up, Down and Return work at once from the keyboard.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        // Deferred by a zero timer so it runs after the menu is shown; an action that is already
        // active is kept.
        QTimer::singleShot(0, menu, [menu] {
            if (!menu->activeAction() && !menu->actions().isEmpty()) menu->setActiveAction(menu->actions().front());
        });
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height depends on width because the flow wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One chip per component from the start, hidden until used: chips made later would come last
    // in the window's Tab chain.
    for (PathComponent c : kAllPathComponents) {
        auto* chip = new PathChip(this, c);
        chip->hide();
        spareChips_[c].push_back(chip);
    }
    rebuild();
}

PathLayoutEditor::~PathLayoutEditor()
{
    // The children outlive this body: nothing may reach the slide's state from here on.
    slide_->stop();
    // The displacement callback captures this, so it is cleared before the layout outlives the
    // body.
    flow_->setDisplacement({});
}

QString PathLayoutEditor::shortTitle(PathComponent c)
{
    switch (c) {
    case PathComponent::year: return QStringLiteral("Year");
    case PathComponent::monthNumber:
    case PathComponent::monthName:
    case PathComponent::monthNumberName:
    case PathComponent::yearMonth: return QStringLiteral("Month");
    case PathComponent::day:
    case PathComponent::fullDate: return QStringLiteral("Day");
    case PathComponent::camera: return QStringLiteral("Camera");
    case PathComponent::mediaType: return QStringLiteral("Media type");
    case PathComponent::fileExtension: return QStringLiteral("Extension");
    }
    // Returns empty for any value no case names.
    return {};
}

void PathLayoutEditor::setComponents(std::vector<PathComponent> components)
{
    components_ = std::move(components);
    // Replaces the list with no slide and no componentsChanged, unlike change().
    relayout(false);
}

void PathLayoutEditor::setComponentsAnimated(std::vector<PathComponent> components)
{
    components_ = std::move(components);
    // Slides widgets into the new order, still without emitting componentsChanged.
    relayout(true);
}

// Lists the components absent from the current path, in kAllPathComponents order; this list fills
// the Add menu.
std::vector<PathComponent> PathLayoutEditor::available() const
{
    std::vector<PathComponent> out;
    for (PathComponent c : kAllPathComponents)
        if (std::find(components_.begin(), components_.end(), c) == components_.end()) out.push_back(c);
    return out;
}

QMimeData* PathLayoutEditor::beginDrag(PathComponent component)
{
    // Set before rebuild so that the dragged component's chip comes back faded.
    dragging_ = component;
    rebuild();
    auto* data = new QMimeData;
    data->setText(qs(toString(component)));
    // The text holds the component's name; the private format, with empty data, is the marker
    // isOwnDrag checks.
    data->setData(dragFormat_, QByteArray());
    return data;
}

void PathLayoutEditor::endDrag()
{
    // Clears the drag and rebuilds at full opacity; the chip calls this however the drag ended.
    dragging_.reset();
    rebuild();
}

bool PathLayoutEditor::isOwnDrag(const QMimeData* data) const
{
    // Requires a drag of this editor to be in progress as well as the format, so data seen after
    // endDrag is refused.
    return data && dragging_ && data->hasFormat(dragFormat_);
}

void PathLayoutEditor::dragEntered(PathComponent target)
{
    // Entering the dragged component's own chip changes nothing.
    if (!dragging_ || *dragging_ == target) return;
    const auto fromIt = std::find(components_.begin(), components_.end(), *dragging_);
    const auto toIt = std::find(components_.begin(), components_.end(), target);
    if (fromIt == components_.end() || toIt == components_.end()) return;
    const auto from = std::distance(components_.begin(), fromIt);
    const auto to = std::distance(components_.begin(), toIt);
    std::vector<PathComponent> next = components_;
    const PathComponent moved = next[std::size_t(from)];
    // With [year, month, camera] and camera dragged onto year, from is 2 and to is 0, giving
    // [camera, year, month]. With year dragged onto camera, from is 0 and to is 2, giving [month,
    // camera, year].
    next.erase(next.begin() + from);
    next.insert(next.begin() + to, moved); // lands at the target's index
    // Slides and emits componentsChanged.
    change(std::move(next), true);
}

void PathLayoutEditor::dropped() { endDrag(); }

void PathLayoutEditor::remove(PathComponent component)
{
    std::vector<PathComponent> next = components_;
    // Removes every occurrence of the component.
    std::erase(next, component);
    change(std::move(next), true);
}

void PathLayoutEditor::removeFromKeyboard(QWidget* chip, PathComponent component)
{
    // The keyboard stays in the editor: on the chip that takes the removed one's place, the one
    // before it at the end, or "Add" when none is left.
    // It goes there before the chip hides, in one move: a chip hiding with the keyboard would hand
    // it along the window's chain first.
    std::size_t index = 0;
    // index counts the chips before the removed one in the layout, which is its place along the
    // path.
    for (int i = 0; i < flow_->count(); ++i) {
        if (flow_->itemAt(i)->widget() == chip) break;
        if (dynamic_cast<PathChip*>(flow_->itemAt(i)->widget())) ++index;
    }
    // The focus candidates left after removal: the other chips and Add, in layout order.
    auto stopsLeft = [this, chip] {
        std::vector<QWidget*> stops;
        for (int i = 0; i < flow_->count(); ++i)
            if (QWidget* w = flow_->itemAt(i)->widget(); w != chip && (dynamic_cast<PathChip*>(w) || w == addButton_)) stops.push_back(w);
        return stops;
    };
    // First hop, while the chip is still shown, and only to a widget already visible. For chips A
    // B C with B removed, index is 1 and stops are [A, C, Add], so C gets focus. If Add is hidden
    // and C is removed, stops are [A, B], and B gets focus.
    if (const auto stops = stopsLeft(); !stops.empty() && stops[std::min(index, stops.size() - 1)]->isVisible())
        stops[std::min(index, stops.size() - 1)]->setFocus(Qt::OtherFocusReason);
    remove(component);
    // Second pass after the rebuild, since Add may appear once a component is free; focus is set
    // again from the new layout.
    const auto stops = stopsLeft();
    if (!stops.empty()) stops[std::min(index, stops.size() - 1)]->setFocus(Qt::OtherFocusReason);
}

void PathLayoutEditor::move(PathComponent component, int by)
{
    std::vector<PathComponent> next = components_;
    const auto it = std::find(next.begin(), next.end(), component);
    if (it == next.end()) return;
    const auto from = it - next.begin();
    // Clamped to the ends, so moving the first chip left or the last chip right does nothing;
    // otherwise the chip swaps with its neighbour.
    const auto to = std::clamp<std::ptrdiff_t>(from + by, 0, std::ptrdiff_t(next.size()) - 1);
    if (to == from) return;
    std::swap(next[std::size_t(from)], next[std::size_t(to)]);
    change(std::move(next), true);
}

void PathLayoutEditor::add(PathComponent component)
{
    std::vector<PathComponent> next = components_;
    next.push_back(component);
    // Appended without the slide; still emits componentsChanged.
    change(std::move(next), false);
}

void PathLayoutEditor::change(std::vector<PathComponent> next, bool slide)
{
    components_ = std::move(next);
    relayout(slide);
    Q_EMIT componentsChanged(components_);
}

void PathLayoutEditor::relayout(bool slide)
{
    // Slides only when asked and while the editor is visible; the duration comes from
    // animations::duration(180).
    const int ms = slide && isVisible() ? animations::duration(180) : 0;
    // Where every item stands now, mid-slide included.
    std::map<const QWidget*, QPoint> before;
    // Positions are read before rebuild, including widgets mid-slide, so a new slide starts where
    // each widget is drawn.
    if (ms > 0)
        for (int i = 0; i < flow_->count(); ++i)
            if (const QWidget* w = flow_->itemAt(i)->widget(); w && !w->isHidden()) before[w] = w->pos();
    // Stopping and clearing first means rebuild and the pass below see no old offsets.
    slide_->stop();
    slideFrom_.clear();
    rebuild();
    if (ms == 0) return;

    flow_->setGeometry(contentsRect()); // the new places
    for (int i = 0; i < flow_->count(); ++i) {
        const QWidget* w = flow_->itemAt(i)->widget();
        const auto it = w ? before.find(w) : before.end();
        // Each widget that was shown and has moved gets its old position minus its new one;
        // widgets not shown before, such as a new separator, simply appear.
        if (it != before.end() && it->second != w->pos()) slideFrom_[w] = it->second - w->pos();
    }
    if (slideFrom_.empty()) return;
    // Starting at the full offset and laying out again puts each moving widget back at its old
    // place before the first frame.
    slideLeft_ = 1;
    flow_->setGeometry(contentsRect());
    slide_->setDuration(ms);
    slide_->start();
}

void PathLayoutEditor::rebuild()
{
    // Take the items out without deleting their widgets: the chips are reused (a drag's source
    // must outlive its own drag).
    while (QLayoutItem* item = flow_->takeAt(0)) delete item;

    std::map<PathComponent, std::size_t> used;
    std::size_t separatorCount = 0;
    for (PathComponent c : components_) {
        auto& list = chips_[c];
        // k is this occurrence's index among the chips of c, so a component listed twice gets a
        // second chip.
        const std::size_t k = used[c]++;
        if (k >= list.size()) {
            auto& spare = spareChips_[c];
            // Takes a pooled chip when one exists, otherwise makes a new one.
            list.push_back(spare.empty() ? new PathChip(this, c) : spare.back());
            if (!spare.empty()) spare.pop_back();
        }
        PathChip* chip = list[k];
        // Only chips of the component being dragged are faded.
        chip->setFaded(dragging_ == c);
        chip->show();
        flow_->addWidget(chip);
        // Separators are reused by position and made only when more are needed; extras are deleted
        // below, since labels take no focus.
        if (separatorCount >= separators_.size()) {
            separators_.push_back(new Separator(this));
        }
        QLabel* sep = separators_[separatorCount++];
        sep->show();
        flow_->addWidget(sep);
    }
    // Chips and separators no longer shown.
    for (auto& [c, list] : chips_) {
        // Chips beyond the number of times the component is now used go back to the pool, hidden.
        const std::size_t keep = used.count(c) ? used[c] : 0;
        while (list.size() > keep) {
            // Kept for the component's return: a chip made now would come last in the window's
            // Tab chain, after the controls that follow the editor.
            PathChip* chip = list.back();
            list.pop_back();
            chip->hide();
            spareChips_[c].push_back(chip);
        }
    }
    while (separators_.size() > separatorCount) {
        delete separators_.back();
        separators_.pop_back();
    }
    // The filename chip always comes after the last separator.
    flow_->addWidget(filenameChip_);

    const auto avail = available();
    QMenu* menu = addButton_->menu();
    // The menu is rebuilt each time: clear drops the old actions together with their connections.
    menu->clear();
    for (PathComponent c : avail) {
        // Item text is the label, three spaces, then the example.
        QAction* a = menu->addAction(qs(label(c)) + QStringLiteral("   ") + qs(example(c)));
        a->setObjectName(QStringLiteral("add.") + qs(toString(c)));
        QObject::connect(a, &QAction::triggered, this, [this, c] { add(c); });
    }
    // Add is placed and shown only while some component is free.
    if (!avail.empty()) flow_->addWidget(addButton_);
    addButton_->setVisible(!avail.empty());
    // Tab goes along the path as it reads, whatever order the chips were made in, then to "Add".
    // Every component's chip is made with the editor (see the constructor), so reordering them
    // among themselves keeps them where the editor stands in the window's chain.
    std::vector<QWidget*> order;
    for (int i = 0; i < flow_->count(); ++i)
        if (QWidget* w = flow_->itemAt(i)->widget(); dynamic_cast<PathChip*>(w) || w == addButton_) order.push_back(w);
    chainTabStops(order);
    // Makes the layout and the parent recompute sizes for the new set of items.
    flow_->invalidate();
    updateGeometry();
}

} // namespace vesk
