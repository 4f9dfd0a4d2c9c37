#pragma once
// A borderless trigger that opens a list of choices below it: a frameless popup exactly `width`
// wide, one row per option (title, optional subtitle, a check mark on the selected one). Picking a
// row runs its action, then closes the list; the dropdown never changes `selected` itself. It takes
// Tab focus, shows the kit's focus ring, and Space, Return or Down open the list, whose rows Up,
// Down and Return choose among.

#include <QFrame>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

struct VeskDropdownOption {
    QUuid id;
    QString title;
    std::optional<QString> subtitle;
    bool selected = false;
    std::function<void()> action;
};

class VeskDropdown : public QWidget {
public:
    // The label widget becomes the trigger's content; its whole frame is the hit area.
    VeskDropdown(QWidget* label, std::vector<VeskDropdownOption> options, int width, QWidget* parent = nullptr);

    void setOptions(std::vector<VeskDropdownOption> options);
    const std::vector<VeskDropdownOption>& options() const { return options_; }

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    // The popup while open, else null.
    QFrame* popup() const { return popup_; }

protected:
    // Space, Return or Down opens the list from the keyboard.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick(std::size_t index);

    std::vector<VeskDropdownOption> options_;
    int width_;
    bool open_ = false;
    QFrame* popup_ = nullptr;
};

} // namespace vesk
