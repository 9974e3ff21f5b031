/*
 * Keeps the stored pending-change records in step with uploads and their answers. note writes the
 * latest change for a code and raises that code's revision; uploadMade hands out the revision as a
 * ticket, and answered accepts the change only while the revision is unchanged, recording it in
 * m_taken under a fresh exchange number and scheduling its removal. forgetTaken performs those
 * removals together, on a single-shot timer or once enough have gathered, and change, codes and
 * standingAgainst call it first so the store they read is current.
 */
#include "services/favorites/pendingchanges.h"

#include "services/favorites/storedfavorites.h"

#include <chrono>

namespace {

// Taken changes are removed from the store together: after this time, or this many.
constexpr std::chrono::milliseconds takenWriteDelay{500};
constexpr qsizetype takenPerWrite = 1000;

} // namespace

PendingChanges::PendingChanges(StoredFavorites &stored, std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_stored(stored)
    , m_now(std::move(now))
{
    m_forgetTaken.setSingleShot(true);
    m_forgetTaken.setInterval(takenWriteDelay);
    connect(&m_forgetTaken, &QTimer::timeout, this, &PendingChanges::forgetTaken);
}

void PendingChanges::note(const RadioItemModel &station, bool isFavorite, std::optional<QDateTime> at)
{
    // An existing record is overwritten in place, so one record per code holds only the latest
    // change.
    PendingFavoriteModelPtr change = m_stored.pendingChange(station.code());
    // A new change is filled in before it joins the store, which then notes one insert only.
    const PendingFavoriteModelPtr added = change ? nullptr : std::make_shared<PendingFavoriteModel>();
    if (added) {
        change = added;
        change->setCode(station.code());
    }
    change->setIds(station.id());
    change->setIsfavorite(isFavorite);
    change->setChangedAt(at ? *at : m_now());
    if (added)
        m_stored.insertPending(added);
    // The revision rises for an existing record too: an upload made with ticket 3, then a new note
    // raising it to 4, is answered false, so the newer change stays waiting.
    ++m_revisions[station.code()];
}

PendingFavoriteModelPtr PendingChanges::change(const QString &code)
{
    forgetTaken();
    return m_stored.pendingChange(code);
}

// A code both waiting and taken appears once, since the result is a set.
QSet<QString> PendingChanges::codes()
{
    forgetTaken();
    QSet<QString> codes;
    const QHash<QString, PendingFavoriteModelPtr> waiting = m_stored.pendingChanges();
    codes.reserve(waiting.size() + m_taken.size());
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        codes.insert(it.key());
    for (auto it = m_taken.cbegin(); it != m_taken.cend(); ++it)
        codes.insert(it.key());
    return codes;
}

quint64 PendingChanges::uploadMade(const QString &code)
{
    ++m_onTheirWay[code];
    // A code never noted gives ticket 0.
    return m_revisions.value(code);
}

bool PendingChanges::answered(const QString &code, quint64 ticket, bool succeeded)
{
    // The count drops even for a failed or outdated answer, and the entry goes at zero, so
    // sendsAgainNow sees nothing on its way.
    if (--m_onTheirWay[code] <= 0)
        m_onTheirWay.remove(code);
    // The answer takes the change that was waiting when the upload was made, not a later one.
    if (!succeeded || m_revisions.value(code) != ticket)
        return false;
    const PendingFavoriteModelPtr change = m_stored.pendingChange(code);
    if (!change)
        return false;
    // A change without an isfavorite value is taken as adding the favourite.
    m_taken.insert(code, {++m_exchanges, change->isfavorite().value_or(true)});
    m_takenRevisions.insert(code, ticket);
    // Reaching the batch size writes at once; otherwise the timer starts only if idle, so the
    // delay counts from the first answer of a run, not from the last.
    if (m_takenRevisions.size() >= takenPerWrite)
        forgetTaken();
    else if (!m_forgetTaken.isActive())
        m_forgetTaken.start();
    return true;
}

// A code skipped because its upload is on its way is marked, so leftToUploadThatFailed can report
// it once that answer is in.
bool PendingChanges::sendsAgainNow(const QString &code)
{
    if (m_queued.contains(code))
        return false;
    if (m_onTheirWay.value(code) > 0) {
        m_leftToUpload.insert(code);
        return false;
    }
    return true;
}

bool PendingChanges::leftToUploadThatFailed(const QString &code, bool taken)
{
    // True at most once per mark, and only after the last upload on its way was answered; the mark
    // is cleared whether or not the change was taken.
    if (m_onTheirWay.contains(code) || !m_leftToUpload.remove(code))
        return false;
    return !taken;
}

QHash<QString, bool> PendingChanges::standingAgainst(const QList<RadioItemPtr> &backend,
                                                     std::optional<quint64> sentAt,
                                                     QHash<QString, PendingFavoriteModelPtr> &waiting)
{
    forgetTaken();
    waiting = m_stored.pendingChanges();
    if (!waiting.isEmpty()) {
        // When the backend lists a code twice, its first record is compared.
        QHash<QString, RadioItemPtr> backendByCode;
        for (const RadioItemPtr &station : backend) {
            if (!backendByCode.contains(station->code()))
                backendByCode.insert(station->code(), station);
        }
        for (auto it = waiting.begin(); it != waiting.end();) {
            const PendingFavoriteModelPtr &change = it.value();
            const auto remote = backendByCode.constFind(it.key());
            const bool listed = remote != backendByCode.cend();
            // A change made elsewhere after this one wins; a removal of what the backend does not
            // list, or lists as removed, has nothing left to do.
            const bool remoteIsNewer = listed && (*remote)->modificationdate() && change->changedAt() &&
                                       *(*remote)->modificationdate() > *change->changedAt();
            // A change whose isfavorite is absent is not a removal here, since an empty optional
            // does not equal false.
            const bool nothingToRemove =
                change->isfavorite() == false && (!listed || (*remote)->isremoved() == true);
            if (remoteIsNewer || nothingToRemove) {
                m_stored.removePending(change);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    QHash<QString, bool> standing;
    // Changes taken after the download left stand, because it cannot show them; those taken before
    // it are forgotten, because it already does. Without sentAt, m_taken is left untouched.
    if (sentAt) {
        for (auto it = m_taken.cbegin(); it != m_taken.cend(); ++it) {
            if (it->at > *sentAt)
                standing.insert(it.key(), it->isFavorite);
        }
        m_taken.removeIf([sentAt](const auto &entry) { return entry.value().at < *sentAt; });
    }
    // Waiting changes go in last, so for the same code they override a taken one.
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        standing.insert(it.key(), it.value()->isfavorite().value_or(true));
    return standing;
}

// Every entry is cleared, but a code whose revision moved since its upload keeps its stored
// record.
void PendingChanges::forgetTaken()
{
    m_forgetTaken.stop();
    for (auto it = m_takenRevisions.cbegin(); it != m_takenRevisions.cend(); ++it) {
        // A change made since the upload left is still to be sent.
        if (m_revisions.value(it.key()) != it.value())
            continue;
        if (const PendingFavoriteModelPtr change = m_stored.pendingChange(it.key()))
            m_stored.removePending(change);
    }
    m_takenRevisions.clear();
}

// The stored changes and their revisions stay, so what was waiting is still uploaded for the new
// token.
void PendingChanges::endAccountPasses()
{
    m_taken.clear();
    m_onTheirWay.clear();
    m_queued.clear();
    m_leftToUpload.clear();
}
