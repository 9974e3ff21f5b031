#pragma once

#include "data/net/httpsession.h"
#include "playback/core/trackscrobbler.h"
#include "services/lastfm/lastfmconfiguration.h"
#include "services/lastfm/lastfmrecords.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <variant>

class Keychain;
class UserDefaultsStore;

// The program's Last.fm client. It links the listener's Last.fm account through Last.fm's desktop
// authorisation (a token, the listener's approval on the web site, a session poll every 5 s until
// the session key is issued), keeps the session in the keychain, signs every API call and scrobbles
// tracks, by the player's Last.fm button or automatically through the player controller.
//
// Unlinking removes the stored session or says that it could not (`unlinkProblem`); a session that
// stayed in a locked keyring is not taken up again at the next start (a note in the settings file
// says so), and each start tries again to remove it.
class LastFMManager : public QObject, public TrackScrobbler
{
    Q_OBJECT
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY stateChanged)
    Q_PROPERTY(Scrobling scrobling READ scrobling NOTIFY stateScroblingChanged)
    Q_PROPERTY(bool pollTimerValid READ isPollTimerValid NOTIFY pollTimerChanged)
    Q_PROPERTY(QString unlinkProblem READ unlinkProblem NOTIFY unlinkProblemChanged)

public:
    enum class StateKind {
        complete,  // linked; the state carries the session
        needLogin, // a token waits for the listener's approval; the poll runs
        error,     // the token request failed; the state carries the message
        noLogin,   // not linked
        waittoken, // linking started, no token yet
    };
    Q_ENUM(StateKind)

    // The scrobble progress for the screens (the same values as ScroblingState).
    enum class Scrobling { none, wait, error, complete };
    Q_ENUM(Scrobling)

    using TokenModel = LastFMRecords::TokenModel;
    using SessionModel = LastFMRecords::SessionModel;
    using SessionSubModel = LastFMRecords::SessionSubModel;
    using ErrorModel = LastFMRecords::ErrorModel;

    struct State
    {
        StateKind kind = StateKind::noLogin;
        SessionSubModel session; // complete
        QString text;            // needLogin: the token; error: the message
        // error: how the request failed when Last.fm's answer was the failure (a refusal with its
        // reason in `text`, or an answer that could not be read); none for the client's own texts.
        std::optional<HttpError::Kind> failureKind;

        static State complete(SessionSubModel session)
        {
            return {StateKind::complete, std::move(session), {}, {}};
        }
        static State needLogin(QString token) { return {StateKind::needLogin, {}, std::move(token), {}}; }
        static State error(QString message, std::optional<HttpError::Kind> failureKind = std::nullopt)
        {
            return {StateKind::error, {}, std::move(message), failureKind};
        }
        static State noLogin() { return {}; }
        static State waittoken() { return {StateKind::waittoken, {}, {}, {}}; }
        bool operator==(const State &) const = default;
    };

    // What a call to Last.fm ends with: the expected value, Last.fm's error record (or the client's
    // own "No token" / "Unknown error"), or a transport failure.
    template<typename T>
    using Result = std::variant<T, ErrorModel, HttpError>;
    using Parameters = QMap<QString, QString>;

    // Keychain items.
    static constexpr const char *sessionKeychainKey = "radio_app_lastfm_session";
    static constexpr const char *userKeychainKey = "radio_app_lastfm_user";
    // Settings-file key: true while the keychain still holds a session that the listener unlinked.
    static constexpr const char *removalPendingSetting = "lastfm_keychain_removal_pending";
    // Localisation key of `unlinkProblem` when the keychain could not remove the stored session.
    static constexpr const char *keychainRemoveFailed = "keychain_remove_failed";

    // Reads the linked session from `keychain` (null: Keychain::shared()); `settings` (null:
    // UserDefaultsStore::standard()) remembers a session that unlinking could not remove.
    explicit LastFMManager(LastFMConfiguration configuration, Keychain *keychain = nullptr,
                           UserDefaultsStore *settings = nullptr, QObject *parent = nullptr);
    ~LastFMManager() override;

    // The program's client, made on first use and registered as the player controller's scrobbler.
    static LastFMManager *shared();

    const State &state() const { return m_state; }
    StateKind stateKind() const { return m_state.kind; }
    QString errorMessage() const { return m_state.kind == StateKind::error ? m_state.text : QString(); }
    QString userName() const
    {
        return m_state.kind == StateKind::complete ? m_state.session.name : QString();
    }
    // Empty, or the localisation key keychainRemoveFailed after an unlink that left the session in
    // the keychain.
    QString unlinkProblem() const { return m_unlinkProblem; }
    // The screens and the tab bar set waittoken and noLogin this way.
    void setState(const State &state);

    ScroblingState stateScrobling() const override { return m_stateScrobling; }
    Scrobling scrobling() const { return static_cast<Scrobling>(m_stateScrobling); }

    // The session poll: present once a link got its token, valid while it runs.
    bool hasPollTimer() const { return m_pollStarted; }
    bool isPollTimerValid() const { return m_pollTimer.isActive(); }
    std::chrono::milliseconds pollInterval() const { return m_configuration.pollInterval; }

    // The settings row calls this each time it comes on screen: unless linked, sets waittoken and
    // links on a later turn.
    Q_INVOKABLE void linkIfNeeded();
    // Asks for a token; on success waits for the listener's approval with the session poll.
    void linkLastFmAccount();
    // Opens Last.fm's approval page for the pending token in the browser; only while needLogin.
    Q_INVOKABLE void openLastFmAuthPage();
    // Forgets the session (keychain items and state); `unlinkProblem` tells when the keychain kept it.
    Q_INVOKABLE void unlinkLastFmAccount();
    // The tab bar leaves the settings: a pending link (a valid poll timer) is cancelled.
    Q_INVOKABLE void cancelPendingLink();

    // Scrobbles one track: stateScrobling is wait until the answer, then complete or error for a
    // while, then none. Callers ask only while it is none.
    Q_INVOKABLE void scrobbleTrack(const QString &artist, const QString &track) override;

    // The signature of `parameters`: MD5 of the names and values in name order, then the secret.
    QString signLastFmParameters(const Parameters &parameters) const;
    void requestLastFmToken(std::function<void(const Result<QString> &)> done);
    // Uses the token of the current needLogin state; any other state fails with "No token".
    void requestLastFmSession(std::function<void(const Result<SessionSubModel> &)> done);
    // Whether Last.fm accepted the scrobble; never sends anything unless linked.
    void sendScrobble(const QString &artist, const QString &track, std::function<void(bool)> done);

    // A text as it travels in the scrobble form: everything but ASCII letters, digits and
    // "-._~!$'(),;:@" percent-encoded byte by byte.
    static QByteArray formEncoded(const QString &text);

signals:
    void stateChanged();
    void stateScroblingChanged();
    void pollTimerChanged();
    void unlinkProblemChanged();

private:
    void startSessionPolling();
    void pollSession();
    void linkSession(const SessionSubModel &session);
    void setStateScrobling(ScroblingState state);
    void setUnlinkProblem(const QString &problem);
    // Removes the stored session; false (and a note for later starts) when some of it stayed.
    bool removeStoredSession();
    bool isRemovalPending() const;
    void setRemovalPending(bool pending);
    void finishScrobble(bool accepted);

    HttpRequest apiCall(Parameters parameters, bool formatAfterSigning) const;
    template<typename T>
    void sendApiCall(const HttpRequest &request, std::function<void(const Result<T> &)> done);

    LastFMConfiguration m_configuration;
    Keychain &m_keychain;
    UserDefaultsStore &m_settings;
    HTTPSession m_session;
    QTimer m_pollTimer;
    bool m_pollStarted = false;
    State m_state;
    ScroblingState m_stateScrobling = ScroblingState::none;
    QString m_unlinkProblem;
};
