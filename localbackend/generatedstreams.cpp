/*
 * Makes looped music with ffmpeg at start and streams it to HTTP clients the way Icecast does.
 * musicFilter builds a filter graph of sine-sum segments that concatenated joins; prepare runs
 * ffmpeg once for each distinct music, format and bit rate and stores the encoded bytes by path.
 * respond finds the path, writes the HTTP and icy headers, and hands the socket to an IcyWriter.
 * The IcyWriter is a child of the socket and paces the bytes from a timer, adding metadata blocks
 * when the client asked for them. prepare has to run first; until it does, respond answers 503.
 */
#include "localbackend/generatedstreams.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>

namespace localbackend {
namespace {

// Largest single write; a piece is smaller near a metadata boundary or the end of the loop.
constexpr int writeChunk = 4096;
constexpr qint64 sendBufferLimit = 256 * 1024; // stop filling while the client reads slowly
// The timer tops the stream up every 50 ms, and each tick may write several pieces.
constexpr int paceIntervalMs = 50;

struct Note
{
    double frequency;
    double seconds;
};

// Fixed notation with exactly three decimals, e.g. 261.63 * 1.003 gives "262.415".
QString number(double value)
{
    return QString::number(value, 'f', 3);
}

// One chord of `seconds`: three voices and the root an octave down, pulsing once a second,
// the right channel a touch detuned for width; short fades keep the joins click-free.
QString chordSegment(const std::array<double, 3> &voices, double seconds)
{
    // sin(PI*f*t) has half the frequency of sin(2*PI*f*t), which puts the root an octave below
    // voices[0].
    const auto channel = [&voices](double detune) {
        QString sum;
        for (double frequency : voices)
            sum += QStringLiteral("sin(2*PI*%1*t)+").arg(number(frequency * detune));
        sum += QStringLiteral("0.8*sin(PI*%1*t)").arg(number(voices[0] * detune));
        // Each pulse swells in over about 25 ms and dies away, so no beat starts with a click.
        return QStringLiteral("0.09*(%1)*(0.6+0.4*(1-exp(-40*mod(t,1)))*exp(-4*mod(t,1)))").arg(sum);
    };
    // aevalsrc takes the two channels split by |, the right one scaled by 1.003; the fade-out
    // starts 0.08 s before the end, e.g. at 3.920 for a 4-second chord.
    return QStringLiteral("aevalsrc='%1|%2':s=44100:d=%3,afade=t=in:d=0.08,afade=t=out:st=%4:d=0.08")
        .arg(channel(1.0), channel(1.003), number(seconds), number(seconds - 0.08));
}

// One bell-like note: the tone, its octave and an inharmonic partial, dying away.
QString chimeSegment(const Note &note)
{
    // Partials at 1, 2 and 2.76 times the note, weighted 1, 0.35 and 0.12, die away by exp(-3t)
    // from each note's own start.
    const QString tone =
        QStringLiteral("0.22*(sin(2*PI*%1*t)+0.35*sin(2*PI*%2*t)+0.12*sin(2*PI*%3*t))*exp(-3*t)")
            .arg(number(note.frequency), number(note.frequency * 2), number(note.frequency * 2.76));
    // Both channels get the same expression; for a half-second note the fade-out runs from 0.450
    // to the end.
    return QStringLiteral("aevalsrc='%1|%1':s=44100:d=%2,afade=t=out:st=%3:d=0.05")
        .arg(tone, number(note.seconds), number(note.seconds - 0.05));
}

// Labels the segments [s0], [s1]… and feeds every label into one audio-only concat whose output
// [out] prepare maps; e.g. two segments A and B give
// "A[s0];B[s1];[s0][s1]concat=n=2:v=0:a=1[out]".
QString concatenated(const QStringList &segments)
{
    QString graph;
    QString labels;
    for (qsizetype index = 0; index < segments.size(); ++index) {
        graph += segments[index] + QStringLiteral("[s%1];").arg(index);
        labels += QStringLiteral("[s%1]").arg(index);
    }
    return graph + labels + QStringLiteral("concat=n=%1:v=0:a=1[out]").arg(segments.size());
}

// Writes one stream to one client: a burst, then at the pace of the bit rate, with a metadata
// block every metaInterval audio bytes when the client asked for them. Lives as long as its socket.
class IcyWriter : public QObject
{
public:
    // As a child of the socket, the writer and its timer go when the socket is deleted; the byte
    // rate is kbps * 1000 / 8, e.g. 128 gives 16000 bytes a second.
    IcyWriter(QTcpSocket *socket, const LocalStream &stream, QByteArray audio, bool withMetadata)
        : QObject(socket)
        , m_socket(socket)
        , m_stream(stream)
        , m_audio(std::move(audio))
        , m_withMetadata(withMetadata)
        , m_byteRate(stream.bitrateKbps * 1000.0 / 8.0)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, &IcyWriter::fill);
        // Once the client goes, the timer stops, so fill no longer runs against a closed socket.
        connect(socket, &QTcpSocket::disconnected, &m_timer, &QTimer::stop);
        m_timer.start(paceIntervalMs);
        // Sends the burst at once instead of waiting for the first tick.
        fill();
    }

private:
    void fill()
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_timer.stop();
            return;
        }
        // The allowance grows with real time on top of the burst: at 16000 bytes a second, 1.5 s
        // in, it is 16000 * 4.5 = 72000. The buffer limit pauses a slow reader, and the backlog
        // goes out later in larger steps.
        const double allowed = m_byteRate * (GeneratedStreams::burstSeconds + m_clock.elapsed() / 1000.0);
        while (m_sent < allowed && m_socket->bytesToWrite() < sendBufferLimit)
            writeNextPiece();
    }

    void writeNextPiece()
    {
        // A piece never crosses a metadata boundary or the loop's end: 15000 bytes since the last
        // block allows at most 1000, and 500 bytes left in the audio allows 500.
        qint64 size = writeChunk;
        if (m_withMetadata)
            size = std::min<qint64>(size, GeneratedStreams::metaInterval - m_sinceMetadata);
        size = std::min<qint64>(size, m_audio.size() - m_position);
        m_socket->write(m_audio.constData() + m_position, size);
        // Wraps to the start of the loop after its last byte; respond never hands over empty
        // audio, so the modulo has a divisor.
        m_position = (m_position + size) % m_audio.size();
        m_sent += size;
        m_sinceMetadata += size;
        if (m_withMetadata && m_sinceMetadata == GeneratedStreams::metaInterval) {
            m_sinceMetadata = 0;
            // The title of the piece that played since the last block: the first block names the
            // title the stream started with, and a change is told at most one interval late.
            const double seconds = (m_sent - GeneratedStreams::metaInterval) / m_byteRate;
            const QString title = GeneratedStreams::titleAt(m_stream, seconds);
            // Like Icecast: the title when it changes, an empty block otherwise.
            m_socket->write(GeneratedStreams::metadataBlock(title == m_lastTitle ? QString() : title));
            m_lastTitle = title;
        }
    }

    QTcpSocket *m_socket;
    LocalStream m_stream;
    QByteArray m_audio;
    bool m_withMetadata;
    double m_byteRate;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_position = 0;      // in the looped audio
    qint64 m_sent = 0;          // audio bytes sent on this connection
    qint64 m_sinceMetadata = 0; // audio bytes since the last metadata block
    QString m_lastTitle;
};

} // namespace

