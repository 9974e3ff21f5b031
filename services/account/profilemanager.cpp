/*
 * Keeps the app's backend account. It signs in or signs up, holds the token and username, stores
 * the username and password in the keychain, and reports progress through state signals. On
 * construction it queues an update check and, unless an earlier keychain removal failed, signs in
 * with the stored pair. Every account reply callback compares the sign-out counter it captured
 * when sending, so a logout makes replies still in flight be ignored. A settings flag remembers a
 * failed removal, so the next start retries the removal instead of signing in. Diagnostics print
 * the size of account bodies but never their content.
 */
#include "services/account/profilemanager.h"

#include "data/json/flexibledate.h"
#include "data/net/backendurl.h"
#include "data/net/httpdiagnostics.h"
#include "data/net/httpsession.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/diagnostics.h"
#include "data/util/localization.h"
#include "data/util/utils.h"
#include "platform/keychain/keychain.h"

#include <QMetaObject>

namespace {

// Keeps only the size, so a 42-byte body prints as "(42 bytes, not printed)".
QByteArray notPrinted(const QByteArray &body)
{
    return QStringLiteral("(%1 bytes, not printed)").arg(body.size()).toUtf8();
}

// Account requests and replies carry passwords and tokens in their bodies: the diagnostics show
// everything about them but the bodies (headers are masked by the printer).
HttpRequest withoutBody(const HttpRequest &request)
{
    HttpRequest shown = request;
    // Empty bodies, as on GET requests, are printed unchanged. The Content-Type is kept so the
    // printed request still carries it.
    if (!shown.bodyBytes().isEmpty())
        shown.body(notPrinted(request.bodyBytes()), request.headerValue("Content-Type"));
    return shown;
}

void printRequest(const HttpRequest &request)
{
    printDiagnostic(HttpDiagnostics::curlCommand(withoutBody(request)));
}

template<typename T>
void printExchange(const HttpResponse<T> &response)
{
    // The reply is edited in this local optional, so the response itself keeps its body.
    std::optional<HttpReply> reply = response.reply();
    if (reply && !reply->body.isEmpty())
        reply->body = notPrinted(reply->body);
    printDiagnostic(HttpDiagnostics::exchangeDescription(
        withoutBody(response.request()), reply,
        response.succeeded() ? QStringLiteral("success")
                             : QStringLiteral("failure: ") + response.error().description()));
}

QByteArray basicCredentials(const QString &username, const QString &password)
{
    // Only the username is lowercased and the password stays as typed. For example, "Ann" and "pw"
    // become "ann:pw", which is Base64-encoded after "Basic ". This matches the lowercased
    // username that signup sends.
    const QByteArray credentials = (username.toLower() + QLatin1Char(':') + password).toUtf8();
    return QByteArrayLiteral("Basic ") + credentials.toBase64();
}

} // namespace

ProfileManager::ProfileManager(QObject *parent)
    : ProfileManager(Dependencies{}, parent)
{}

ProfileManager::ProfileManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_session(dependencies.session ? *dependencies.session : sharedHTTPSession())
    , m_keychain(dependencies.keychain ? *dependencies.keychain : Keychain::shared())
    , m_settings(dependencies.settings ? *dependencies.settings : UserDefaultsStore::standard())
    , m_backendBaseUrl(dependencies.backendBaseUrl.isEmpty() ? backendBaseUrl() : dependencies.backendBaseUrl)
    , m_buildNumber(dependencies.buildNumber.value_or(Utils::appVersion().build))
    , m_applicationIdentifier(std::move(dependencies.applicationIdentifier))
{
    // The update check is queued, so it runs from the event loop after construction and after
    // callers have connected to updateStateChanged.
    QMetaObject::invokeMethod(this, &ProfileManager::checkForUpdate, Qt::QueuedConnection);

    // An earlier removal failed, so the keychain may still hold a removed sign-in. The constructor
    // retries the removal and does not sign in.
    if (isRemovalPending()) {
        removeStoredCredentials();
        return;
    }
    const std::optional<QString> username = m_keychain.read(QString::fromLatin1(usernameKey));
    const std::optional<QString> password =
        username ? m_keychain.read(QString::fromLatin1(passwordKey)) : std::nullopt;
    noteKeychainMode();
    if (!username || !password)
        return;
    login(*username, *password);
}

ProfileManager *ProfileManager::shared()
{
    // Created once on first use and never deleted.
    static ProfileManager *manager = new ProfileManager();
    return manager;
}

void ProfileManager::setState(const State &state)
{
    m_state = state;
    emit stateChanged();
}

void ProfileManager::setStateKind(StateKind kind)
{
    setState(State{kind, {}});
}

void ProfileManager::setToken(const QString &token)
{
    m_token = token;
    emit tokenChanged(m_token);
}

void ProfileManager::setUsername(const QString &username)
{
    m_username = username;
    emit usernameChanged(m_username);
}

void ProfileManager::setUpdateState(const UpdateState &state)
{
    m_updateState = state;
    emit updateStateChanged();
}

