// Plays one stream address through a playback engine for a while, without any window, and
// prints every state change and title with its time since the play request, the time to the
// first sound and the CPU time used. For measuring the engines against a local stream server.

#include "data/settings/typeplayer.h"
#include "platform/audio/audiolibrary.h"
#include "playback/core/baseplayer.h"
#include "playback/core/enginequit.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/engines/fr/frplayer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Filled by parseOptions; each default here matches the parser's own default for the same option,
// so a field keeps its value when its option is left out.
struct Options
{
    QUrl url;
    TypePlayer engine = TypePlayer::cbPlayer;
    audio::OutputKind output = audio::OutputKind::Pulse;
    double seconds = 10.0;
    float volume = 1.0f;
    // Empty unless --gains was given; each comma-separated piece becomes one value, in the order
    // written.
    QList<float> gains;
    bool debounce = true;
};

// Negative when `to` comes before `from`; callers pass times in order.
double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// User plus system time of the whole process as getrusage(RUSAGE_SELF) reports it, so the engines'
// worker threads count too; e.g. 1 s 500000 µs user and 0 s 250000 µs system give 1.75.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Quotes a present text, so an empty title prints as "" and stays distinct from an absent one.
QString optionalText(const std::optional<QString> &text)
{
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("none");
}

// Prints what the engine reports, stamped with the time since the play request. A stop that the
// tool did not ask for means the stream failed or ended early: `onStopped` is told.
class Reporter : public BasePlayerDelegate
{
public:
    // `start` is the play-request time; every printed stamp and firstPlayingMs are measured from
    // it.
    explicit Reporter(Clock::time_point start)
        : m_start(start)
    {}

    // Each report is stored with its time before printing, so playingSeconds and firstPlayingMs
    // see it. onStopped runs on every "stopped" report, but main clears the delegate before its
    // own stop, so only stops the tool did not ask for reach it.
    void playerStateDidChange(Playback::PlayState state) override
    {
        m_states.push_back({Clock::now(), state});
        print(QStringLiteral("state ") + Playback::playStateString(state));
        if (state == Playback::PlayState::stopped && onStopped)
            onStopped();
    }

    void playerMetadataDidChange(const std::optional<QString> &artist,
                                 const std::optional<QString> &track) override
    {
        print(QStringLiteral("title artist=") + optionalText(artist) + QStringLiteral(" track=") +
              optionalText(track));
    }

    void print(const QString &event) const
    {
        std::printf("[%8.3f s] %s\n", secondsBetween(m_start, Clock::now()), qPrintable(event));
        std::fflush(stdout);
    }

    // Seconds reported as playing between `from` and `to`.
    double playingSeconds(Clock::time_point from, Clock::time_point to) const
    {
        double seconds = 0.0;
        // Each "playing" entry lasts until the next recorded change, or until `to` for the last
        // one, clipped to [from, to]; e.g. playing at 1 s, buffering at 4 s, playing at 5 s, with
        // from=2 and to=8, gives (4-2)+(8-5)=5 s.
        for (std::size_t i = 0; i < m_states.size(); ++i) {
            if (m_states[i].state != Playback::PlayState::playing)
                continue;
            const Clock::time_point begin = std::max(from, m_states[i].at);
            const Clock::time_point end = std::min(to, i + 1 < m_states.size() ? m_states[i + 1].at : to);
            if (end > begin)
                seconds += secondsBetween(begin, end);
        }
        return seconds;
    }

    // Milliseconds from `m_start` to the first "playing" report, if there was one.
    std::optional<double> firstPlayingMs() const
    {
        // Only the first "playing" counts, even if later stops and restarts follow.
        for (const StateChange &change : m_states)
            if (change.state == Playback::PlayState::playing)
                return 1000.0 * secondsBetween(m_start, change.at);
        return std::nullopt;
    }

    // Empty until main sets it; when it is empty, a stop is printed and nothing else happens.
    std::function<void()> onStopped;

private:
    struct StateChange
    {
        Clock::time_point at;
        Playback::PlayState state;
    };

    Clock::time_point m_start;
    std::vector<StateChange> m_states;
};

// "Timeout (20): timed out" for the library's code.
QString libraryErrorText(int code)
{
    // Any int is cast to the library's code type before its name and description are looked up.
    const auto error = static_cast<audio::ErrorCode>(code);
    return QString::fromStdString(audio::nameOf(error)) + QStringLiteral(" (") + QString::number(code) +
           QStringLiteral("): ") + QString::fromStdString(audio::describe(error));
}

