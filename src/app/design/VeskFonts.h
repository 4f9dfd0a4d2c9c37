#pragma once
// The application's three type families, registered from font files at start, and the one helper
// that makes a font of a family at a size in device-independent pixels.

#include <QFont>
#include <QString>
#include <QStringList>

namespace vesk {

namespace fonts {
inline const QString sans = QStringLiteral("Instrument Sans");
inline const QString serif = QStringLiteral("Instrument Serif");
inline const QString mono = QStringLiteral("JetBrains Mono");
} // namespace fonts

namespace VeskFonts {

// The folders searched, in order: <exe>/../share/vesk/fonts (installed), <exe>/fonts (beside a
// build) and :/fonts (compiled in).
QStringList defaultCandidates();

// Takes the first candidate that exists (existence only), lists it and registers every entry whose
// lower-cased extension is "ttf" or "otf". Later candidates are never consulted, even when the first
// holds no fonts. Failures are ignored. Returns how many files were registered.
int registerFonts(const QStringList& candidates);

// registerFonts(defaultCandidates()), once per process; later calls do nothing.
void registerFonts();

} // namespace VeskFonts

// A font of the family at px device-independent pixels (fractional sizes allowed) and weight.
QFont veskFont(const QString& family, double px, QFont::Weight weight = QFont::Normal);

// The eyebrow over a group: sans 11 semibold, tracked 1.6 apart, for spaced capitals.
QFont eyebrowFont();

} // namespace vesk
