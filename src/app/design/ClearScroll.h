#pragma once
// A scroll area that paints nothing of its own, so the surface it lies on (a card, a raised box,
// the page) shows through behind what it scrolls: no frame, no viewport fill, no content fill.
// QScrollArea::setWidget turns the content's background filling on, which paints the window colour
// over that surface; the content is handed over here and its filling turned off after. The area
// takes no focus: Tab reaches the controls inside it.

class QScrollArea;
class QWidget;

namespace vesk {

void setClearScrollContent(QScrollArea& area, QWidget* content);

} // namespace vesk
