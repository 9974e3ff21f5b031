#pragma once

#include "data/util/utils.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class LinksManager;

// The about row: the program's name with its version and build, and the links the backend serves,
// each titled by its name (its address when the name is empty). Only web addresses open; any other
// link is shown as plain text. A spinner shows while the links load; nothing after a failed or empty load.
class AboutRowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings screen's model owns the about row's model.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY linksChanged)
    // {title, link, openable} per link, in the backend's order.
    Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)

public:
    // `version` none: this program's.
    explicit AboutRowModel(LinksManager *links, std::optional<AppVersion> version = std::nullopt,
                           QObject *parent = nullptr);

    QString title() const;
    bool loading() const;
    QVariantList links() const;
    Q_INVOKABLE void openLink(int index) const;

signals:
    void linksChanged();

private:
    QPointer<LinksManager> m_links;
    AppVersion m_version;
};
