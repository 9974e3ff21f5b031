#pragma once

#include "data/json/jsoncoding.h"

#include <QList>
#include <QObject>
#include <QString>

class HTTPSession;

// The links of the settings screen's about row, loaded from the backend once, and again when the
// settings screen comes into view after a load that left nothing to show. Main thread only.
class LinksManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    // One link; both texts are required in the reply.
    struct LinkRequest
    {
        QString link;
        QString name;

        static DecodeResult<LinkRequest> decode(const QJsonValue &value, const JSONDecoder &decoder);
        bool operator==(const LinkRequest &) const = default;
    };

    enum class State { complete, loading, error, empty };
    Q_ENUM(State)

    static LinksManager *shared();

    // Starts the first load at once.
    explicit LinksManager(HTTPSession &session, QObject *parent = nullptr);

    State state() const { return m_state; }
    // The links of `complete`, in reply order; empty in every other state.
    const QList<LinkRequest> &links() const { return m_links; }

    // Loads again when the last load left nothing to show.
    Q_INVOKABLE void reloadIfNeeded();

signals:
    void stateChanged();

private:
    void load();

    HTTPSession &m_session;
    State m_state = State::loading;
    QList<LinkRequest> m_links;
};
