#pragma once

#include "data/json/jsoncoding.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

class HTTPSession;

// The donation links that the backend serves, for the settings screen's donations row. Loaded once
// at creation; loaded again when the settings screen is shown, only after an error or an empty list.
class DonationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    // The entries of a complete list as maps with "link", "name" and "imagename" (empty otherwise).
    Q_PROPERTY(QVariantList donations READ donationMaps NOTIFY stateChanged)

public:
    // One donation link: the address opened when the tile is chosen, its title and the file name
    // of its icon under the backend's "/icons/" folder.
    struct ModelRequest
    {
        QString link;
        QString name;
        QString imagename;

        static DecodeResult<ModelRequest> decode(const QJsonValue &value, const JSONDecoder &decoder);
        bool operator==(const ModelRequest &) const = default;
    };

    enum class StateKind {
        complete, // the list, never empty
        loading,  // a load is running
        error,    // a load threw
        empty,    // the load gave no entries, or failed
    };
    Q_ENUM(StateKind)

    struct State
    {
        StateKind kind = StateKind::loading;
        QList<ModelRequest> list; // complete only

        bool operator==(const State &) const = default;
    };

    // Starts the first load at once. `session` null: sharedHTTPSession(); `backendBaseUrl` empty:
    // backendBaseUrl().
    explicit DonationManager(HTTPSession *session = nullptr, QUrl backendBaseUrl = {},
                             QObject *parent = nullptr);

    static DonationManager *shared();

    const State &state() const { return m_state; }
    StateKind stateKind() const { return m_state.kind; }
    QVariantList donationMaps() const;

    // The settings screen calls this each time it is shown: loads again after an error or an empty list.
    Q_INVOKABLE void reloadIfNeeded();
    // Fetches the list; every failure gives an empty list.
    void fetchDonations(std::function<void(const QList<ModelRequest> &)> done);

signals:
    void stateChanged();

private:
    void load();
    void setState(State state);

    HTTPSession &m_session;
    QUrl m_backendBaseUrl;
    State m_state;
};
