#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <optional>

// Whether the desktop prefers a dark look, read from the desktop portal's "color-scheme" setting
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance") and followed through its
// SettingChanged signal. Without a portal, or with "no preference", the look is light.
class SystemColorScheme : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)

public:
    static SystemColorScheme *shared();

    // Asks the portal on `bus` at once; the answer arrives on a later turn.
    explicit SystemColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    bool prefersDark() const { return m_prefersDark; }

    // Asks the portal again.
    void refresh();

    // The portal's value (1 prefer dark, 2 prefer light, 0 no preference), possibly wrapped in
    // variants, as "prefers dark"; none when it is no number.
    static std::optional<bool> prefersDarkFromPortalValue(const QVariant &value);

signals:
    void prefersDarkChanged();

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void apply(const QVariant &portalValue);

    QDBusConnection m_bus;
    bool m_prefersDark = false;
};
