#pragma once

#include "localbackend/catalogue.h"
#include "localbackend/httpcore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace localbackend {

// The streams the backend serves itself: music made at start by the ffmpeg command (soft chords or
// chimes, looped), sent like an Icecast server does: a burst, then at the pace of the bit rate,
// with "StreamTitle" metadata for clients that ask with "Icy-MetaData: 1", the title changing as
// the piece goes on.
class GeneratedStreams
{
public:
    explicit GeneratedStreams(QList<LocalStream> streams);

    // Makes the audio of every stream; false, with `error`, when ffmpeg fails or is missing.
    bool prepare(QString *error = nullptr);
    bool isPrepared() const { return m_prepared; }

    bool serves(const QString &path) const;
    const LocalStream *stream(const QString &path) const;
    // The encoded audio of the stream at `path` (one loop); empty before prepare().
    QByteArray audio(const QString &path) const { return m_audio.value(path); }

    // The answer to a request for one of the streams: the stream itself, or 503 before prepare().
    Response respond(const Request &request) const;

    // Audio bytes between two metadata blocks.
    static constexpr int metaInterval = 16000;
    // Audio sent at once on connect, in seconds of audio, so playback starts at once.
    static constexpr double burstSeconds = 3.0;

    // The metadata block for `title`: a length byte (16-byte units), then StreamTitle='…'; padded
    // with NUL. An empty title gives the one-byte empty block.
    static QByteArray metadataBlock(const QString &title);
    // The title playing `seconds` into the stream.
    static QString titleAt(const LocalStream &stream, double seconds);
    // The ffmpeg filter graph that makes one loop of `music` ("chords" or "chimes").
    static QString musicFilter(const QString &music);

private:
    QList<LocalStream> m_streams;
    QHash<QString, QByteArray> m_audio; // by path
    bool m_prepared = false;
};

} // namespace localbackend