// On any bad option it prints one reason to stderr and returns nullopt, and main then exits with
// 2; --help and unknown options are handled inside QCommandLineParser::process, which exits the
// process itself.
std::optional<Options> parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays one stream through a Pellarin playback engine."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("url"),
                                 QStringLiteral("http or https address of the stream"));
    parser.addOption({QStringLiteral("engine"), QStringLiteral("Engine: cbPlayer, asPlayer or frPlayer."),
                      QStringLiteral("name"), QStringLiteral("cbPlayer")});
    parser.addOption({QStringLiteral("output"), QStringLiteral("Sound output: pulse or null."),
                      QStringLiteral("kind"), QStringLiteral("pulse")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long to play after the play request."),
                      QStringLiteral("seconds"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("volume"), QStringLiteral("Volume 0..1."), QStringLiteral("volume"),
                      QStringLiteral("1")});
    parser.addOption({QStringLiteral("gains"),
                      QStringLiteral("Equaliser: 12 comma-separated gains in dB, 20 Hz band first."),
                      QStringLiteral("gains")});
    parser.addOption({QStringLiteral("no-debounce"),
                      QStringLiteral("Start at once instead of after the 1 s debounce of play requests.")});
    parser.process(app);

    const auto fail = [](const QString &message) -> std::optional<Options> {
        std::fprintf(stderr, "pellarin-play: %s\n", qPrintable(message));
        return std::nullopt;
    };

    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("give exactly one stream address"));
    Options options;
    // StrictMode makes a malformed address invalid rather than letting Qt correct it, so it fails
    // the check below.
    options.url = QUrl(parser.positionalArguments().first(), QUrl::StrictMode);
    if (!options.url.isValid() ||
        (options.url.scheme() != QLatin1String("http") && options.url.scheme() != QLatin1String("https")))
        return fail(QStringLiteral("only http and https addresses are played"));

    const auto engine = typePlayerFromString(parser.value(QStringLiteral("engine")));
    if (!engine)
        return fail(QStringLiteral("unknown engine ") + parser.value(QStringLiteral("engine")));
    options.engine = *engine;

    const QString output = parser.value(QStringLiteral("output"));
    // Only "null" and "pulse" are accepted; "pulse" keeps the default set in Options.
    if (output == QLatin1String("null"))
        options.output = audio::OutputKind::Null;
    else if (output != QLatin1String("pulse"))
        return fail(QStringLiteral("unknown output ") + output);

    bool ok = false;
    // Zero and negative values are refused; `seconds` later sets the timer and divides the CPU
    // time per audio minute.
    options.seconds = parser.value(QStringLiteral("seconds")).toDouble(&ok);
    if (!ok || options.seconds <= 0)
        return fail(QStringLiteral("--seconds needs a positive number"));
    options.volume = parser.value(QStringLiteral("volume")).toFloat(&ok);
    if (!ok)
        return fail(QStringLiteral("--volume needs a number"));
    if (parser.isSet(QStringLiteral("gains"))) {
        // Pieces are trimmed, so "0, -3" works; an empty piece, as in "1,,2", fails toFloat and
        // the whole run is refused.
        for (const QString &gain : parser.value(QStringLiteral("gains")).split(QLatin1Char(','))) {
            options.gains.append(gain.trimmed().toFloat(&ok));
            if (!ok)
                return fail(QStringLiteral("--gains needs numbers"));
        }
    }
    options.debounce = !parser.isSet(QStringLiteral("no-debounce"));
    return options;
}

// The engine under test; exactly one of the pointers is set.
struct Engine
{
    std::unique_ptr<CBPlayer> bass;
    std::unique_ptr<ASPlayer> stream;
    // For frPlayer both this and `media` are set, and `media` is given a raw pointer to this
    // player; declared before `media`, it is destroyed after it.
    std::unique_ptr<FRadioPlayer> mediaCore;
    std::unique_ptr<FRPlayer> media;
    bool mediaOutputCounts = false; // the media player plays into its null output

    // Picks `media` first, then `bass`, then `stream`, matching the one engine makeEngine built.
    BasePlayer *player() const
    {
        if (media)
            return media.get();
        return bass ? static_cast<BasePlayer *>(bass.get()) : stream.get();
    }

