#include "data/util/openurl.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <mutex>

namespace {

void openWithXdgOpen(const QUrl &url)
{
    // A separate argument, never a shell line: the address cannot add commands or options.
    QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// The desktop portal hands the address to the browser over the session bus, so it never shows on
// a command line, where every local user can read it (Last.fm's approval page carries the API key
// and the pending token). Only when no portal answers does xdg-open get it.
void openThroughDesktop(const QUrl &url)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!QCoreApplication::instance() || !bus.isConnected()) {
        openWithXdgOpen(url);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenURI"));
    call << QString() << url.toString(QUrl::FullyEncoded) << QVariantMap();
    // Answered (or timed out) on a later turn of this thread's event loop, then deleted.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [url](QDBusPendingCallWatcher *answered) {
        if (answered->isError())
            openWithXdgOpen(url);
        answered->deleteLater();
    });
}

std::mutex &openerMutex()
{
    static std::mutex mutex;
    return mutex;
}

URLOpener &currentOpener()
{
    static URLOpener opener = openThroughDesktop;
    return opener;
}

} // namespace

void openURLString(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        return;
    }
    URLOpener opener;
    {
        std::lock_guard lock(openerMutex());
        opener = currentOpener();
    }
    if (opener) {
        opener(url);
    }
}

void setURLOpener(URLOpener opener)
{
    std::lock_guard lock(openerMutex());
    currentOpener() = std::move(opener);
}

void resetURLOpener()
{
    setURLOpener(openThroughDesktop);
}
