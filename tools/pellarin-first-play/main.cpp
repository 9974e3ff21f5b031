// Plays one stream address as the program plays its first station of a session: through the
// player registry, whose engine loads its module on this first play. Like the program, this tool
// links no engine. Prints the time from the play request to the engine's first "playing" report
// and the shared libraries mapped before and after; the registry says how long the module took to
// load ("## module <name> loaded in <ms> ms"). pellarin-play gives the engines' own figures.
//
//   pellarin-first-play <url> [--engine cbPlayer|asPlayer|frPlayer] [--output null|pulse] [--seconds 3]

#include "data/settings/typeplayer.h"
#include "playback/core/baseplayer.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/builtinengines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Distinct files named *.so* this process has mapped.
int mappedLibraryCount()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.mid(line.lastIndexOf('/')).contains(".so"))
            files.insert(line.mid(path));
    }
    return int(files.size());
}

// Keeps the time of the first "playing" and whether a stop came before it; reports may come from
// any thread.
class FirstPlaying : public BasePlayerDelegate
{
public:
    void playerStateDidChange(Playback::PlayState state) override
    {
        std::lock_guard lock(m_mutex);
        if (state == Playback::PlayState::playing && !m_playingAt)
            m_playingAt = Clock::now();
        if (state == Playback::PlayState::stopped && !m_playingAt)
            m_stoppedFirst = true;
    }
    void playerMetadataDidChange(const std::optional<QString> &, const std::optional<QString> &) override {}

    std::optional<Clock::time_point> playingAt() const
    {
        std::lock_guard lock(m_mutex);
        return m_playingAt;
    }
    bool stoppedFirst() const
    {
        std::lock_guard lock(m_mutex);
        return m_stoppedFirst;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_playingAt;
    bool m_stoppedFirst = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays one stream as the program's first play of a session."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("http or https address of the stream"));
    parser.addOption({QStringLiteral("engine"), QStringLiteral("Engine: cbPlayer, asPlayer or frPlayer."),
                      QStringLiteral("name"), QStringLiteral("cbPlayer")});
    parser.addOption({QStringLiteral("output"), QStringLiteral("Sound output: pulse or null."), QStringLiteral("kind"),
                      QStringLiteral("pulse")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long to play after the play request."),
                      QStringLiteral("seconds"), QStringLiteral("3")});
    parser.process(app);

    const QUrl url(parser.positionalArguments().value(0), QUrl::StrictMode);
    const std::optional<TypePlayer> engine = typePlayerFromString(parser.value(QStringLiteral("engine")));
    const QString output = parser.value(QStringLiteral("output"));
    bool secondsValid = false;
    const double seconds = parser.value(QStringLiteral("seconds")).toDouble(&secondsValid);
    if (parser.positionalArguments().size() != 1 || !url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || !engine ||
        (output != QLatin1String("null") && output != QLatin1String("pulse")) || !secondsValid || seconds <= 0) {
        std::fprintf(stderr, "pellarin-first-play: give one http(s) address, a known engine and output, "
                             "and positive seconds\n");
        return 2;
    }
    // The modules' engines take their output from the environment, as in the program.
    qputenv("PELLARIN_AUDIO_OUTPUT", output.toLatin1());

    registerBuiltInEngines();
    BasePlayer *player = PlayerRegistry::engine(*engine);
    FirstPlaying reports;
    const int librariesBefore = mappedLibraryCount();
    player->setDelegate(&reports);
    player->setCustomMetadata(std::nullopt, std::nullopt);
    player->setURL(url);
    const Clock::time_point playRequested = Clock::now();
    player->play();

    QTimer::singleShot(std::chrono::milliseconds(qint64(seconds * 1000)), Qt::PreciseTimer, &app, [&] {
        const std::optional<Clock::time_point> playingAt = reports.playingAt();
        if (playingAt)
            std::printf("playing_after_play_ms=%.1f\n", msBetween(playRequested, *playingAt));
        else
            std::printf("playing_after_play_ms=n/a\n");
        std::printf("libraries_before_play=%d\n", librariesBefore);
        std::printf("libraries_playing=%d\n", mappedLibraryCount());
        std::fflush(stdout);
        player->setDelegate(nullptr);
        player->stop();
        app.exit(playingAt && !reports.stoppedFirst() ? 0 : 1);
    });
    return app.exec();
}
