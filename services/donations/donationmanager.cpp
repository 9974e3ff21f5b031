/*
 * Loads the backend's donation links and publishes them as a state for the settings screen. The
 * constructor starts a load; load() sets loading, fetchDonations() asks "/settings/donations" for
 * an array of entries, and its callback sets empty or complete. A failed request and an empty
 * answer both end as empty, and reloadIfNeeded() loads again only from error or empty.
 */
#include "services/donations/donationmanager.h"

#include "data/net/backendurl.h"
#include "data/net/httpsession.h"
#include "data/records/backendtext.h"

#include <QVariantMap>

DecodeResult<DonationManager::ModelRequest> DonationManager::ModelRequest::decode(const QJsonValue &value,
                                                                                  const JSONDecoder &decoder)
{
    // All three keys are required, and each value passes through its BackendText helper before it
    // is stored in the entry.
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        return ModelRequest{BackendText::address(reader.required<QString>(QStringLiteral("link"))),
                            BackendText::name(reader.required<QString>(QStringLiteral("name"))),
                            BackendText::code(reader.required<QString>(QStringLiteral("imagename")))};
    });
}

DonationManager::DonationManager(HTTPSession *session, QUrl backendBaseUrl, QObject *parent)
    : QObject(parent)
    , m_session(session ? *session : sharedHTTPSession())
    , m_backendBaseUrl(backendBaseUrl.isEmpty() ? ::backendBaseUrl() : std::move(backendBaseUrl))
{
    load();
}

DonationManager *DonationManager::shared()
{
    // A function-local static: made on the first call, with no parent, and never deleted.
    static DonationManager *manager = new DonationManager();
    return manager;
}

QVariantList DonationManager::donationMaps() const
{
    QVariantList maps;
    for (const ModelRequest &entry : m_state.list)
        maps.append(QVariantMap{{"link", entry.link}, {"name", entry.name}, {"imagename", entry.imagename}});
    return maps;
}

void DonationManager::setState(State state)
{
    m_state = std::move(state);
    // Emitted on every assignment, also when the new state equals the old one.
    emit stateChanged();
}

void DonationManager::reloadIfNeeded()
{
    // A complete or loading state is left as it is, so showing the screen during a load starts no
    // second one.
    if (m_state.kind == StateKind::error || m_state.kind == StateKind::empty)
        load();
}

void DonationManager::load()
{
    // The list is emptied while loading, so `donations` gives no entries until the answer arrives.
    setState(State{StateKind::loading, {}});
    fetchDonations([this](const QList<ModelRequest> &list) {
        setState(list.isEmpty() ? State{StateKind::empty, {}} : State{StateKind::complete, list});
    });
}

void DonationManager::fetchDonations(std::function<void(const QList<ModelRequest> &)> done)
{
    const HttpRequest request = HttpRequest::get(m_backendBaseUrl.toString(QUrl::FullyEncoded) +
                                                 QStringLiteral("/settings/donations"))
                                    .limitAnswerSize(AnswerLimits::smallList)
                                    .validate();
    m_session.sendDecodingArray<ModelRequest>(
        request, JSONDecoder(), this, [done = std::move(done)](const auto &response) {
            // With no decoded value, whether from a transport error or a decoding error, the
            // callback gets an empty list, which load() turns into empty.
            done(response.valueOrNone().value_or(QList<ModelRequest>()));
        });
}
