#pragma once

#include "data/net/httperror.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

// How the favourites hold back from a backend that fails. After a request the backend failed (no
// answer, or a server error), nothing more goes to it until a wait has passed; then one request
// tries it. A failed try doubles the wait, up to the longest; any answer of the backend ends the
// holding back, and the next failure waits the first wait again. Main thread only.
//
// The requests themselves are the caller's: it asks mayLeave() before it sends one, says
// requestLeft() when it does and requestEnded() with the outcome, and sends what it held back once
// tryDue() says a try may go.
class BackendBackoff : public QObject
{
    Q_OBJECT

public:
    struct Delays
    {
        std::chrono::milliseconds first{std::chrono::seconds(2)};
        std::chrono::milliseconds longest{std::chrono::minutes(4)};
    };

    explicit BackendBackoff(Delays delays, QObject *parent = nullptr);

    // The request failed for the backend, not for what it asked: no complete answer came, or the
    // backend said it cannot answer now (5xx, 408, 429). A refusal of the request (any other
    // status) is an answer.
    static bool isBackendFailure(const HttpError &error);

    // Whether a request may leave now.
    bool mayLeave() const { return m_state == State::Open || m_state == State::TryDue; }
    // A request leaves now; true when it is the try after a wait.
    bool requestLeft();
    // A request ended: `backendFailed` as isBackendFailure() says, `wasTry` as requestLeft() said.
    void requestEnded(bool backendFailed, bool wasTry);
    // Forgets every failure: requests leave freely again (the account's token changed).
    void reset();

    // The wait under way before the next try; none while requests leave freely or a try is due or
    // on its way.
    std::optional<std::chrono::milliseconds> currentWait() const;
    // Ends the wait under way now, as if it had passed.
    void endWaitNow();

signals:
    // The wait has passed: one request may try the backend.
    void tryDue();

private:
    enum class State {
        Open,    // requests leave freely
        Waiting, // nothing leaves until the timer fires
        TryDue,  // one request may leave
        TryOut,  // the try is on its way
    };

    void wait();

    const Delays m_delays;
    State m_state = State::Open;
    std::chrono::milliseconds m_wait;
    QTimer m_timer;
};
