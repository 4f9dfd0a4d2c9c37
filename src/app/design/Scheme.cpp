/*
 * Keeps a window's colour scheme as a dynamic property on the window and builds a palette of token
 * colours for it. schemeOf finds the scheme by walking up from any widget. applyScheme must run on
 * a window before anything inside it reads dark, and widgets that read the scheme at paint time
 * repaint on the PaletteChange it makes sure they get.
 */
#include "app/design/Scheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <cstring>

namespace vesk {
namespace {

// Holds 1 for dark and 0 for light.
constexpr const char* kSchemeProperty = "veskScheme";

} // namespace

std::optional<ColorScheme> previewThemeFrom(const char* value)
{
    // An unset variable arrives as null and forces nothing; the comparisons are exact and
    // case-sensitive.
    if (!value) return std::nullopt;
    if (std::strcmp(value, "dusk") == 0) return ColorScheme::dark;
    if (std::strcmp(value, "shore") == 0) return ColorScheme::light;
    return std::nullopt;
}

ColorScheme resolveScheme(std::optional<ColorScheme> forced, std::optional<ColorScheme> appearance,
                          std::optional<ColorScheme> system)
{
    // First known wins: forced, then appearance, then system, then light.
    if (forced) return *forced;
    if (appearance) return *appearance;
    if (system) return *system;
    return ColorScheme::light;
}

QPalette paletteFor(ColorScheme s)
{
    QPalette p;
    const auto set = [&](QPalette::ColorRole role, Token token) {
        p.setColor(QPalette::All, role, color(token, s));
    };
    set(QPalette::Window, Token::canvas);
    set(QPalette::WindowText, Token::textPrimary);
    set(QPalette::Base, Token::card);
    set(QPalette::AlternateBase, Token::raised);
    set(QPalette::ToolTipBase, Token::raised);
    set(QPalette::ToolTipText, Token::textPrimary);
    set(QPalette::PlaceholderText, Token::textFaint);
    set(QPalette::Text, Token::textPrimary);
    set(QPalette::Button, Token::raised);
    set(QPalette::ButtonText, Token::textPrimary);
    set(QPalette::BrightText, Token::clayEvent);
    set(QPalette::Highlight, Token::accent);
    set(QPalette::HighlightedText, Token::onAccent);
    set(QPalette::Link, Token::accentText);
    set(QPalette::LinkVisited, Token::accentText);
    set(QPalette::Light, Token::card);
    set(QPalette::Midlight, Token::raised);
    set(QPalette::Mid, Token::chromeBorder);
    set(QPalette::Dark, Token::cardBorder);
    set(QPalette::Shadow, Token::deepInset);
    // Set after the All-group roles, so the faint disabled text is not overwritten by them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, color(Token::textFaint, s));
    return p;
}

void applyScheme(QWidget* window, ColorScheme scheme)
{
    if (!window) return;
    const QVariant value = scheme == ColorScheme::dark ? 1 : 0;
    // On the first call the property is still invalid, so it differs from 0 or 1 and counts as a
    // change.
    const bool changed = window->property(kSchemeProperty) != value;
    const QPalette before = window->palette();
    window->setProperty(kSchemeProperty, value);
    window->setPalette(paletteFor(scheme));
    // A palette that was already this scheme's (the application's own) changes nothing, so Qt
    // tells no widget: those that read the scheme when made are told here.
    if (changed && window->palette() == before) {
        // The one event goes to the window and to every descendant that findChildren returns,
        // because children reached only through propagation would not hear of it.
        QEvent event(QEvent::PaletteChange);
        QCoreApplication::sendEvent(window, &event);
        for (QWidget* child : window->findChildren<QWidget*>()) QCoreApplication::sendEvent(child, &event);
    }
    window->update();
}

ColorScheme schemeOf(const QWidget* widget)
{
    // The nearest widget carrying the property wins, so a window without its own scheme takes the
    // scheme of the window it belongs to.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kSchemeProperty);
        if (v.isValid()) return v.toInt() == 1 ? ColorScheme::dark : ColorScheme::light;
    }
    return ColorScheme::light;
}

} // namespace vesk
