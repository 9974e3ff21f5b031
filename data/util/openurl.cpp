#include "data/util/openurl.h"

#include <QProcess>
#include <QStringList>
#include <mutex>

namespace {

void openWithXdgOpen(const QUrl &url)
{
    // A separate argument, never a shell line: the address cannot add commands or options.
    QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

std::mutex &openerMutex()
{
    static std::mutex mutex;
    return mutex;
}

URLOpener &currentOpener()
{
    static URLOpener opener = openWithXdgOpen;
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
    setURLOpener(openWithXdgOpen);
}
