#pragma once

#include "platform/audio/audiolibrary.h"
#include "playback/core/titles.h"
#include "playback/engines/bass/serialexecutor.h"
#include "playback/metadata/metadatamanager.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// How the engine sets the audio library up when it is created.
struct BassEngineConfig
{
    audio::OutputKind output = audio::OutputKind::Pulse;
    int nullCaptureSeconds = 10; // what the null output keeps for inspection; 0 keeps only its counters
    QString userAgent = QStringLiteral("MyCustomApp/1.0");
    // Connecting, each read, and a whole stream open (until the format is known) end after this.
    int netTimeoutMs = 30000;
    // How long the output stays open once nothing plays (then it closes until the next stream).
    int outputRestMs = 3000;
    QStringList plugins = {QStringLiteral("basshls"),  QStringLiteral("bass_fx"),  QStringLiteral("bass_aac"),
                           QStringLiteral("bassflac"), QStringLiteral("bassalac"), QStringLiteral("tags")};

    // The defaults, with the output named by PELLARIN_AUDIO_OUTPUT ("null" or "pulse").
    static BassEngineConfig fromEnvironment();
};

// A failed engine operation: domain "BassEngine" with the library's code, or a cancellation (a
// newer stream request or a stop replaced the request).
struct BassError
{
    enum class Kind { failure, cancelled };

    Kind kind = Kind::failure;
    int code = -1;
    QString description;

    static QString domain() { return QStringLiteral("BassEngine"); }
    bool isCancellation() const { return kind == Kind::cancelled; }
    static BassError cancelled();
};

struct BassStreamResult
{
    audio::Handle handle = 0;
    std::optional<BassError> error;
};

// The one place that talks to the audio library. Every library call runs on the engine's own
// worker thread, one after another; the operations return at once and hand their outcome to a
// completion on the main thread (skipped when its context object is gone by then).
class BassEngine : public QObject
{
    Q_OBJECT

public:
    template<typename Result>
    using Completion = std::function<void(Result)>;
    using TitleReport = std::function<void(const TrackTitle &)>;

    enum class Activity {
        playing, // the stream plays
        waiting, // the stream exists but waits for data or is paused
        gone,    // no stream, or it ended by itself
    };
    // What activity() finds.
    struct ActivityReport
    {
        Activity activity = Activity::gone;
        // For a stream that ended by itself: Ended when its server closed it, else the library's
        // failure (Timeout once no audio came for the network time-out). Ok otherwise.
        audio::ErrorCode endReason = audio::ErrorCode::Ok;
        // When the stream's audio last reached the output (none yet), and when this was looked at.
        std::optional<std::chrono::steady_clock::time_point> lastSound;
        std::chrono::steady_clock::time_point at;
    };

    static constexpr int bandCount = audio::Library::bandCount;
    static const std::vector<float> &frequencies();

    explicit BassEngine(audio::Library &library = audio::Library::shared(),
                        BassEngineConfig config = BassEngineConfig::fromEnvironment(),
                        QObject *parent = nullptr);
    // Waits for the operations already queued.
    ~BassEngine() override;

    // Frees the current stream and opens `url`. A request that a newer one or a stop replaces
    // while the library is still opening it ends with a cancellation.
    void createStream(const QString &url, bool isHLS, QObject *context, Completion<BassStreamResult> done);
    void startChannel(QObject *context, Completion<std::optional<BassError>> done);
    // Clamped to 0...1 (not a number gives 0); nothing without a stream.
    void setVolume(float volume);
    // (Re)creates the equaliser on the stream with 12 flat bands.
    void setupEqualizer();
    // Keeps the gains (dB, band 20 Hz first; missing bands are 0) and sets them on the equaliser.
    void applyPresset(const std::vector<float> &gains);
    // Removes the equaliser, stops and frees the stream, and abandons a stream still opening.
    void stop();
    // Removes the equaliser from `handle`, stops and frees it: a stream whose start was abandoned.
    void discardStream(audio::Handle handle);
    void activity(QObject *context, Completion<ActivityReport> done);
    // Reads the stream's title, lets the station's side channel replace it, and hands artist and
    // track to `report` on the main thread. Without a stream nothing is reported.
    void readTags(bool isHLS, const std::optional<MetadataManager::CustomMetadata> &customMetadata,
                  QObject *context, TitleReport report);

    // For the program's quit: abandons a stream still opening, frees the stream and closes the
    // library, and waits for that at most EngineQuit::wait, so none of the library's threads is
    // left reading or decoding once it returns; one that still is then is said there. Later
    // operations find no stream and fail.
    void shutdown();

    // For tests and tools: runs `work` with the library on the engine's thread, after everything
    // queued before it.
    void inspect(std::function<void(audio::Library &, audio::Handle stream, audio::Handle eqDSP)> work);
    // Blocks until everything queued so far has run.
    void waitForIdle();

    static QString failureDescription(const char *prefix, audio::ErrorCode code);

private:
    template<typename Result>
    void deliver(QObject *context, Completion<Result> done, Result result);

    void configureBass();
    BassStreamResult openStream(const QString &url, bool isHLS, quint64 request);
    void freeStream(audio::Handle handle);
    void setupEqualizerBands();
    void applyGains();

    audio::Library &m_library;
    const BassEngineConfig m_config;
    // The newest stream request; bumped on the main thread by each request and each stop.
    std::atomic<quint64> m_idBass = 0;

    // Touched only on the worker thread.
    audio::Handle m_stream = 0;
    audio::Handle m_eqDSP = 0;
    std::vector<audio::PeakEqBand> m_eqBands;
    std::vector<float> m_presset;

    SerialExecutor m_executor; // last: it ends first, while the fields above still exist
};
