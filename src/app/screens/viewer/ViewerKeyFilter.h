#pragma once
// The viewer's keys while it is shown: Left, Right, Space and Escape pressed in the viewer's own
// window are taken there (no shortcut, menu command or dialog default fires for them, and no field
// of that window receives them); all other keys pass. Keys meant for another window — a sheet, a
// second window, an open menu or popup, or any modal dialog — pass untouched, so typing in a sheet
// over the viewer never steps or closes it. Modifiers are not looked at and auto-repeated presses
// count like single ones. Installed for as long as the object lives.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vesk {

class ViewerKeyFilter final : public QObject {
public:
    // handle runs on the GUI thread with the key (Qt::Key) of every press of the four keys made in
    // owner's window.
    ViewerKeyFilter(QWidget* owner, std::function<void(int key)> handle);
    ~ViewerKeyFilter() override;
    ViewerKeyFilter(const ViewerKeyFilter&) = delete;
    ViewerKeyFilter& operator=(const ViewerKeyFilter&) = delete;

    static bool isViewerKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether a key event sent to watched is meant for the owner's window.
    bool forOwnersWindow(QObject* watched) const;

    QPointer<QWidget> owner_;
    std::function<void(int)> handle_;
};

} // namespace vesk