// Only keeps the list; no audio exists until prepare runs.
GeneratedStreams::GeneratedStreams(QList<LocalStream> streams)
    : m_streams(std::move(streams))
{}

bool GeneratedStreams::prepare(QString *error)
{
    QHash<QString, QByteArray> made; // by music, format and bit rate
    for (const LocalStream &stream : std::as_const(m_streams)) {
        // Streams with the same music, format and bit rate share one encoding: two
        // "chords/mp3/128" streams at different paths run ffmpeg once.
        const QString key = stream.music + QLatin1Char('/') + stream.format + QLatin1Char('/') +
                            QString::number(stream.bitrateKbps);
        if (!made.contains(key)) {
            // ffmpeg renders the graph's [out] as 44.1 kHz stereo and writes the encoded bytes to
            // standard output ("-").
            QStringList arguments{"-hide_banner",
                                  "-nostdin",
                                  "-loglevel",
                                  "error",
                                  "-filter_complex",
                                  musicFilter(stream.music),
                                  "-map",
                                  "[out]",
                                  "-ac",
                                  "2",
                                  "-ar",
                                  "44100"};
            // Any format other than "aac" is encoded as MP3, without a Xing header or ID3v2 tag;
            // AAC is framed as ADTS.
            if (stream.format == QLatin1String("aac"))
                arguments << "-c:a"
                          << "aac"
                          << "-b:a" << QStringLiteral("%1k").arg(stream.bitrateKbps) << "-f"
                          << "adts"
                          << "-";
            else
                arguments << "-c:a"
                          << "libmp3lame"
                          << "-b:a" << QStringLiteral("%1k").arg(stream.bitrateKbps) << "-write_xing"
                          << "0"
                          << "-id3v2_version"
                          << "0"
                          << "-f"
                          << "mp3"
                          << "-";
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
            // Blocks for up to 120000 ms; the output is read only after the process has ended.
            const bool finished = ffmpeg.waitForFinished(120000);
            const QByteArray audio = ffmpeg.readAllStandardOutput();
            // A timeout, a crash, a nonzero exit or empty output counts as failure; when ffmpeg
            // cannot start, waitForFinished returns false and errorString tells why.
            if (!finished || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0 ||
                audio.isEmpty()) {
                if (error)
                    *error = QStringLiteral("ffmpeg could not make %1: %2")
                                 .arg(stream.path,
                                      QString::fromLocal8Bit(ffmpeg.readAllStandardError()).trimmed() +
                                          ffmpeg.errorString());
                // Leaves m_prepared false, while audio made for earlier paths stays in m_audio.
                return false;
            }
            made.insert(key, audio);
        }
        // QByteArray is implicitly shared, so paths with the same key share one buffer.
        m_audio.insert(stream.path, made.value(key));
    }
    m_prepared = true;
    return true;
}