void ProfileManager::setSignOutProblem(const QString &problem)
{
    // Emits only on a real change. noteKeychainMode follows the same rule.
    if (m_signOutProblem == problem)
        return;
    m_signOutProblem = problem;
    emit signOutProblemChanged();
}

void ProfileManager::noteKeychainMode()
{
    const bool sessionOnly = m_keychain.isSessionOnly();
    if (m_credentialsSessionOnly == sessionOnly)
        return;
    m_credentialsSessionOnly = sessionOnly;
    emit credentialsSessionOnlyChanged();
}

bool ProfileManager::isRemovalPending() const
{
    return m_settings.object(QString::fromLatin1(removalPendingSetting)).toBool();
}

void ProfileManager::setRemovalPending(bool pending)
{
    const QString key = QString::fromLatin1(removalPendingSetting);
    // Clearing deletes the key instead of writing false, and only when the key exists.
    if (pending)
        m_settings.setObject(key, true);
    else if (m_settings.contains(key))
        m_settings.removeObject(key);
}

void ProfileManager::storeCredentials(const QString &username, const QString &password)
{
    const bool usernameStored = m_keychain.write(QString::fromLatin1(usernameKey), username);
    const bool passwordStored = m_keychain.write(QString::fromLatin1(passwordKey), password);
    noteKeychainMode();
    // Until both are replaced, what the keychain holds may still be the sign-in the listener removed.
    if (usernameStored && passwordStored) {
        setRemovalPending(false);
        setSignOutProblem(QString());
    }
}

// Both removals are always attempted, even when the first one fails. The result is true only when
// both keys are gone. On failure it sets the pending flag, sets the keychainRemoveFailed problem
// and prints a diagnostic.
bool ProfileManager::removeStoredCredentials()
{
    const bool usernameRemoved = m_keychain.ensureRemoved(QString::fromLatin1(usernameKey));
    const bool passwordRemoved = m_keychain.ensureRemoved(QString::fromLatin1(passwordKey));
    const bool removed = usernameRemoved && passwordRemoved;
    noteKeychainMode();
    setRemovalPending(!removed);
    setSignOutProblem(removed ? QString() : QString::fromLatin1(keychainRemoveFailed));
    if (!removed)
        printDiagnostic(
            QStringLiteral("Account: the keychain kept the stored sign-in (is it locked?); it will "
                           "not be used, and the next start tries to remove it again"));
    return removed;
}

QString ProfileManager::address(const QString &path) const
{
    // The path is appended to the encoded base text, so a base path is kept: base path /api plus
    // /users/login gives /api/users/login.
    return m_backendBaseUrl.toString(QUrl::FullyEncoded) + path;
}

HttpRequest ProfileManager::signInRequest(const QString &username, const QString &password) const
{
    // Sign-in sends the credentials only in the Basic Authorization header, with no body.
    return HttpRequest::post(address(QStringLiteral("/users/login")))
        .header("Authorization", basicCredentials(username, password))
        .limitAnswerSize(AnswerLimits::smallList)
        .validate();
}

void ProfileManager::login(const QString &username, const QString &password)
{
    // Empty input does nothing: no wait state and no request.
    if (username.isEmpty() || password.isEmpty())
        return;
    setState(State{StateKind::wait, {}});
    sendAccountRequest(signInRequest(username, password), Request::signIn, username, password);
}

void ProfileManager::signup(const QString &username, const QString &password)
{
    if (username.isEmpty() || password.isEmpty())
        return;
    setState(State{StateKind::wait, {}});
    // If encoding fails, the request is still sent, with an empty JSON body.
    const auto body = JSONEncoder().encode(SignupRequest{username.toLower(), password});
    HttpRequest request = HttpRequest::post(address(QStringLiteral("/users/signup")));
    request.jsonBody(body ? body.value() : QByteArray()).limitAnswerSize(AnswerLimits::smallList).validate();
    // The username and password are passed on as typed, so the keychain stores them without
    // lowercasing.
    sendAccountRequest(request, Request::signUp, username, password);
}

void ProfileManager::sendAccountRequest(const HttpRequest &request, Request kind, const QString &username,
                                        const QString &password)
{
    printRequest(request);
    // Captured now and compared in the callback. logout increments the counter, so a reply that
    // arrives after a logout changes nothing.
    const quint64 signOutCount = m_signOutCount;
    m_session.sendDecoding<DecodableModel>(
        request, JSONDecoder(), this,
        [this, kind, username, password, signOutCount](const HttpResponse<DecodableModel> &response) {
            // Printed before the counter check, so even discarded replies appear in the
            // diagnostics.
            printExchange(response);
            if (signOutCount != m_signOutCount)
                return; // the listener signed out meanwhile: this account is no longer wanted
            handleAccountReply(response, kind, username, password);
        });
}

