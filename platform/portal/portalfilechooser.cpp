/*
 * Drives the desktop portal's OpenFile call asynchronously. open() makes a handle token, starts
 * listening for the Response signal at the request path the portal derives from that token, and
 * then sends the call with its options through a QDBusPendingCallWatcher. The method's reply only
 * confirms or corrects the request path; the answer itself arrives in takeResponse(), which emits
 * chosen or cancelled, while a missing bus or an error reply emits unavailable. Each of these
 * endings runs finish(), which drops the listener and clears m_open, the flag that blocks
 * overlapping requests and stale responses.
 */
#include "platform/portal/portalfilechooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's filter list, a(sa(us)): a name and rules of (0, glob pattern) or (1, MIME type).
struct FilterRule
{
    uint kind = 0;
    QString text;
};
struct NamedFilter
{
    QString name;
    QList<FilterRule> rules;
};

QDBusArgument &operator<<(QDBusArgument &argument, const FilterRule &rule)
{
    // Each rule becomes a (us) structure; once the list types are registered, a QList of rules
    // marshals as a(us).
    argument.beginStructure();
    argument << rule.kind << rule.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FilterRule &rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.text;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const NamedFilter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NamedFilter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(FilterRule)
Q_DECLARE_METATYPE(NamedFilter)

namespace {

void registerTypes()
{
    // The registration runs once per process. It must come before a QVariant holding filters is
    // marshalled, which is why both constructors call registerTypes().
    static const bool registered = [] {
        qDBusRegisterMetaType<FilterRule>();
        qDBusRegisterMetaType<QList<FilterRule>>();
        qDBusRegisterMetaType<NamedFilter>();
        qDBusRegisterMetaType<QList<NamedFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Each Filter becomes one entry, with its patterns first and then its MIME types. Example:
// {"Images", ["*.png"], ["image/jpeg"]} gives ("Images", [(0, "*.png"), (1, "image/jpeg")]).
QList<NamedFilter> portalFilters(const QList<PortalFileChooser::Filter> &filters)
{
    QList<NamedFilter> named;
    for (const PortalFileChooser::Filter &filter : filters) {
        NamedFilter entry{filter.name, {}};
        for (const QString &pattern : filter.patterns)
            entry.rules.append({0, pattern});
        for (const QString &mimeType : filter.mimeTypes)
            entry.rules.append({1, mimeType});
        named.append(entry);
    }
    return named;
}

// The path the portal gives the request made with `token`: the caller's unique bus name without
// its ':' and with '_' for '.', then the token.
QString expectedRequestPath(const QDBusConnection &bus, const QString &token)
{
    // Example: unique name ":1.42" and token "pellarin1_77" give
    // "/org/freedesktop/portal/desktop/request/1_42/pellarin1_77".
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

PortalFileChooser::PortalFileChooser(QObject *parent)
    : PortalFileChooser(QDBusConnection::sessionBus(), parent)
{}

PortalFileChooser::PortalFileChooser(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    registerTypes();
}

void PortalFileChooser::open(const QString &title, const QList<Filter> &filters, const QUrl &folder)
{
    // The call is ignored without any signal, so the earlier request still ends exactly once.
    if (m_open)
        return;
    m_open = true;
    if (!m_bus.isConnected()) {
        // Queued so that unavailable arrives after open() has returned. finish() runs before the
        // emit, so a slot can call open() again.
        QMetaObject::invokeMethod(this, [this] { finish(); emit unavailable(); }, Qt::QueuedConnection);
        return;
    }

    // The answer comes as a signal of the request object; listening starts before the call, so an
    // answer that comes at once is not missed.
    const QString token = QStringLiteral("pellarin%1_%2").arg(++m_requests).arg(QRandomGenerator::global()->generate());
    listenAt(expectedRequestPath(m_bus, token));

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("multiple"), false);
    options.insert(QStringLiteral("directory"), false);
    if (!filters.isEmpty()) {
        const QList<NamedFilter> named = portalFilters(filters);
        options.insert(QStringLiteral("filters"), QVariant::fromValue(named));
        // The current filter must be one of the listed filters, so the first one is used.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(named.first()));
    }
    if (folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir()) {
        // A byte string that ends in a zero byte.
        QByteArray path = QFile::encodeName(folder.toLocalFile());
        path.append('\0');
        // A QByteArray goes out as the byte array type the portal expects. A folder that is not
        // local or does not exist leaves the option out.
        options.insert(QStringLiteral("current_folder"), path);
    }

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface,
                                                       QStringLiteral("OpenFile"));
    // The first argument is the parent window identifier; it is sent empty, so no window is named.
    call << QString() << title << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // With `this` as context, the lambda is dropped if the chooser is deleted first; the watcher
    // is a child of the chooser as well.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *answered;
        // The listener set up earlier is removed by finish(), so a late Response cannot emit a
        // second ending.
        if (reply.isError()) {
            finish();
            emit unavailable();
            return;
        }
        // An older portal may name another request object than the one asked for.
        const QString path = reply.value().path();
        // If the Response already came through the expected path, m_open is false by now and no
        // new listener is added.
        if (m_open && path != m_requestPath)
            listenAt(path);
    });
}

void PortalFileChooser::listenAt(const QString &requestPath)
{
    // Only one request path is watched at a time; a new path replaces the old one.
    stopListening();
    m_requestPath = requestPath;
    m_bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                  SLOT(takeResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                     SLOT(takeResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalFileChooser::finish()
{
    stopListening();
    m_open = false;
}

void PortalFileChooser::takeResponse(uint response, const QVariantMap &results)
{
    // Responses that come after finish() are dropped, so each open() ends only once.
    if (!m_open)
        return;
    finish();
    // 0: the listener chose; 1: cancelled; anything else: the dialog ended another way.
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // Only the first URI is used. A response of 0 with no usable URI is reported as cancelled.
    const QUrl file = uris.isEmpty() ? QUrl() : QUrl(uris.first());
    if (response == 0 && file.isValid() && !file.isEmpty())
        emit chosen(file);
    else
        emit cancelled();
}
