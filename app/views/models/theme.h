#pragma once

#include "data/settings/radiouserdefaults.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class SystemColorScheme;

// The look of every view: colours and fonts for the plain (non-glass) style, light or dark.
// The colour scheme follows the setting `interface_style`: "dark" and "light" force it, "system"
// follows the desktop's preference (SystemColorScheme). Sizes are in the layout's points, which are
// the views' logical pixels, so font(12) is a 12-pixel font.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor textBackground READ textBackground NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor alert READ alert NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor lastFm READ lastFm NOTIFY changed)
    Q_PROPERTY(QColor appleMusicBadge READ appleMusicBadge CONSTANT)
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow CONSTANT)

public:
    static Theme *shared();
    static Theme *create(QQmlEngine *, QJSEngine *);

    Theme(RadioUserDefaults *settings, SystemColorScheme *system, QObject *parent = nullptr);

    bool isDark() const { return m_isDark; }
    QColor accent() const;
    // Text and symbols.
    QColor primary() const;
    // Secondary text and the faint fills of bars and tiles (used at a low opacity).
    QColor secondary() const;
    // The background of text fields and cards.
    QColor textBackground() const;
    // The window's own background.
    QColor background() const;
    // Warnings such as a lost connection.
    QColor alert() const;
    // A finished action, such as a scrobble that went through.
    QColor success() const;
    // Last.fm's red, for its name; lighter in the dark style, so it reads on the dark background.
    QColor lastFm() const;
    // Behind the Apple Music badge of the large player.
    QColor appleMusicBadge() const { return QColor(0xFA, 0x24, 0x3C); }
    // Symbols drawn on the accent colour.
    QColor onAccent() const { return QColor(Qt::white); }
    QColor shadow() const { return QColor(0, 0, 0); }

    // The font of `points` size (logical pixels), bold or regular.
    Q_INVOKABLE QFont font(double points, bool bold = false) const;
    // `color` with its alpha multiplied by `opacity`.
    Q_INVOKABLE QColor withAlpha(const QColor &color, double opacity) const;
    // The opaque colour of `overlay` drawn at `opacity` over `base`.
    Q_INVOKABLE QColor over(const QColor &base, const QColor &overlay, double opacity) const;

    // The colours of Qt's own dialogs in windows of their own (the logo picker), light in both
    // styles, in every colour group, so each text reads on what lies behind it (4.5:1 at least),
    // the current row of a list among them (the selection's tint over the light colour).
    QPalette dialogPalette() const;
    // Gives `item` (a window's content item) and what opens in it dialogPalette().
    Q_INVOKABLE void applyDialogPalette(QObject *item);

    // The contrast ratio of two opaque colours, from 1 (none) to 21 (black on white), by the
    // relative luminance of the web's accessibility guidelines.
    static double contrastRatio(const QColor &first, const QColor &second);

signals:
    void changed();

private:
    void update();

    QPointer<RadioUserDefaults> m_settings;
    QPointer<SystemColorScheme> m_system;
    bool m_isDark = false;
};
