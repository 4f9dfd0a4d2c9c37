#include "app/design/ClearScroll.h"

#include <QScrollArea>

namespace vesk {

void setClearScrollContent(QScrollArea& area, QWidget* content)
{
    area.setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls it holds, scrolling them into view; the area itself is no stop.
    area.setFocusPolicy(Qt::NoFocus);
    area.viewport()->setAutoFillBackground(false);
    area.setWidget(content);
    content->setAutoFillBackground(false);
}

} // namespace vesk
