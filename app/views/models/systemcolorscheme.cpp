/*
 * Follows the desktop portal's colour-scheme setting over D-Bus. The constructor subscribes to
 * SettingChanged and issues an asynchronous Read. Both the Read reply and matching change signals
 * go through apply, which unwraps the value and emits prefersDarkChanged only when the dark flag
 * flips. Without a connected bus nothing is asked, and the flag stays false.
 */
#include "app/views/models/systemcolorscheme.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

SystemColorScheme *SystemColorScheme::shared()
{
    // The shared instance has no parent and is never deleted, so it lasts as long as the process.
    static SystemColorScheme *const instance = new SystemColorScheme(QDBusConnection::sessionBus());
    return instance;
}

SystemColorScheme::SystemColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    refresh();
}

void SystemColorScheme::refresh()
{
    if (!m_bus.isConnected())
        return;
    // "Read" is the call every portal version answers (newer ones wrap the value once more).
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    // The call gives up after 2000 ms; an error or timeout leaves the current value unchanged.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        // The watcher is deleted on a later turn because it is still in use inside its own
        // finished signal.
        finished->deleteLater();
        const QDBusPendingReply<QVariant> reply = *finished;
        if (!reply.isError())
            apply(reply.value());
    });
}

std::optional<bool> SystemColorScheme::prefersDarkFromPortalValue(const QVariant &value)
{
    QVariant inner = value;
    // The value may be nested in several variant or D-Bus argument layers. At most four are peeled
    // before the number is read.
    for (int depth = 0; depth < 4; ++depth) {
        if (inner.canConvert<QDBusVariant>() && inner.metaType() == QMetaType::fromType<QDBusVariant>())
            inner = inner.value<QDBusVariant>().variant();
        else if (inner.metaType() == QMetaType::fromType<QDBusArgument>())
            inner = qdbus_cast<QDBusVariant>(inner.value<QDBusArgument>()).variant();
        else
            break;
    }
    bool isNumber = false;
    // Only 1 counts as dark, so 0, 2 or any other number gives light.
    const uint scheme = inner.toUInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return scheme == 1;
}

void SystemColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == appearanceGroup && key == colorSchemeKey)
        apply(value.variant());
}

void SystemColorScheme::apply(const QVariant &portalValue)
{
    // A value that is not a number is treated as light, which can also switch a dark look back to
    // light.
    const bool dark = prefersDarkFromPortalValue(portalValue).value_or(false);
    if (dark == m_prefersDark)
        return;
    m_prefersDark = dark;
    emit prefersDarkChanged();
}
