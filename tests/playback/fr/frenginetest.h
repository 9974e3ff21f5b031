#pragma once

// What the media-player engine's tests share: the engine on its own core, playing into the null
// output, a stream server on 127.0.0.1 to play from, and a delegate that records the engine's reports.

#include "playback/engines/fr/fradioplayer.h"
#include "playback/engines/fr/frplayer.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/support/streamserver.h"

#include <QCoreApplication>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace FRTest {

// How long a stream may take to start or to end.
constexpr int streamTimeout = 20000;

inline QUrl urlOf(const std::string &address)
{
    return QUrl(QString::fromStdString(address));
}

// Also counts the failures reported.
struct Recorder : BassTestSupport::RecordingDelegate
{
    void playerDidFail() override { ++failures; }
    int failures = 0;
};

// A base for the engine's test cases: their init() calls startEngine(), their cleanup() stopEngine().
class EngineTest : public QObject
{
protected:
    // A new server, core and engine for one test; `openTimeout`, when given, is the core's.
    void startEngine(std::optional<std::chrono::milliseconds> openTimeout = std::nullopt)
    {
        m_server = std::make_unique<TestSupport::StreamServer>();
        m_core = std::make_unique<FRadioPlayer>(gstplayer::AudioOutput::null);
        if (openTimeout)
            m_core->setOpenTimeout(*openTimeout);
        m_engine = std::make_unique<FRPlayer>(m_core.get());
        m_delegate = Recorder();
        m_engine->setDelegate(&m_delegate);
    }

    void stopEngine()
    {
        m_engine->setDelegate(nullptr);
        m_engine->stop();
        m_engine.reset();
        m_core.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
    }

    void play(const std::string &address)
    {
        m_engine->setURL(urlOf(address));
        m_engine->play();
    }

    bool reported(Playback::PlayState state) const { return m_delegate.states.contains(state); }

    std::unique_ptr<TestSupport::StreamServer> m_server;
    std::unique_ptr<FRadioPlayer> m_core;
    std::unique_ptr<FRPlayer> m_engine;
    Recorder m_delegate;
};

} // namespace FRTest
