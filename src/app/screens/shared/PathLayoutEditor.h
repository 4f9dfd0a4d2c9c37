#pragma once
// The folder-layout editor: one chip per path component (draggable, removable, and from the
// keyboard a Tab stop that Delete removes and Ctrl+arrows move), a "/" after each,
// the fixed file-name chip and an "Add" menu of the components not yet used, in one wrapping flow.
// It works on a copy of its owner's list and reports every change with componentsChanged; it
// validates and saves nothing.
#include "core/records/PathTemplate.h"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QMimeData;
class QToolButton;
class QVariantAnimation;

namespace vesk {

class FlowLayout;
class PathChip;

class PathLayoutEditor : public QWidget {
    Q_OBJECT
public:
    explicit PathLayoutEditor(std::vector<PathComponent> components, QWidget* parent = nullptr);
    ~PathLayoutEditor() override;

    const std::vector<PathComponent>& components() const { return components_; }
    // Takes the owner's list (no signal).
    void setComponents(std::vector<PathComponent> components);
    // The same, with the chips sliding to their new places (the owner's reset and revert).
    void setComponentsAnimated(std::vector<PathComponent> components);

    // The components of allCases not in the list, in allCases order.
    std::vector<PathComponent> available() const;
    std::optional<PathComponent> dragging() const { return dragging_; }

    // The chip's short title ("Month" for every month form).
    static QString shortTitle(PathComponent component);

    // A drag from the chip of c starts: c is marked as dragged and the returned data carries its
    // raw value plus this editor's own format. endDrag clears the mark, however the drag ended.
    QMimeData* beginDrag(PathComponent component);
    void endDrag();
    // True when the data comes from a drag of this editor.
    bool isOwnDrag(const QMimeData* data) const;
    // The reorder step when a drag enters the chip of target: the dragged component's first
    // occurrence lands at target's first index.
    void dragEntered(PathComponent target);
    void dropped();
    void remove(PathComponent component);
    // Delete on a focused chip: removes its component and keeps the keyboard on the next chip.
    void removeFromKeyboard(QWidget* chip, PathComponent component);
    // Moves the component's first occurrence by places along the path (the keyboard's reorder).
    void move(PathComponent component, int by);
    void add(PathComponent component);

Q_SIGNALS:
    void componentsChanged(const std::vector<PathComponent>& components);

private:
    void rebuild();
    void change(std::vector<PathComponent> next, bool slide);
    // Rebuilds the items; with slide (and animations on, the editor shown) every item that stays
    // moves from where it stood to its new place in 0.18 s, else it jumps there.
    void relayout(bool slide);

    std::vector<PathComponent> components_;
    std::optional<PathComponent> dragging_;
    FlowLayout* flow_;
    std::map<PathComponent, std::vector<PathChip*>> chips_;
    std::map<PathComponent, std::vector<PathChip*>> spareChips_; // hidden, for reuse
    std::vector<QLabel*> separators_;
    QWidget* filenameChip_;
    QToolButton* addButton_;
    QString dragFormat_;
    // The slide: each moving widget's offset from its flow place at the start, scaled by the
    // part of the way still to go.
    QVariantAnimation* slide_;
    std::map<const QWidget*, QPoint> slideFrom_;
    double slideLeft_ = 0;
};

} // namespace vesk