void ProfileManager::handleAccountReply(const HttpResponse<DecodableModel> &response, Request kind,
                                        const QString &username, const QString &password)
{
    if (!response.succeeded()) {
        const QString text = failureText(response);
        // Each failure state carries the error and any backend reason beside the display text.
        State failed = kind == Request::signIn ? State::errorLogin(text) : State::errorSignup(text);
        failed.failure = response.error();
        failed.reason = backendReason(response);
        setState(failed);
        return;
    }
    const DecodableModel &account = response.value();
    // The credentials are stored before the username and token are published.
    storeCredentials(username, password);
    // The signal order differs by request: sign-in emits username then token, and sign-up emits
    // token then username.
    if (kind == Request::signIn) {
        setUsername(account.user.username);
        setToken(account.token);
    } else {
        setToken(account.token);
        setUsername(account.user.username);
    }
    setState(State{StateKind::complete, {}});
}

QString ProfileManager::failureText(const HttpResponse<DecodableModel> &response) const
{
    const QString reason = backendReason(response);
    // A localized backend reason is preferred. For example, an error body with a decodable reason
    // shows that text, and a timeout with no body shows the error description.
    return reason.isEmpty() ? response.error().description() : reason;
}

QString ProfileManager::backendReason(const HttpResponse<DecodableModel> &response) const
{
    // A body that does not decode as DecodableErrorModel gives an empty reason.
    if (response.reply() && !response.reply()->body.isEmpty()) {
        const auto error = JSONDecoder().decode<DecodableErrorModel>(response.reply()->body);
        if (error)
            return localized(error->reason);
    }
    return {};
}

void ProfileManager::logout()
{
    // Incremented before anything else, so every request already sent ignores its reply.
    ++m_signOutCount;
    setToken(QString());
    setUsername(QString());
    // Even when removal fails, the state still becomes noLogin. The failure is reported through
    // signOutProblem and the pending flag.
    removeStoredCredentials();
    setState(State{StateKind::noLogin, {}});
}

void ProfileManager::relogin()
{
    printDiagnostic(QStringLiteral("###relogin"));
    // refresh runs later from the event loop, not inside the caller.
    QMetaObject::invokeMethod(this, &ProfileManager::refresh, Qt::QueuedConnection);
}

void ProfileManager::refresh()
{
    // Without a token there is nothing to check.
    if (m_token.isEmpty())
        return;
    // Any failure of /users/me, including network errors, leads to a new sign-in with the stored
    // pair.
    requestMe([this](bool tokenIsGood) {
        if (!tokenIsGood)
            loginWithStoredCredentials();
    });
}

void ProfileManager::requestMe(std::function<void(bool)> done)
{
    const HttpRequest request = HttpRequest::get(address(QStringLiteral("/users/me")))
                                    .header("Authorization", "Bearer " + m_token.toUtf8())
                                    .header("Accept", "application/json")
                                    .limitAnswerSize(AnswerLimits::smallList)
                                    .validate();
    m_session.sendDecoding<MeRequest>(
        request, JSONDecoder(), this,
        [done = std::move(done)](const HttpResponse<MeRequest> &response) { done(response.succeeded()); });
}

void ProfileManager::loginWithStoredCredentials()
{
    // Returns without signing in while removal is pending.
    if (isRemovalPending())
        return; // what the keychain still holds is a sign-in the listener removed
    const std::optional<QString> username = m_keychain.read(QString::fromLatin1(usernameKey));
    const std::optional<QString> password = m_keychain.read(QString::fromLatin1(passwordKey));
    // Does nothing when either stored value is missing.
    if (!username || !password)
        return;
    const HttpRequest request = signInRequest(*username, *password);
    printRequest(request);
    const quint64 signOutCount = m_signOutCount;
    m_session.sendDecoding<DecodableModel>(
        request, JSONDecoder(), this, [this, signOutCount](const HttpResponse<DecodableModel> &response) {
            // A failure here leaves the state and token unchanged, and success does not write to
            // the keychain again.
            if (signOutCount != m_signOutCount || !response.succeeded())
                return;
            // Here the token is set before the username.
            setToken(response.value().token);
            setUsername(response.value().user.username);
            setState(State{StateKind::complete, {}});
        });
}

void ProfileManager::checkForUpdate()
{
    // Without an application identifier there is no update check and no request.
    if (m_applicationIdentifier.isEmpty()) {
        setUpdateState(UpdateState::noUpdate());
        return;
    }
    const HttpRequest request = HttpRequest::get(address(QStringLiteral("/settings/get")))
                                    .query(QStringLiteral("key"), m_applicationIdentifier)
                                    .limitAnswerSize(AnswerLimits::smallList)
                                    .validate();
    // A URL that fails to build also gives noUpdate instead of sending.
    if (!request.url().isValid()) {
        setUpdateState(UpdateState::noUpdate());
        return;
    }
    m_session.sendDecodingArray<UpdateInfo>(
        request, sharedJSONDecoder(), this, [this](const HttpResponse<QList<UpdateInfo>> &response) {
            printDiagnostic(response.debugDescription());
            // Any failure gives noUpdate. On success, the received list and this build number
            // decide the update state.
            setUpdateState(response.succeeded() ? updateStateFor(response.value(), m_buildNumber)
                                                : UpdateState::noUpdate());
        });
}