    // When the first sound reached the output: the null output's first sound for our own audio
    // paths, the first decoded audio at the sink of the media player's stream.
    std::optional<Clock::time_point> firstSound() const
    {
        if (media) {
            // No player item yet means no first sound.
            const auto item = mediaCore->playerItem();
            return item ? item->firstSound() : std::nullopt;
        }
        // BASS reads the shared library's null output, the audio-stream engine its own stream
        // player's; absent stats give no first sound.
        const auto stats =
            bass ? audio::Library::shared().nullOutputStats() : stream->streamPlayer().nullOutputStats();
        std::optional<Clock::time_point> first;
        if (stats)
            first = stats->firstSound;
        return first;
    }

    // Seconds of sound that reached the output: what the null output took that was not silence.
    // The media player's sound-server sink counts nothing, so for it: the time reported as
    // playing since its first sound.
    std::optional<double> audioSeconds(const Reporter &reporter, Clock::time_point now) const
    {
        if (media) {
            // With the null output the item counts its own sound seconds; otherwise it falls back
            // to the time reported as playing since the first sound, or none if there was no
            // sound.
            if (const auto item = mediaCore->playerItem(); item && mediaOutputCounts)
                return item->outputStats().soundSeconds;
            const std::optional<Clock::time_point> first = firstSound();
            return first ? std::optional(reporter.playingSeconds(*first, now)) : std::nullopt;
        }
        const auto stats =
            bass ? audio::Library::shared().nullOutputStats() : stream->streamPlayer().nullOutputStats();
        if (!stats)
            return std::nullopt;
        // Frames divided by the output rate; e.g. if the rate were 48000, 96000 non-silent frames
        // would give 2.000 s.
        return double(stats->nonSilentFrames) / audio::Library::outputSampleRate;
    }

    // The BASS engine's worker has finished what it was given.
    void waitForIdle() const
    {
        // Only the BASS engine has a worker to wait for; for the others this returns at once.
        if (bass)
            bass->engine().waitForIdle();
    }
};

// Builds exactly one engine kind from the options, with its output set from --output; the two
// library engines start from their environment configuration and then have output and capture
// overridden.
Engine makeEngine(const Options &options)
{
    Engine engine;
    if (options.engine == TypePlayer::frPlayer) {
        engine.mediaCore = std::make_unique<FRadioPlayer>(options.output == audio::OutputKind::Null
                                                              ? gstplayer::AudioOutput::null
                                                              : gstplayer::AudioOutput::pulse);
        engine.media = std::make_unique<FRPlayer>(engine.mediaCore.get());
        engine.mediaOutputCounts = options.output == audio::OutputKind::Null;
        return engine;
    }
    if (options.engine == TypePlayer::asPlayer) {
        auto config = streamplayer::PlayerConfiguration::fromEnvironment();
        config.output = options.output;
        config.nullCaptureSeconds = 0; // only the counters are read here
        engine.stream = std::make_unique<ASPlayer>(std::make_unique<streamplayer::StreamPlayer>(config));
        return engine;
    }
    BassEngineConfig config = BassEngineConfig::fromEnvironment();
    config.output = options.output;
    config.nullCaptureSeconds = 0; // only the counters are read here
    CBPlayer::Timing timing;
    // Without the flag, CBPlayer::Timing keeps its own debounce, and the first play waits for it.
    if (!options.debounce)
        timing.debounce = std::chrono::milliseconds(0);
    engine.bass =
        std::make_unique<CBPlayer>(std::make_unique<BassEngine>(audio::Library::shared(), config), timing);
    return engine;
}

