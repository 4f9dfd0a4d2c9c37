#pragma once
// The camera-naming notice of the import review: how many scanned files come from cameras Vesk
// does not recognise, and "Name Cameras…", which opens the sheet. Takes no space without groups;
// it owns its sheet, so the sheet closes with the last group.
#include "app/screens/shared/CameraResolveSheet.h"

#include <QPointer>
#include <QWidget>

namespace vesk {

class AppState;
class TokenLabel;

class CameraResolveBanner final : public QWidget {
public:
    explicit CameraResolveBanner(AppState& state, QWidget* parent = nullptr);
    void refresh();
    CameraResolveSheet* sheet() const { return sheet_; }
    void openSheet();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    TokenLabel* text_;
    QPointer<CameraResolveSheet> sheet_;
};

} // namespace vesk