bool GeneratedStreams::serves(const QString &path) const
{
    return stream(path) != nullptr;
}

// Linear search; the pointer points into m_streams and holds only while that list is unchanged.
const LocalStream *GeneratedStreams::stream(const QString &path) const
{
    for (const LocalStream &candidate : m_streams) {
        if (candidate.path == path)
            return &candidate;
    }
    return nullptr;
}

Response GeneratedStreams::respond(const Request &request) const
{
    const LocalStream *served = stream(request.path);
    if (!served)
        return Response::text("no such stream", 404);
    const QByteArray audio = m_audio.value(served->path);
    if (audio.isEmpty())
        return Response::text("this stream is not ready", 503);

    // Metadata is sent only when the header's value, trimmed, is exactly "1".
    const bool withMetadata = request.header("Icy-MetaData").trimmed() == "1";
    // The stream and its audio are captured by value, so the writer still has them after respond
    // returns.
    const LocalStream description = *served;
    return Response::stream([description, audio, withMetadata](QTcpSocket *socket) {
        // HTTP/1.0 with Connection: close and no Content-Length, so the body runs until the socket
        // closes.
        QByteArray head = "HTTP/1.0 200 OK\r\n";
        head += "Content-Type: " +
                QByteArray(description.format == QLatin1String("aac") ? "audio/aac" : "audio/mpeg") + "\r\n";
        head += "icy-name: " + description.name.toUtf8() + "\r\n";
        head += "icy-genre: Ambient\r\n";
        head += "icy-br: " + QByteArray::number(description.bitrateKbps) + "\r\n";
        if (withMetadata)
            head += "icy-metaint: " + QByteArray::number(metaInterval) + "\r\n";
        head += "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
        socket->write(head);
        // Owned by the socket as its parent, so nothing keeps this pointer.
        new IcyWriter(socket, description, audio, withMetadata);
    });
}

// An empty title gives the single byte 0. Otherwise the first byte counts 16-byte units:
// "StreamTitle='A - B';" is 20 bytes, so 2 units and 12 NULs of padding.
QByteArray GeneratedStreams::metadataBlock(const QString &title)
{
    if (title.isEmpty())
        return QByteArray(1, '\0');
    QString escaped = title;
    // A single quote would end the quoted title early, so each becomes a backtick.
    escaped.replace(QLatin1Char('\''), QLatin1Char('`'));
    QByteArray text = "StreamTitle='" + escaped.toUtf8() + "';";
    // Capped at 255 units, 4080 bytes, the most one length byte can count.
    text = text.left(255 * 16);
    const qsizetype blocks = (text.size() + 15) / 16;
    text.append(QByteArray(blocks * 16 - text.size(), '\0'));
    return char(blocks) + text;
}

QString GeneratedStreams::titleAt(const LocalStream &stream, double seconds)
{
    if (stream.titles.isEmpty())
        return {};
    // Titles follow one another every secondsPerTitle and wrap around: 3 titles at 20 s, 65 s in,
    // gives floor(3.25) = 3, and 3 % 3 picks title 0.
    const qint64 index = qint64(std::floor(seconds / stream.secondsPerTitle));
    return stream.titles.at(index % stream.titles.size());
}

QString GeneratedStreams::musicFilter(const QString &music)
{
    // Any value other than "chimes" gives the chords.
    if (music == QLatin1String("chimes")) {
        // A pentatonic figure in A minor, two bars, then its answer.
        static const std::array<Note, 16> melody{{
            {440.00, 0.5},
            {523.25, 0.5},
            {587.33, 0.5},
            {659.25, 1.0},
            {587.33, 0.5},
            {523.25, 0.5},
            {440.00, 1.0},
            {392.00, 0.5},
            {440.00, 0.5},
            {523.25, 0.5},
            {659.25, 0.5},
            {783.99, 1.0},
            {659.25, 0.5},
            {587.33, 0.5},
            {523.25, 0.5},
            {440.00, 1.5},
        }};
        // Each note becomes its own segment, and they are joined in order into one loop.
        QStringList segments;
        for (const Note &note : melody)
            segments.append(chimeSegment(note));
        return concatenated(segments);
    }
    // C major, A minor, F major, G major: four seconds each.
    static const std::array<std::array<double, 3>, 4> chords{{
        {261.63, 329.63, 392.00},
        {220.00, 261.63, 329.63},
        {174.61, 220.00, 261.63},
        {196.00, 246.94, 293.66},
    }};
    // Four chords of 4 s make one 16-second loop.
    QStringList segments;
    for (const auto &chord : chords)
        segments.append(chordSegment(chord, 4.0));
    return concatenated(segments);
}

} // namespace localbackend
