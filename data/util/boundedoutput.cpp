#include "data/util/boundedoutput.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace BoundedOutput {

namespace {

struct Repeats
{
    int printed = 0;
    qint64 heldBack = 0; // since the counts were last printed
    QByteArray start;    // the message's start, for the count's line
};

struct State
{
    std::mutex mutex;
    Limits limits;
    bool installed = false;
    bool exitRoutineSet = false;
    QtMessageHandler previous = nullptr;
    QHash<QByteArray, Repeats> repeats;
    QList<QByteArray> order; // keys in order of first appearance, for stable count lines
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

// Whether the message is to be printed; counts it otherwise. Called with the mutex held.
bool admit(State &s, QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isAskedFor(type) || type == QtFatalMsg)
        return true;
    const QByteArray key = keyOf(type, context, message);
    auto found = s.repeats.find(key);
    if (found == s.repeats.end()) {
        if (s.repeats.size() >= s.limits.distinctMessages)
            return true;
        found = s.repeats.insert(key, Repeats{0, 0, message.left(s.limits.countLineChars).toUtf8()});
        s.order.append(key);
    }
    if (found->printed < s.limits.repeats) {
        ++found->printed;
        return true;
    }
    ++found->heldBack;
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
    QByteArray lines;
    for (const QByteArray &key : std::as_const(s.order)) {
        Repeats &repeats = s.repeats[key];
        if (repeats.heldBack == 0)
            continue;
        lines += "(" + QByteArray::number(repeats.heldBack) +
                 " more like this: " + boundedLine(repeats.start, s.limits.lineBytes) + ")\n";
        repeats.heldBack = 0;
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
    s.repeats.clear();
    s.order.clear();
}

void printRepeatCounts()
{
    const QByteArray lines = takeCountLines();
    if (!lines.isEmpty())
        writeLine(lines);
}

} // namespace BoundedOutput
