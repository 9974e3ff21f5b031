/*
 * Works out the light or dark look from the interface_style setting and the desktop preference.
 * update() runs once at construction and again whenever either source signals a change. It emits
 * changed only on a real flip, and every colour getter reads the single m_isDark flag. It also
 * builds a fixed light palette for Qt dialogs, pushes it into a Qt Quick palette object, and
 * provides colour and contrast helpers.
 */
#include "app/views/models/theme.h"

#include "app/views/models/systemcolorscheme.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <algorithm>
#include <cmath>

Theme *Theme::shared()
{
    // Built once with the shared settings and system scheme and never deleted.
    static Theme *const instance = new Theme(RadioUserDefaults::shared(), SystemColorScheme::shared());
    return instance;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *theme = shared();
    // C++ ownership keeps the QML engine from deleting the shared instance when it lets go of the
    // singleton.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

Theme::Theme(RadioUserDefaults *settings, SystemColorScheme *system, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_system(system)
{
    // Either source may be null. QPointer also lets update() see null if a source is destroyed
    // later.
    if (m_settings)
        connect(m_settings, &RadioUserDefaults::interface_styleChanged, this, &Theme::update);
    if (m_system)
        connect(m_system, &SystemColorScheme::prefersDarkChanged, this, &Theme::update);
    update();
}

void Theme::update()
{
    // Without settings the style counts as "system", so the desktop preference decides.
    const auto style = m_settings ? m_settings->interface_style() : RadioUserDefaults::InterfaceStyle::system;
    bool dark = false;
    switch (style) {
    case RadioUserDefaults::InterfaceStyle::dark:
        dark = true;
        break;
    case RadioUserDefaults::InterfaceStyle::light:
        dark = false;
        break;
    case RadioUserDefaults::InterfaceStyle::system:
        // With "system" but no scheme object, the look falls back to light.
        dark = m_system && m_system->prefersDark();
        break;
    }
    if (dark == m_isDark)
        return;
    m_isDark = dark;
    emit changed();
}

QColor Theme::accent() const
{
    return m_isDark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
}

QColor Theme::primary() const
{
    return m_isDark ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x1D, 0x1D, 0x1F);
}

QColor Theme::secondary() const
{
    return m_isDark ? QColor(0x98, 0x98, 0x9D) : QColor(0x6E, 0x6E, 0x73);
}

QColor Theme::textBackground() const
{
    return m_isDark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
}

QColor Theme::background() const
{
    return m_isDark ? QColor(0x2A, 0x2A, 0x2C) : QColor(0xF0, 0xF0, 0xF2);
}

QColor Theme::alert() const
{
    return m_isDark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

QColor Theme::success() const
{
    return m_isDark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xA7, 0x45);
}

QColor Theme::lastFm() const
{
    return m_isDark ? QColor(0xFF, 0x5E, 0x52) : QColor(0xD5, 0x10, 0x07);
}

namespace {

// The palette roles a dialog draws with, by their names in Qt Quick's palette.
struct NamedRole
{
    const char *name;
    QPalette::ColorRole role;
};

// These names must match the property names of Qt Quick's palette colour groups, because
// applyDialogPalette sets them with setProperty by name.
const NamedRole dialogRoles[] = {
    {"window", QPalette::Window},
    {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},
    {"placeholderText", QPalette::PlaceholderText},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"brightText", QPalette::BrightText},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},
    {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},
    {"shadow", QPalette::Shadow},
    {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
};

// The names are the property names of the palette object's groups; dialogPalette ignores them and
// uses only the groups.
const std::pair<const char *, QPalette::ColorGroup> colourGroups[] = {
    {"active", QPalette::Active},
    {"inactive", QPalette::Inactive},
    {"disabled", QPalette::Disabled},
};

} // namespace

