#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class DonationManager;

// The donations row: one tile per donation link the backend serves, with its icon (from the
// backend's "/icons/" folder) and its name; a click opens the link. It shows only once the list
// has arrived. Only web addresses open or load; a tile whose link is not one stays, unclickable.
class DonationsRowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings screen's model owns the donations row's model.")
    Q_PROPERTY(bool shown READ shown NOTIFY tilesChanged)
    // {name, iconUrl (empty: no icon), openable} per tile, in the backend's order.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)

public:
    DonationsRowModel(DonationManager *donations, QUrl backendBaseUrl, QObject *parent = nullptr);

    bool shown() const;
    QVariantList tiles() const;
    Q_INVOKABLE void open(int index) const;

signals:
    void tilesChanged();

private:
    QPointer<DonationManager> m_donations;
    QUrl m_backendBaseUrl;
};
