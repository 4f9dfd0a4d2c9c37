#pragma once
// The viewer's own fixed dark palette: it does not follow the light or dark scheme.
#include <QColor>

namespace vesk::ViewerColor {

inline QColor backdrop() { return QColor(12, 20, 15); }
inline QColor chrome() { return QColor(255, 255, 255, qRound(0.08 * 255)); }
inline QColor chromeBorder() { return QColor(255, 255, 255, qRound(0.12 * 255)); }
inline QColor text() { return QColor(255, 255, 255); }
inline QColor textMuted() { return QColor(255, 255, 255, qRound(0.55 * 255)); }

} // namespace vesk::ViewerColor