QPalette Theme::dialogPalette() const
{
    // Light in both styles: Qt's dialog hands a palette changed later, or one given to its window,
    // only to some of its parts, and its light parts would then carry light text.
    const QColor ink(0x1D, 0x1D, 0x1F);
    const QColor faintInk(0x6E, 0x6E, 0x73);
    const QColor paper(0xFF, 0xFF, 0xFF);
    const QColor selection(0x00, 0x5F, 0xCC);
    QPalette palette;
    // All three groups get the same colours first; the disabled group is then changed after the
    // loop.
    for (const auto &[name, group] : colourGroups) {
        Q_UNUSED(name)
        palette.setColor(group, QPalette::Window, QColor(0xF0, 0xF0, 0xF2));
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Base, paper);
        palette.setColor(group, QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF7));
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::PlaceholderText, faintInk);
        palette.setColor(group, QPalette::Button, paper);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::BrightText, paper);
        palette.setColor(group, QPalette::Highlight, selection);
        // The file list marks its current row with a tint of the selection over the light colour
        // and writes on it in the selected text's colour: the dark text reads there.
        palette.setColor(group, QPalette::HighlightedText, ink);
        palette.setColor(group, QPalette::Light, paper);
        palette.setColor(group, QPalette::Midlight, QColor(0xE5, 0xE5, 0xEA));
        palette.setColor(group, QPalette::Mid, faintInk);
        palette.setColor(group, QPalette::Dark, QColor(0x3A, 0x3A, 0x3C));
        palette.setColor(group, QPalette::Shadow, shadow());
        palette.setColor(group, QPalette::Link, selection);
        palette.setColor(group, QPalette::LinkVisited, selection);
        palette.setColor(group, QPalette::ToolTipBase, paper);
        palette.setColor(group, QPalette::ToolTipText, ink);
    }
    // What cannot be chosen reads fainter.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faintInk);
    palette.setColor(QPalette::Disabled, QPalette::Text, faintInk);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faintInk);
    return palette;
}

void Theme::applyDialogPalette(QObject *item)
{
    // Takes the item's Qt Quick palette object, not a QPalette value, so changes land on the live
    // palette. Without an item or palette, nothing happens.
    QObject *target = item ? item->property("palette").value<QObject *>() : nullptr;
    if (!target)
        return;
    const QPalette colours = dialogPalette();
    for (const auto &[groupName, group] : colourGroups) {
        // A missing group object is skipped, and the other groups are still filled.
        auto *colourGroup = target->property(groupName).value<QObject *>();
        if (!colourGroup)
            continue;
        for (const NamedRole &role : dialogRoles)
            colourGroup->setProperty(role.name, colours.color(group, role.role));
    }
}

QFont Theme::font(double points, bool bold) const
{
    QFont font = QGuiApplication::font();
    // Points are logical pixels and are rounded, with 1 as the minimum: 0.4 would round to 0 and
    // becomes 1.
    font.setPixelSize(qMax(1, qRound(points)));
    font.setBold(bold);
    return font;
}

QColor Theme::withAlpha(const QColor &color, double opacity) const
{
    QColor result = color;
    // Example: alpha 0.5 at opacity 0.4 gives 0.2. The product is clamped, so opacity 3 on alpha
    // 0.5 gives 1.
    result.setAlphaF(static_cast<float>(qBound(0.0, color.alphaF() * opacity, 1.0)));
    return result;
}

QColor Theme::over(const QColor &base, const QColor &overlay, double opacity) const
{
    // The overlay's own alpha scales the opacity, and the base's alpha is ignored. The result is
    // always opaque.
    const double a = qBound(0.0, overlay.alphaF() * opacity, 1.0);
    auto mix = [a](double under, double above) { return under + (above - under) * a; };
    // Example: black over white at 0.25 gives each channel 1 + (0 − 1) × 0.25 = 0.75.
    return QColor::fromRgbF(static_cast<float>(mix(base.redF(), overlay.redF())),
                            static_cast<float>(mix(base.greenF(), overlay.greenF())),
                            static_cast<float>(mix(base.blueF(), overlay.blueF())));
}

double Theme::contrastRatio(const QColor &first, const QColor &second)
{
    const auto linear = [](double channel) {
        // Turns an sRGB channel into linear light: a straight line below 0.04045 and a 2.4 power
        // curve above it.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&linear](const QColor &color) {
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    const double lighter = std::max(luminance(first), luminance(second));
    const double darker = std::min(luminance(first), luminance(second));
    // Example: white has luminance 1 and black 0, giving (1 + 0.05) / (0 + 0.05) = 21. Two equal
    // colours give 1.
    return (lighter + 0.05) / (darker + 0.05);
}
