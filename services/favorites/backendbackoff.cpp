/*
 * Holds favourites requests back from a failing backend with four states: Open, Waiting, TryDue
 * and TryOut. A backend failure while Open starts a wait on the single-shot timer; the timeout
 * calls endWaitNow(), which makes one try due and emits tryDue(). A failed try doubles the wait
 * and waits again, and any request without a backend failure calls reset().
 */
#include "services/favorites/backendbackoff.h"

#include "data/util/diagnostics.h"

#include <algorithm>

BackendBackoff::BackendBackoff(Delays delays, QObject *parent)
    : QObject(parent)
    , m_delays{std::max(delays.first, std::chrono::milliseconds(0)), std::max(delays.first, delays.longest)}
    , m_wait(m_delays.first)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &BackendBackoff::endWaitNow);
}

bool BackendBackoff::isBackendFailure(const HttpError &error)
{
    switch (error.kind()) {
    case HttpError::Kind::TimedOut:
    case HttpError::Kind::Transport:
    case HttpError::Kind::DeadlinePassed:
        return true;
    case HttpError::Kind::UnacceptableStatus: {
        // An error with no status code counts as 0, which is not a backend failure.
        const int status = error.statusCode().value_or(0);
        return status >= 500 || status == 408 || status == 429;
    }
    default:
        return false;
    }
}

bool BackendBackoff::requestLeft()
{
    // A request sent while Open is not a try: it returns false and the state stays the same.
    if (m_state != State::TryDue)
        return false;
    m_state = State::TryOut;
    return true;
}

void BackendBackoff::requestEnded(bool backendFailed, bool wasTry)
{
    if (!backendFailed) {
        reset();
        return;
    }
    if (m_state == State::Open) {
        wait();
    } else if (m_state == State::TryOut && wasTry) {
        // With the default delays, the waits go 2, 4, 8, 16, 32, 64, 128 s and then stay at 240 s.
        m_wait = std::min(m_wait * 2, m_delays.longest);
        wait();
    }
    // Otherwise a request that left before the holding back began failed too: the wait stands.
}

void BackendBackoff::reset()
{
    m_timer.stop();
    m_state = State::Open;
    m_wait = m_delays.first;
}

std::optional<std::chrono::milliseconds> BackendBackoff::currentWait() const
{
    return m_state == State::Waiting ? std::optional(m_wait) : std::nullopt;
}

void BackendBackoff::endWaitNow()
{
    // Also guards a timeout or a manual call that comes after reset() has ended the wait.
    if (m_state != State::Waiting)
        return;
    m_timer.stop();
    m_state = State::TryDue;
    emit tryDue();
}

void BackendBackoff::wait()
{
    printDiagnostic(QStringLiteral("The backend failed; the favourites try it again in %1 ms")
                        .arg(qint64(m_wait.count())));
    m_state = State::Waiting;
    m_timer.start(m_wait);
}
