#include "data/util/boundedoutput.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace BoundedOutput {

namespace {

// A message followed with its own count.
struct Followed
{
    QByteArray key;
    int printed = 0;
    qint64 heldBack = 0; // since the counts were last printed
    QByteArray start;    // the message's start, for the count's line
    quint64 firstSeen = 0; // orders the count lines
};

// How often each message was printed, kept by a fingerprint of its key for when it is forgotten:
// exact, so a message never seen is never taken for one printed before (only two messages of the
// same 59-bit fingerprint could be, about once in 2^60 / n² runs of n different messages). Each
// message takes one 8-byte slot of an open-addressed table kept at most 3/4 full, which doubles as
// it fills, from the message's first sight on, up to room for `capacity` messages; a message first
// seen past that many is not kept, and it is printed afresh each time it comes back once forgotten.
class PrintCounts
{
public:
    // How often the message of `fingerprint` was printed when last kept; 0 for one not kept. A
    // count of `fullCount` stands for any from there on: `repeats` above it take it as all.
    int printedOf(quint64 fingerprint, int repeats) const
    {
        if (m_slots.empty())
            return 0;
        const int printed = int(m_slots[find(fingerprint)] & countMask);
        return printed == fullCount ? std::max(fullCount, repeats) : printed;
    }

    // Keeps how often the message of `fingerprint` was printed, in a new slot while there is room.
    void keep(quint64 fingerprint, int printed)
    {
        qsizetype slot = m_slots.empty() ? -1 : find(fingerprint);
        if (slot < 0 || m_slots[slot] == 0) {
            if (m_kept >= m_capacity)
                return;
            if ((m_kept + 1) * 4 > qsizetype(m_slots.size()) * 3) {
                grow();
                slot = find(fingerprint);
            }
            ++m_kept;
        }
        m_slots[slot] = tagOf(fingerprint) | quint64(std::clamp(printed, 0, fullCount));
    }

    void setCapacity(qsizetype capacity) { m_capacity = capacity; }

private:
    static constexpr quint64 countMask = 0xF; // the low 4 bits of a slot hold the count
    static constexpr quint64 taken = 0x10;    // the next one is set in every slot taken
    static constexpr int fullCount = int(countMask);
    static constexpr size_t firstSlots = 1024;

    // A slot's bits above the count: the fingerprint's, the lowest of them standing for "taken".
    static quint64 tagOf(quint64 fingerprint) { return (fingerprint & ~countMask) | taken; }

    // The slot of `fingerprint`, or the empty one where it would go. The first slot tried comes
    // from bits a slot keeps, so a grown table places the slots by themselves alone.
    qsizetype find(quint64 fingerprint) const
    {
        const quint64 tag = tagOf(fingerprint);
        const quint64 mask = m_slots.size() - 1;
        for (quint64 slot = (fingerprint >> 32) & mask;; slot = (slot + 1) & mask) {
            if (m_slots[slot] == 0 || (m_slots[slot] & ~countMask) == tag)
                return qsizetype(slot);
        }
    }

    void grow()
    {
        const size_t slotCount = m_slots.empty() ? firstSlots : m_slots.size() * 2;
        std::vector<quint64> old = std::exchange(m_slots, std::vector<quint64>(slotCount, 0));
        for (const quint64 entry : old) {
            if (entry != 0)
                m_slots[find(entry)] = entry;
        }
    }

