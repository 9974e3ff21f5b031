#include "data/util/boundedoutput.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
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

// How often forgotten messages were printed, in two rows of small counters, each message having one
// counter in each row by a hash of its own: a message's count is the smaller of its two, so a new
// message is rarely taken for one printed before. 128 KiB whatever is printed.
constexpr int forgottenRows = 2;
constexpr qsizetype forgottenCountersPerRow = 65536;
// A counter holds at most this; a message forgotten with that many is taken as printed in full.
constexpr int fullCounter = 255;

struct State
{
    std::mutex mutex;
    Limits limits;
    bool installed = false;
    bool exitRoutineSet = false;
    QtMessageHandler previous = nullptr;
    std::list<Followed> followed; // the message seen last comes first
    QHash<QByteArray, std::list<Followed>::iterator> followedByKey;
    std::vector<quint8> printedOfForgotten; // empty until a message is forgotten
    qint64 forgottenHeldBack = 0;        // of every forgotten message, since the counts were last printed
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

// The same type, category and whole text give the same key. The text is hashed: a message may be
// megabytes long.
QByteArray keyOf(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QCryptographicHash text(QCryptographicHash::Sha256);
    text.addData(message.toUtf8());
    return QByteArray::number(int(type)) + '\x1f' + QByteArray(context.category ? context.category : "") +
           '\x1f' + text.result();
}

// The counter of `key` in `row`.
quint8 &counterOf(State &s, const QByteArray &key, int row)
{
    if (s.printedOfForgotten.empty())
        s.printedOfForgotten.resize(forgottenRows * forgottenCountersPerRow, 0);
    return s.printedOfForgotten[row * forgottenCountersPerRow + qHash(key, size_t(row)) % forgottenCountersPerRow];
}

// At least how often the message of `key` was printed before it was forgotten; 0 for most messages
// never seen.
int printedBefore(State &s, const QByteArray &key)
{
    if (s.printedOfForgotten.empty())
        return 0;
    int counter = fullCounter;
    for (int row = 0; row < forgottenRows; ++row)
        counter = std::min<int>(counter, counterOf(s, key, row));
    return counter == fullCounter ? std::max(fullCounter, s.limits.repeats) : counter;
}

// Stops following `message`: its count goes to the shared one, how often it was printed (with what
// it was taken to have printed before) to its counters.
void forget(State &s, std::list<Followed>::iterator message)
{
    for (int row = 0; row < forgottenRows; ++row) {
        quint8 &counter = counterOf(s, message->key, row);
        counter = quint8(std::max<int>(counter, std::min(message->printed, fullCounter)));
    }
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
    s.followed.push_front(Followed{key, printedBefore(s, key), 0, message.left(s.limits.countLineChars).toUtf8(),
                                   s.messagesSeen++});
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
    s.printedOfForgotten = {};
    s.forgottenHeldBack = 0;
}

void printRepeatCounts()
{
    const QByteArray lines = takeCountLines();
    if (!lines.isEmpty())
        writeLine(lines);
}

} // namespace BoundedOutput
