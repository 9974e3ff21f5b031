/*
 * Turns the donation service's list into tiles for the settings row and opens a tile's link on a
 * click. Both tiles() and open() first check shown(), so nothing is listed or opened until the
 * service reports a complete state. open() reads the service's list afresh rather than keeping the
 * tiles it built.
 */
#include "donationsrowmodel.h"

#include "app/views/models/webaddress.h"
#include "data/util/openurl.h"
#include "services/donations/donationmanager.h"
#include "weblinks.h"

using StateKind = DonationManager::StateKind;

DonationsRowModel::DonationsRowModel(DonationManager *donations, QUrl backendBaseUrl, QObject *parent)
    : QObject(parent)
    , m_donations(donations)
    , m_backendBaseUrl(std::move(backendBaseUrl))
{
    // With no service the row simply stays hidden, since shown() also checks the pointer.
    if (m_donations)
        connect(m_donations, &DonationManager::stateChanged, this, &DonationsRowModel::tilesChanged);
}

bool DonationsRowModel::shown() const
{
    return m_donations && m_donations->stateKind() == StateKind::complete;
}

QVariantList DonationsRowModel::tiles() const
{
    QVariantList tiles;
    if (!shown())
        return tiles;
    for (const DonationManager::ModelRequest &entry : m_donations->state().list) {
        const auto icon = WebLinks::donationIconAddress(m_backendBaseUrl, entry.imagename);
        tiles.append(QVariantMap{
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("iconUrl"), icon ? icon->toString(QUrl::FullyEncoded) : QString()},
            {QStringLiteral("openable"), isWebAddress(entry.link)},
        });
    }
    return tiles;
}

void DonationsRowModel::open(int index) const
{
    // The index comes from QML, so it is checked against the list as it is now; only a link that
    // isWebAddress() accepts is opened.
    if (!shown() || index < 0 || index >= m_donations->state().list.size())
        return;
    const QString link = m_donations->state().list.at(index).link;
    if (isWebAddress(link))
        openURLString(link);
}