    qsizetype m_capacity = 0;
    std::vector<quint64> m_slots; // 0: empty
    qsizetype m_kept = 0;
};

struct State
{
    std::mutex mutex;
    Limits limits;
    bool installed = false;
    bool exitRoutineSet = false;
    QtMessageHandler previous = nullptr;
    std::list<Followed> followed; // the message seen last comes first
    QHash<QByteArray, std::list<Followed>::iterator> followedByKey;
    PrintCounts printCounts;
    qint64 forgottenHeldBack = 0; // of every forgotten message, since the counts were last printed
    quint64 messagesSeen = 0;
};

State &state()
{
    static State *instance = new State; // outlives every static that may print at exit
    return *instance;
}

// The longest start of `text` of at most `bytes` bytes that does not split a UTF-8 character.
qsizetype utf8Cut(const QByteArray &text, qsizetype bytes)
{
    qsizetype cut = bytes;
    while (cut > 0 && (uchar(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    return cut;
}

QByteArray boundedLine(const QByteArray &line, qsizetype lineBytes)
{
    if (line.size() <= lineBytes)
        return line;
    const qsizetype cut = utf8Cut(line, lineBytes);
    return line.left(cut) + "... [" + QByteArray::number(line.size() - cut) + " more bytes cut]";
}

QByteArray boundedText(const QByteArray &text, qsizetype lineBytes)
{
    if (text.size() <= lineBytes)
        return text;
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines)
        line = boundedLine(line, lineBytes);
    return lines.join('\n');
}

// Text and line break in one write: stdio locks the stream for the call, so a line from another
// thread can only come before or after it, never inside it.
void writeLine(QByteArray text)
{
    text.append('\n');
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// Lines that someone turned on to read them; they are never held back.
bool isAskedFor(QtMsgType type)
{
    return type == QtDebugMsg || type == QtInfoMsg;
}

// The same type, category and whole text give the same key, a hash of them: a message may be
// megabytes long.
QByteArray keyOf(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(int(type)) + '\x1f' +
                 QByteArray(context.category ? context.category : "") + '\x1f');
    hash.addData(message.toUtf8());
    return hash.result();
}

quint64 fingerprintOf(const QByteArray &key)
{
    return qFromUnaligned<quint64>(key.constData());
}

// Stops following `message`: its count goes to the shared one, how often it was printed to the
// print counts.
void forget(State &s, std::list<Followed>::iterator message)
{
    s.printCounts.keep(fingerprintOf(message->key), message->printed);
    s.forgottenHeldBack += message->heldBack;
    s.followedByKey.remove(message->key);
    s.followed.erase(message);
}

// The followed message of `key`, now the one seen last; a message not followed yet takes the place
// of the one seen longest ago once every place is taken.
Followed &follow(State &s, const QByteArray &key, const QString &message)
{
    if (const auto found = s.followedByKey.constFind(key); found != s.followedByKey.cend()) {
        s.followed.splice(s.followed.begin(), s.followed, *found);
        return s.followed.front();
    }
    while (!s.followed.empty() && qsizetype(s.followed.size()) >= std::max(s.limits.distinctMessages, 1))
        forget(s, std::prev(s.followed.end()));
    const quint64 fingerprint = fingerprintOf(key);
    const int printedBefore = s.printCounts.printedOf(fingerprint, s.limits.repeats);
    s.printCounts.keep(fingerprint, printedBefore); // its slot from its first sight, while there is room
    s.followed.push_front(
        Followed{key, printedBefore, 0, message.left(s.limits.countLineChars).toUtf8(), s.messagesSeen++});
    s.followedByKey.insert(key, s.followed.begin());
    return s.followed.front();
}

// Whether the message is to be printed; counts it otherwise. Called with the mutex held.
bool admit(State &s, QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isAskedFor(type) || type == QtFatalMsg)
        return true;
    Followed &followed = follow(s, keyOf(type, context, message), message);
    if (followed.printed < s.limits.repeats) {
        ++followed.printed;
        return true;
    }
    ++followed.heldBack;
    return false;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    State &s = state();
    QByteArray text;
    {
        std::lock_guard lock(s.mutex);
        if (!admit(s, type, context, message))
            return;
        text = boundedText(qFormatLogMessage(type, context, message).toUtf8(), s.limits.lineBytes);
    }
    writeLine(std::move(text));
}

QByteArray takeCountLines()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    std::vector<Followed *> counted;
    for (Followed &message : s.followed) {
        if (message.heldBack > 0)
            counted.push_back(&message);
    }
    std::sort(counted.begin(), counted.end(),
              [](const Followed *one, const Followed *other) { return one->firstSeen < other->firstSeen; });
    QByteArray lines;
    for (Followed *message : counted) {
        lines += "(" + QByteArray::number(message->heldBack) +
                 " more like this: " + boundedLine(message->start, s.limits.lineBytes) + ")\n";
        message->heldBack = 0;
    }
    if (s.forgottenHeldBack > 0) {
        lines += "(" + QByteArray::number(s.forgottenHeldBack) +
                 " more of other warnings, too many different ones to count each)\n";
        s.forgottenHeldBack = 0;
    }
    lines.chop(1);
    return lines;
}

} // namespace

void install(Limits limits)
{
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        s.limits = limits;
        s.printCounts.setCapacity(limits.messagesRemembered);
        if (s.installed)
            return;
        s.installed = true;
        s.previous = qInstallMessageHandler(&handle);
        if (s.exitRoutineSet)
            return;
        s.exitRoutineSet = true;
    }
    std::atexit(&printRepeatCounts);
}

void uninstall()
{
    printRepeatCounts();
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous);
    s.installed = false;
    s.previous = nullptr;
    s.followed.clear();
    s.followedByKey.clear();
    s.printCounts = {};
    s.forgottenHeldBack = 0;
}

void printRepeatCounts()
{
    const QByteArray lines = takeCountLines();
    if (!lines.isEmpty())
        writeLine(lines);
}

} // namespace BoundedOutput
