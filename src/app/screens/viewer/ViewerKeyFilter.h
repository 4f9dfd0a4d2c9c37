#pragma once
// The viewer's application-wide keys while it is shown: Left, Right, Space and Escape are taken in
// every window of the application (no shortcut, menu command or dialog default fires for them, and
// no field receives them); all other keys pass. Modifiers are not looked at and auto-repeated
// presses count like single ones. Installed for as long as the object lives.
#include <QObject>

#include <functional>

namespace vesk {

class ViewerKeyFilter final : public QObject {
public:
    // handle runs on the GUI thread with the key (Qt::Key) of every press of the four keys.
    explicit ViewerKeyFilter(std::function<void(int key)> handle);
    ~ViewerKeyFilter() override;
    ViewerKeyFilter(const ViewerKeyFilter&) = delete;
    ViewerKeyFilter& operator=(const ViewerKeyFilter&) = delete;

    static bool isViewerKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(int)> handle_;
};

} // namespace vesk
