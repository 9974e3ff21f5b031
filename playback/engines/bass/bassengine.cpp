/*
 * Drives the audio library from one serial worker thread. The constructor queues the library's
 * set-up, and each operation either bumps the request counter on the calling thread or posts a
 * task that uses the stream and equaliser handles, which only the worker touches. Results go back
 * through deliver, which queues the completion on the engine's thread and drops it if its context
 * object has gone. A stream open compares its request number with the counter both before and
 * after the blocking open, so a stop or a newer request turns an older open into a cancellation.
 * shutdown and waitForIdle block the caller; the other operations return at once.
 */
#include "playback/engines/bass/bassengine.h"

#include "data/util/diagnostics.h"
#include "data/util/localization.h"
#include "playback/core/enginequit.h"
#include "playback/engines/bass/basstags.h"

#include <QPointer>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace {

// The library hands out its tags as UTF-8, legacy encodings already decoded; anything else that
// ever came through would be read as Latin-1.
QString textOf(const std::string &bytes)
{
    // Stateless, so a failed decode only sets hasError for this call; for example a lone byte 0xE9
    // is not valid UTF-8, so the bytes are read again as Latin-1 and give "é".
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!decoder.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// Only the first Meta entry is used, and an empty list leaves meta empty; every EXTINF line is
// kept in order, so streamTitle can let the last usable one win.
BassStreamTags readStreamTags(const audio::Library &library, audio::Handle stream)
{
    BassStreamTags tags;
    if (const auto meta = library.channelGetTags(stream, audio::TagType::Meta); meta && !meta->empty())
        tags.meta = textOf(meta->front());
    if (const auto extinf = library.channelGetTags(stream, audio::TagType::HlsExtinf)) {
        for (const std::string &line : *extinf)
            tags.extinf.append(textOf(line));
    }
    return tags;
}

audio::OutputKind outputFromEnvironment()
{
    // After trimming and lowercasing, only "null" selects the null output, so " NULL " gives Null;
    // an unset variable or any other value gives Pulse.
    const QByteArray name = qgetenv("PELLARIN_AUDIO_OUTPUT").trimmed().toLower();
    return name == "null" ? audio::OutputKind::Null : audio::OutputKind::Pulse;
}

} // namespace

BassEngineConfig BassEngineConfig::fromEnvironment()
{
    BassEngineConfig config;
    // Only the output comes from the environment; every other field keeps its default.
    config.output = outputFromEnvironment();
    return config;
}

BassError BassError::cancelled()
{
    // Callers tell a cancellation apart by its kind, not by its code of 0.
    return BassError{Kind::cancelled, 0, QStringLiteral("cancelled")};
}

const std::vector<float> &BassEngine::frequencies()
{
    // Indexed by band number: setupEqualizerBands and applyGains both take frequencies()[i] for
    // band i.
    static const std::vector<float> centres = {20,   32,   64,   125,  250,   500,
                                               1000, 2000, 4000, 8000, 16000, 20000};
    return centres;
}

