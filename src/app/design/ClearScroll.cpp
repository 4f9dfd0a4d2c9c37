#include "app/design/ClearScroll.h"

#include <QScrollArea>

namespace vesk {

void setClearScrollContent(QScrollArea& area, QWidget* content)
{
    area.setFrameShape(QFrame::NoFrame);
    area.viewport()->setAutoFillBackground(false);
    area.setWidget(content);
    content->setAutoFillBackground(false);
}

} // namespace vesk