// CPU time is read first, so the summary's own printing is not counted; the figures follow as
// key=value lines after the "done" stamp.
void printSummary(const Reporter &reporter, const Options &options, const Engine &engine,
                  Clock::time_point playRequested, std::optional<Clock::time_point> startBegan,
                  double cpuAtStart)
{
    const double cpu = cpuSeconds();
    const std::optional<Clock::time_point> firstSound = engine.firstSound();
    const std::optional<double> audioSeconds = engine.audioSeconds(reporter, Clock::now());

    reporter.print(QStringLiteral("done"));
    // The sound-based figures are printed only when some sound reached the output; otherwise only
    // the n/a line is.
    if (firstSound) {
        std::printf("first_sound_after_play_ms=%.1f\n", 1000.0 * secondsBetween(playRequested, *firstSound));
        if (audioSeconds)
            std::printf("audio_seconds=%.3f\n", *audioSeconds);
        if (startBegan)
            std::printf("first_sound_after_start_ms=%.1f\n",
                        1000.0 * secondsBetween(*startBegan, *firstSound));
    } else {
        std::printf("first_sound_after_play_ms=n/a\n");
    }
    if (const std::optional<double> playing = reporter.firstPlayingMs())
        std::printf("playing_after_play_ms=%.1f\n", *playing);
    std::printf("cpu_seconds=%.3f\n", cpu);
    std::printf("cpu_seconds_playing=%.3f\n", cpu - cpuAtStart);
    // Divides by the requested --seconds, not by the time actually elapsed; e.g. 0.5 CPU seconds
    // over a 10 s run gives 3.000.
    std::printf("cpu_seconds_per_audio_minute=%.3f\n", (cpu - cpuAtStart) * 60.0 / options.seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pellarin-play"));
    const std::optional<Options> options = parseOptions(app);
    if (!options)
        return 2;

    // The Engine is const, but the players its unique_ptrs own can still be changed.
    const Engine engine = makeEngine(*options);
    BasePlayer *player = engine.player();
    engine.waitForIdle(); // the library is set up before the clock starts

    // Taken after setup, so building the engine counts in cpu_seconds but not in
    // cpu_seconds_playing.
    const double cpuAtStart = cpuSeconds();
    const Clock::time_point playRequested = Clock::now();
    Reporter reporter(playRequested);
    std::optional<Clock::time_point> startBegan;
    // Only the BASS engine reports when its stream start begins; for the others startBegan stays
    // empty and first_sound_after_start_ms is left out.
    if (engine.bass) {
        QObject::connect(engine.bass.get(), &CBPlayer::startingPlayback, player, [&] {
            startBegan = Clock::now();
            reporter.print(QStringLiteral("stream start begins"));
        });
    }

    // The BASS and audio-stream engines name the library's error of a failed stream.
    std::optional<int> failureCode;
    // A later failure replaces an earlier code, so the last one reported is named.
    const auto keepFailureCode = [&](int libraryCode) { failureCode = libraryCode; };
    if (engine.bass)
        QObject::connect(engine.bass.get(), &CBPlayer::streamFailed, player, keepFailureCode);
    if (engine.stream)
        QObject::connect(engine.stream.get(), &ASPlayer::streamFailed, player, keepFailureCode);

    int exitCode = 0;
    bool finished = false;
    // Both the timer and a failed stream can call this; the exchange lets only the first call
    // print and stop. The delegate is cleared before stop, so the tool's own stop does not trigger
    // onStopped.
    const auto finish = [&] {
        if (std::exchange(finished, true))
            return;
        printSummary(reporter, *options, engine, playRequested, startBegan, cpuAtStart);
        player->setDelegate(nullptr);
        player->stop();
        app.exit(exitCode);
    };
    // The failure is handled in a later turn of the event loop, which also lets a streamFailed
    // signal from the same turn store its code first.
    reporter.onStopped = [&] {
        // Reported before any title or state that follows in the same turn is printed.
        QTimer::singleShot(0, &app, [&] {
            std::fprintf(stderr, "pellarin-play: stream failed: %s\n",
                         failureCode ? qPrintable(libraryErrorText(*failureCode))
                                     : "the stream stopped before the time was up");
            // Set before finish so app.exit receives 1.
            exitCode = 1;
            finish();
        });
    };

    // Printed before the delegate is attached, so it is the first line and stamped near 0 s.
    reporter.print(QStringLiteral("play requested"));
    player->setDelegate(&reporter);
    player->setCustomMetadata(std::nullopt, std::nullopt);
    player->setURL(options->url);
    player->play();
    // Volume and equaliser are applied after play(); the equaliser is sent only when --gains gave
    // values.
    player->setVolume(options->volume);
    if (!options->gains.isEmpty())
        player->setEqualizerPresset(options->gains);

    // The normal end of a run: finish with exitCode still 0.
    QTimer::singleShot(std::chrono::milliseconds(qint64(options->seconds * 1000)), Qt::PreciseTimer, &app,
                       finish);
    const int code = app.exec();
    // _exit skips static destructors and atexit handlers, so stdio is flushed by hand first, or
    // buffered output would be lost.
    if (EngineQuit::threadsOutlastedQuit()) {
        // The quit ended the engine's threads and one is still busy: the libraries' destructors
        // must not run under it.
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
