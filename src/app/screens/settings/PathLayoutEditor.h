#pragma once
// The folder-layout editor: one chip per path component (draggable, removable), a "/" after each,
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
    void add(PathComponent component);

Q_SIGNALS:
    void componentsChanged(const std::vector<PathComponent>& components);

private:
    void rebuild();
    void change(std::vector<PathComponent> next);

    std::vector<PathComponent> components_;
    std::optional<PathComponent> dragging_;
    FlowLayout* flow_;
    std::map<PathComponent, std::vector<PathChip*>> chips_;
    std::vector<QLabel*> separators_;
    QWidget* filenameChip_;
    QToolButton* addButton_;
    QString dragFormat_;
};

} // namespace vesk
