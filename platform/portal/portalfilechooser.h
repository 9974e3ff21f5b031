#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// Asks the desktop portal's FileChooser (org.freedesktop.portal.FileChooser on the session bus) for
// one file to open: the desktop shows its own dialog, at its own size and in the listener's
// language. Where no portal answers (none on the bus, or it refuses the call) the caller hears
// `unavailable` and shows a dialog of its own instead.
//
// Each open() ends in exactly one of `chosen`, `cancelled` or `unavailable`, on a later turn of the
// event loop. A second open() while one is under way does nothing.
class PortalFileChooser : public QObject
{
    Q_OBJECT

public:
    // One entry of the dialog's file type list: files that match any of the glob patterns or MIME
    // types.
    struct Filter
    {
        QString name;
        QStringList patterns;  // "*.png"
        QStringList mimeTypes; // "image/png"
    };

    explicit PortalFileChooser(QObject *parent = nullptr);
    // Talks to the portal on `bus` instead of the session bus.
    PortalFileChooser(const QDBusConnection &bus, QObject *parent = nullptr);

    // Asks for one existing file. `folder`, when it is a local folder, is where the dialog opens.
    void open(const QString &title, const QList<Filter> &filters, const QUrl &folder = QUrl());
    bool isOpen() const { return m_open; }

signals:
    void chosen(const QUrl &file);
    void cancelled();
    void unavailable();

private slots:
    void takeResponse(uint response, const QVariantMap &results);

private:
    void listenAt(const QString &requestPath);
    void stopListening();
    void finish();

    QDBusConnection m_bus;
    bool m_open = false;
    QString m_requestPath;
    quint64 m_requests = 0;
};
