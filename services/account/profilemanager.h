#pragma once

#include "data/net/httperror.h"
#include "services/account/accountrecords.h"
#include "services/update/updatecheck.h"

#include <QObject>
#include <QString>
#include <QUrl>

class HTTPSession;
class HttpRequest;
class Keychain;
class UserDefaultsStore;
template<typename T>
class HttpResponse;

// The listener's account on the backend: sign-up, sign-in with HTTP Basic credentials (giving a
// bearer token), a check of the token each time the popover opens with a silent sign-in from the
// keychain when the check fails, and sign-out. The user name and password live in the keychain, so
// the program signs in by itself at every start. The same object runs the update check once at start.
//
// Published values: `state` for the account screens; `token` and `username` for everyone (the
// favourites and own-station services synchronise when the token is assigned). Every assignment
// of any of them is announced, also one that does not change the value.
//
// Signing out removes the stored user name and password or says that it could not
// (`signOutProblem`). Items that stayed behind (a locked keyring) are never used to sign in again:
// a note in the settings file keeps that across starts, and every start tries to remove them again.
class ProfileManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StateKind stateKind READ stateKind WRITE setStateKind NOTIFY stateChanged)
    Q_PROPERTY(QString stateMessage READ stateMessage NOTIFY stateChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
    Q_PROPERTY(QString username READ username NOTIFY usernameChanged)
    Q_PROPERTY(UpdateState::Kind updateStateKind READ updateStateKind NOTIFY updateStateChanged)
    Q_PROPERTY(QString updateDescription READ updateDescription NOTIFY updateStateChanged)
    Q_PROPERTY(bool credentialsSessionOnly READ credentialsSessionOnly NOTIFY credentialsSessionOnlyChanged)
    Q_PROPERTY(QString signOutProblem READ signOutProblem NOTIFY signOutProblemChanged)

public:
    enum class StateKind {
        wait,        // a sign-in or sign-up request is under way
        noLogin,     // signed out
        complete,    // signed in: token and username are set
        errorLogin,  // the last sign-in failed; message() says why
        errorSignup, // the last sign-up failed; message() says why
        signup,      // the sign-up form is open (set by the account screen only)
    };
    Q_ENUM(StateKind)

    struct State
    {
        State(StateKind kind = StateKind::noLogin, QString message = {})
            : kind(kind)
            , message(std::move(message))
        {}

        StateKind kind;
        QString message; // for errorLogin and errorSignup
        // For a failed request: how it failed, and the reason the backend gave (empty without one).
        std::optional<HttpError> failure;
        QString reason;

        static State errorLogin(QString text) { return {StateKind::errorLogin, std::move(text)}; }
        static State errorSignup(QString text) { return {StateKind::errorSignup, std::move(text)}; }
        bool operator==(const State &) const = default;
    };

    using UpdateState = ::UpdateState;
    using UpdateInfo = ::UpdateInfo;
    using SignupRequest = AccountRecords::SignupRequest;
    using DecodableModel = AccountRecords::DecodableModel;
    using MeRequest = AccountRecords::MeRequest;
    using DecodableErrorModel = AccountRecords::DecodableErrorModel;

    // Keychain items.
    static constexpr const char *usernameKey = "radio_app_username";
    static constexpr const char *passwordKey = "radio_app_password";
    // Settings-file key: true while the keychain still holds a sign-in that the listener removed.
    static constexpr const char *removalPendingSetting = "account_keychain_removal_pending";
    // Localisation key of `signOutProblem` when the keychain could not remove the stored sign-in.
    static constexpr const char *keychainRemoveFailed = "keychain_remove_failed";

    // What the object talks to; the defaults are the program's own.
    struct Dependencies
    {
        HTTPSession *session = nullptr;    // null: sharedHTTPSession()
        Keychain *keychain = nullptr;      // null: Keychain::shared()
        QUrl backendBaseUrl;               // empty: backendBaseUrl()
        std::optional<qint64> buildNumber; // none: the build number of this program
        QString applicationIdentifier = QString::fromLatin1(::applicationIdentifier);
        UserDefaultsStore *settings = nullptr; // null: UserDefaultsStore::standard()
    };

    // Starts the update check on a later turn, then signs in with the stored credentials, if any
    // (unless the listener signed out and they could not be removed: then it tries again to remove them).
    explicit ProfileManager(QObject *parent = nullptr);
    explicit ProfileManager(Dependencies dependencies, QObject *parent = nullptr);

    // The program's account object, made on first use (main thread).
    static ProfileManager *shared();

    State state() const { return m_state; }
    StateKind stateKind() const { return m_state.kind; }
    QString stateMessage() const { return m_state.message; }
    QString token() const { return m_token; }
    QString username() const { return m_username; }
    UpdateState updateState() const { return m_updateState; }
    UpdateState::Kind updateStateKind() const { return m_updateState.kind(); }
    QString updateDescription() const { return m_updateState.description().value_or(QString()); }
    // True when the keychain keeps the sign-in in memory only, so the next start will not sign in.
    bool credentialsSessionOnly() const { return m_credentialsSessionOnly; }
    // Empty, or the localisation key keychainRemoveFailed after a sign-out that left the stored
    // sign-in in the keychain.
    QString signOutProblem() const { return m_signOutProblem; }

    // The account screens show the sign-up form or go back to the sign-in form this way.
    void setState(const State &state);
    void setStateKind(StateKind kind);

    // Signs in; does nothing when either text is empty. Returns at once; `state` is wait until the
    // reply arrives.
    Q_INVOKABLE void login(const QString &username, const QString &password);
    // Signs up; the same course as login().
    Q_INVOKABLE void signup(const QString &username, const QString &password);
    // Signs out at once without asking the backend and removes the stored sign-in; `signOutProblem`
    // tells when it could not. A sign-in reply that arrives later is dropped.
    Q_INVOKABLE void logout();
    // Checks the token on a later turn (see refresh()); the popover calls this each time it opens.
    Q_INVOKABLE void relogin();

    // With a token: asks the backend for the account; when it refuses, signs in again silently with
    // the stored credentials. A failed silent sign-in changes nothing.
    void refresh();
    // Asks the backend for the account with the current token; `done` gets whether that worked.
    void requestMe(std::function<void(bool)> done);
    // Signs in with the keychain's credentials without showing anything; nothing changes on failure.
    void loginWithStoredCredentials();
    // Asks the backend for the newest build and sets `updateState`. Runs once, at start.
    void checkForUpdate();

signals:
    void stateChanged();
    void tokenChanged(const QString &token);
    void usernameChanged(const QString &username);
    void updateStateChanged();
    void credentialsSessionOnlyChanged();
    void signOutProblemChanged();

private:
    enum class Request { signIn, signUp };

    QString address(const QString &path) const;
    HttpRequest signInRequest(const QString &username, const QString &password) const;
    void sendAccountRequest(const HttpRequest &request, Request kind, const QString &username,
                            const QString &password);
    void handleAccountReply(const HttpResponse<DecodableModel> &response, Request kind,
                            const QString &username, const QString &password);
    QString failureText(const HttpResponse<DecodableModel> &response) const;
    QString backendReason(const HttpResponse<DecodableModel> &response) const;

    void setToken(const QString &token);
    void setUsername(const QString &username);
    void setUpdateState(const UpdateState &state);
    void setSignOutProblem(const QString &problem);

    // Stores the sign-in; a stored sign-in replaces one that a sign-out could not remove.
    void storeCredentials(const QString &username, const QString &password);
    // Removes the stored sign-in; false (and a note for later starts) when some of it stayed.
    bool removeStoredCredentials();
    bool isRemovalPending() const;
    void setRemovalPending(bool pending);
    void noteKeychainMode();

    HTTPSession &m_session;
    Keychain &m_keychain;
    UserDefaultsStore &m_settings;
    QUrl m_backendBaseUrl;
    qint64 m_buildNumber = 0;
    QString m_applicationIdentifier;

    State m_state;
    QString m_token;
    QString m_username;
    UpdateState m_updateState = UpdateState::wait();
    bool m_credentialsSessionOnly = false;
    QString m_signOutProblem;
    // Bumped by logout(): replies to requests sent before it are dropped.
    quint64 m_signOutCount = 0;
};