BassEngine::BassEngine(audio::Library &library, BassEngineConfig config, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_config(std::move(config))
{
    // Queued first, so every later task on the worker finds the library already configured.
    m_executor.post([this] { configureBass(); });
}

BassEngine::~BassEngine()
{
    // A stream still opening would hold the worker until the network gives up; requests still
    // queued are outdated.
    ++m_idBass;
    // The counter is bumped before the cancel, so an open that the cancel unblocks fails its
    // post-open check and frees what it got.
    m_library.cancelPendingCreates();
}

QString BassEngine::failureDescription(const char *prefix, audio::ErrorCode code)
{
    return localized(prefix) + QString::number(static_cast<int>(code));
}

template<typename Result>
void BassEngine::deliver(QObject *context, Completion<Result> done, Result result)
{
    // An empty completion means the caller wants no answer, and nothing is queued.
    if (!done)
        return;
    // Posted to the engine, which lives on the main thread; the context is checked there.
    QMetaObject::invokeMethod(
        this,
        [context = QPointer<QObject>(context), done = std::move(done), result = std::move(result)] {
            // The QPointer becomes null if the context is destroyed between posting and running,
            // so the completion of a gone owner never runs.
            if (context)
                done(result);
        },
        Qt::QueuedConnection);
}

void BassEngine::configureBass()
{
    // Frees any earlier initialisation before init, so set-up always starts from a closed library.
    m_library.free();
    audio::InitOptions options;
    options.output = m_config.output;
    options.nullCaptureSeconds = m_config.nullCaptureSeconds;
    options.outputRestMs = m_config.outputRestMs;
    // A failed init is only logged, and the plugins and options below are still applied.
    if (!m_library.init(options))
        printWarning(QStringLiteral("BASS: вывод звука недоступен, код ") +
                     QString::number(static_cast<int>(audio::Library::lastErrorCode())));
    // The result of each plugin load is ignored.
    for (const QString &plugin : m_config.plugins)
        m_library.pluginLoad(plugin.toStdString());
    m_library.setConfig(audio::ConfigOption::NetTimeoutMs, m_config.netTimeoutMs);
    m_library.setConfig(audio::ConfigOption::NetBufferMs, 1000);
    m_library.setConfig(audio::ConfigOption::ResamplerQuality, 3);
    m_library.setConfig(audio::ConfigOption::ResamplerSample, 0);
    m_library.setConfig(audio::ConfigOption::NetPlaylist, 1);
    m_library.setConfig(audio::ConfigOption::FloatDsp, 1);
}

void BassEngine::createStream(const QString &url, bool isHLS, QObject *context,
                              Completion<BassStreamResult> done)
{
    // The counter is bumped on the calling thread, so this request is the newest one as soon as
    // the call returns; openStream compares its own copy against it.
    const quint64 request = ++m_idBass;
    // The worker may still be blocked opening an older request's address: let it give up now
    // instead of after the network time-out, so this request need not wait behind it.
    m_library.cancelPendingCreates();
    // Mutable, so the completion can be moved into deliver.
    m_executor.post([this, url, isHLS, request, context, done = std::move(done)]() mutable {
        deliver(context, std::move(done), openStream(url, isHLS, request));
    });
}

BassStreamResult BassEngine::openStream(const QString &url, bool isHLS, quint64 request)
{
    // A request overtaken while it waited in the queue never touches the current stream.
    if (request != m_idBass)
        return {0, BassError::cancelled()};

    // The previous stream is freed before the open, so m_stream holds at most one stream.
    if (m_stream != 0) {
        freeStream(m_stream);
        m_stream = 0;
    }
    m_library.setConfigText(audio::TextOption::UserAgent, m_config.userAgent.toStdString());

    audio::StreamFlags flags;
    flags.status = true;
    flags.block = true;
    flags.autoFree = true;
    flags.prescan = isHLS;
    const audio::Handle handle = m_library.streamCreateUrl(url.toStdString(), flags);
    // Read at once, before any other library call on this thread can change the last error.
    const audio::ErrorCode code = audio::Library::lastErrorCode();

    // A stop or a newer request came in during the blocking open. A handle that did open is freed
    // here, because no one will own it; m_stream was already cleared above.
    if (request != m_idBass) {
        if (handle != 0)
            freeStream(handle);
        return {0, BassError::cancelled()};
    }
    if (handle == 0)
        return {0, BassError{BassError::Kind::failure, static_cast<int>(code),
                             failureDescription("Ошибка BASS: ", code)}};
    // The handle is recorded only while this request is still the newest.
    m_stream = handle;
    return {handle, std::nullopt};
}

void BassEngine::startChannel(QObject *context, Completion<std::optional<BassError>> done)
{
    m_executor.post([this, context, done = std::move(done)]() mutable {
        std::optional<BassError> error;
        // Code -1 is used when there is no stream, for example after a stop, a shutdown or a
        // failed open.
        if (m_stream == 0) {
            error = BassError{BassError::Kind::failure, -1, localized("Stream не создан")};
        } else if (!m_library.channelPlay(m_stream, false)) {
            const audio::ErrorCode code = audio::Library::lastErrorCode();
            error = BassError{BassError::Kind::failure, static_cast<int>(code),
                              failureDescription("Ошибка воспроизведения: ", code)};
        }
        deliver(context, std::move(done), std::move(error));
    });
}

void BassEngine::setVolume(float volume)
{
    // For example 1.7 gives 1, -0.2 gives 0, and NaN gives 0, so the posted value is always in
    // range.
    const float clamped = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    m_executor.post([this, clamped] {
        // Without a stream the value is dropped, not kept, so it must be sent again once a stream
        // has started.
        if (m_stream != 0)
            m_library.channelSetVolume(m_stream, clamped);
    });
}

void BassEngine::setupEqualizer()
{
    m_executor.post([this] { setupEqualizerBands(); });
}

void BassEngine::setupEqualizerBands()
{
    if (m_stream == 0)
        return;
    // The old equaliser is removed first, so repeated calls do not stack effects on the stream.
    if (m_eqDSP != 0)
        m_library.channelRemoveFx(m_stream, m_eqDSP);
    m_eqDSP = m_library.channelSetPeakEq(m_stream, 0);
    m_eqBands.clear();
    for (int i = 0; i < bandCount; ++i) {
        audio::PeakEqBand band;
        band.band = i;
        band.bandwidth = 1.0f;
        band.q = 0.5f;
        band.centerHz = frequencies()[size_t(i)];
        // Every band starts flat, whatever m_presset holds, so gains must be applied again after
        // this.
        band.gainDb = 0.0f;
        band.channel = -1;
        m_library.fxSetPeakEqBand(m_eqDSP, band);
        m_eqBands.push_back(band);
    }
}

void BassEngine::applyPresset(const std::vector<float> &gains)
{
    m_executor.post([this, gains] {
        // Stored on the worker, where applyGains reads it; it is kept even while there is no
        // equaliser.
        m_presset = gains;
        applyGains();
    });
}

void BassEngine::applyGains()
{
    if (m_eqDSP == 0)
        return;
    for (int i = 0; i < bandCount; ++i) {
        // Starts from the band's current values, so fields not set here, such as q, keep what
        // setupEqualizerBands gave; if the read fails it starts from zeros for band i.
        audio::PeakEqBand band =
            m_library.fxGetPeakEqBand(m_eqDSP, i).value_or(audio::PeakEqBand{i, 0, 0, 0, 0, 0});
        band.band = i;
        band.bandwidth = 0.3f;
        band.centerHz = frequencies()[size_t(i)];
        // Missing gains are 0 dB: with three gains, bands 0 to 2 use them and the rest stay flat.
        band.gainDb = size_t(i) < m_presset.size() ? m_presset[size_t(i)] : 0.0f;
        band.channel = -1;
        m_library.fxSetPeakEqBand(m_eqDSP, band);
    }
}

void BassEngine::stop()
{
    // Bumped and cancelled on the calling thread, so an open in progress gives up now rather than
    // when the teardown below runs.
    ++m_idBass;
    m_library.cancelPendingCreates();
    m_executor.post([this] {
        if (m_eqDSP != 0)
            m_library.channelRemoveFx(m_stream, m_eqDSP);
        if (m_stream != 0) {
            freeStream(m_stream);
            m_stream = 0;
        }
    });
}

void BassEngine::discardStream(audio::Handle handle)
{
    m_executor.post([this, handle] {
        if (m_eqDSP != 0)
            m_library.channelRemoveFx(handle, m_eqDSP);
        freeStream(handle);
        // If the discarded handle is still the current stream, it is cleared so later tasks do not
        // use a freed handle.
        if (handle == m_stream)
            m_stream = 0;
    });
}

void BassEngine::freeStream(audio::Handle handle)
{
    // The channel is stopped before its stream is freed.
    m_library.channelStop(handle);
    m_library.streamFree(handle);
}

void BassEngine::activity(QObject *context, Completion<ActivityReport> done)
{
    m_executor.post([this, context, done = std::move(done)]() mutable {
        ActivityReport report;
        // Without a stream the report stays gone with endReason Ok.
        if (m_stream != 0) {
            report.lastSound = m_library.channelLastSound(m_stream);
            switch (m_library.channelIsActive(m_stream)) {
            case audio::ActiveState::Playing:
                report.activity = Activity::playing;
                break;
            case audio::ActiveState::Stalled:
            case audio::ActiveState::Paused:
                report.activity = Activity::waiting;
                break;
            case audio::ActiveState::Stopped:
                // For Stopped the activity stays gone; an end reason of Handle leaves endReason at
                // Ok.
                if (const audio::ErrorCode reason = m_library.channelEndReason(m_stream);
                    reason != audio::ErrorCode::Handle)
                    report.endReason = reason;
                break;
            }
        }
        // Stamped on the worker after the queries, so the caller can compare lastSound against
        // this moment.
        report.at = std::chrono::steady_clock::now();
        deliver(context, std::move(done), report);
    });
}

void BassEngine::shutdown()
{
    ++m_idBass;
    // submit, unlike post, gives a future the loop below can wait on.
    std::future<void> closed = m_executor.submit([this] {
        if (m_stream != 0) {
            freeStream(m_stream);
            m_stream = 0;
        }
        m_eqDSP = 0;
        m_library.free();
    });
    // An open the worker had just begun may not have been pending yet at the first call.
    const auto deadline = std::chrono::steady_clock::now() + EngineQuit::wait;
    // Cancels again every 20 ms, because an open that began after an earlier cancel was not
    // pending yet. It returns as soon as the teardown has run, and gives up at the deadline.
    do {
        m_library.cancelPendingCreates();
        if (closed.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready)
            return;
    } while (std::chrono::steady_clock::now() < deadline);
    // Reached only when the teardown has not finished by the deadline.
    EngineQuit::noteThreadsOutlastedQuit();
}

void BassEngine::readTags(bool isHLS, const std::optional<MetadataManager::CustomMetadata> &customMetadata,
                          QObject *context, TitleReport report)
{
    m_executor.post([this, isHLS, customMetadata, context, report = std::move(report)]() mutable {
        // Without a stream the report is never called.
        if (m_stream == 0)
            return;
        // The tags are read on the worker, which owns the library; the title is then handed to the
        // main thread through deliver.
        const QString title = BassTags::streamTitle(readStreamTags(m_library, m_stream));
        Completion<QString> reportTitle = [isHLS, customMetadata, context = QPointer<QObject>(context),
                                           report = std::move(report)](const QString &streamTitle) {
            // The station's side channel is asked on the main thread; its text replaces the
            // stream's title when it gives one.
            const auto kind = MetadataManager::TypeMetadata::forStation(customMetadata, isHLS);
            MetadataManager::shared()->fetch(
                kind, context, [report, streamTitle](std::optional<QString> text) {
                    if (report)
                        report(BassTags::reportedTitle(text.value_or(streamTitle)));
                });
        };
        deliver(context, std::move(reportTitle), title);
    });
}

void BassEngine::inspect(std::function<void(audio::Library &, audio::Handle, audio::Handle)> work)
{
    // work gets the handles as they are when it runs, after every task queued before it.
    m_executor.post([this, work = std::move(work)] { work(m_library, m_stream, m_eqDSP); });
}

void BassEngine::waitForIdle()
{
    // The executor runs tasks one at a time, so the empty task finishes only after everything
    // queued before it.
    m_executor.submit([] {}).wait();
}
