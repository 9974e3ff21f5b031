#pragma once

#include "playback/core/playstate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <optional>

// Receiver of an engine's reports. Reports may come from any thread; the receiver moves them to
// the main thread itself.
class BasePlayerDelegate
{
public:
    virtual ~BasePlayerDelegate() = default;

    virtual void playerStateDidChange(Playback::PlayState state) = 0;
    // Artist and title as the engine read them, untrimmed.
    virtual void playerMetadataDidChange(const std::optional<QString> &artist,
                                         const std::optional<QString> &track) = 0;
    // The station could not be played or broke off: the address was refused, the host did not
    // answer, the stream held no audio in time or failed while it played. Follows (or precedes)
    // the stopped state it ends in; a stop that was asked for is no failure.
    virtual void playerDidFail() {}
};

// The interface every playback engine implements. Each engine is one process-wide instance;
// the base operations do nothing, so the base class also serves as a silent stand-in.
class BasePlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEqualizerAvailable READ isEqualizerAvailable CONSTANT)
    Q_PROPERTY(float volume READ volume WRITE setVolume)

public:
    explicit BasePlayer(QObject *parent = nullptr);
    ~BasePlayer() override;

    // The delegate is not owned; whoever sets it clears it before going away. Readable from
    // any thread, so engines may look it up where their reports arise.
    virtual BasePlayerDelegate *delegate() const;
    virtual void setDelegate(BasePlayerDelegate *delegate);

    // 0.0 to 1.0; engines apply a new value to their output at once.
    virtual float volume() const;
    virtual void setVolume(float volume);

    virtual bool isEqualizerAvailable() const;

    // The station's metadata side channel: its descriptor and regular expression.
    virtual void setCustomMetadata(const std::optional<QString> &url, const std::optional<QString> &regex);
    // The address the next play() starts; does not start playback.
    virtual void setURL(const QUrl &url);
    // Returns at once; the outcome arrives later through the delegate.
    Q_INVOKABLE virtual void play();
    // A play request made `waited` ago (while the engine's module was loading): an engine that holds
    // requests back for a while counts that time as spent. The others simply play.
    virtual void playRequestedEarlier(std::chrono::milliseconds waited);
    // Ends playback; harmless on an idle engine.
    Q_INVOKABLE virtual void stop();
    // Twelve gains in dB, band 20 Hz first; kept for later streams too.
    Q_INVOKABLE virtual void setEqualizerPresset(const QList<float> &gains);

protected:
    // Tells the delegate, if one is set, that the stream failed (on the calling thread).
    void reportFailure() const;

private:
    std::atomic<BasePlayerDelegate *> m_delegate = nullptr;
    float m_volume = 1.0f;
};
