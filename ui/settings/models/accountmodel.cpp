/*
 * Maps ProfileManager's login state onto the account section of the settings: which content shows,
 * the row's symbol and flags, and the titles of the form. Every property is recomputed from the
 * manager on read, with a missing manager acting like noLogin, and each manager signal it listens
 * to also raises changed. The model's own state is only whether the user was signed in, so that a
 * switch either way raises passwordCleared. Actions set the manager's state kind or call its
 * login, signup and logout.
 */
#include "accountmodel.h"

#include "app/views/models/errortexts.h"
#include "data/util/localization.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"

using StateKind = ProfileManager::StateKind;

AccountModel::AccountModel(ProfileManager *profile, Keychain *keychain, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_keychain(keychain)
{
    // Without a manager nothing is connected and the model stays on its form.
    if (!m_profile)
        return;
    // Seeded from the current state so that the first stateChanged clears the password only on a
    // real switch.
    m_signedIn = m_profile->stateKind() == StateKind::complete;
    // Connected before changed, so passwordCleared comes before changed for the same state change.
    connect(m_profile, &ProfileManager::stateChanged, this, &AccountModel::followState);
    connect(m_profile, &ProfileManager::stateChanged, this, &AccountModel::changed);
    connect(m_profile, &ProfileManager::usernameChanged, this, &AccountModel::changed);
    connect(m_profile, &ProfileManager::credentialsSessionOnlyChanged, this, &AccountModel::changed);
    connect(m_profile, &ProfileManager::signOutProblemChanged, this, &AccountModel::changed);
}

void AccountModel::followState()
{
    // Signing in or out, whoever started it, leaves no password behind in the form.
    const bool signedIn = m_profile && m_profile->stateKind() == StateKind::complete;
    // Moves between states that are not signed in, such as noLogin to errorLogin, keep the
    // password.
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    emit passwordCleared();
}

AccountModel::Content AccountModel::content() const
{
    // noLogin and signup both show the form; signupForm picks which variant.
    switch (m_profile ? m_profile->stateKind() : StateKind::noLogin) {
    case StateKind::wait:
        return Content::Wait;
    case StateKind::complete:
        return Content::SignedIn;
    case StateKind::errorLogin:
        return Content::LoginFailed;
    case StateKind::errorSignup:
        return Content::SignupFailed;
    case StateKind::noLogin:
    case StateKind::signup:
        break;
    }
    return Content::Form;
}

bool AccountModel::signupForm() const
{
    return m_profile && m_profile->stateKind() == StateKind::signup;
}

QString AccountModel::submitTitle() const
{
    return signupForm() ? localized("Sign up") : localized("Log in");
}

QString AccountModel::switchFormTitle() const
{
    return signupForm() ? localized("Log in") : localized("Sign up");
}

QString AccountModel::errorMessage() const
{
    // Only a failed signup gets a message here; a failed login gives an empty text.
    if (!m_profile || m_profile->stateKind() != StateKind::errorSignup)
        return {};
    const ProfileManager::State state = m_profile->state();
    return ErrorTexts::text(state.failure, state.reason, state.message);
}

QString AccountModel::signedInName() const
{
    // The name comes from the keychain under the manager's username key, not from the username
    // property, and is empty when the entry is missing.
    if (content() != Content::SignedIn || !m_keychain)
        return {};
    return m_keychain->read(QString::fromLatin1(ProfileManager::usernameKey)).value_or(QString());
}

QString AccountModel::rowSymbol() const
{
    switch (m_profile ? m_profile->stateKind() : StateKind::noLogin) {
    case StateKind::wait:
        return QStringLiteral("person-circle");
    case StateKind::complete:
        return QStringLiteral("person-fill-check");
    case StateKind::errorLogin:
    case StateKind::errorSignup:
        return QStringLiteral("person-fill-x");
    case StateKind::noLogin:
    case StateKind::signup:
        break;
    }
    return QStringLiteral("person-fill-exclamation");
}

bool AccountModel::rowAlert() const
{
    const Content shown = content();
    return shown == Content::LoginFailed || shown == Content::SignupFailed;
}

bool AccountModel::rowLoading() const
{
    return content() == Content::Wait;
}

bool AccountModel::rowShowsHint() const
{
    return content() != Content::SignedIn;
}

QString AccountModel::username() const
{
    return m_profile ? m_profile->username() : QString();
}

QString AccountModel::sessionOnlyNotice() const
{
    return m_profile && m_profile->credentialsSessionOnly() ? localized("account_session_only") : QString();
}

QString AccountModel::signOutProblem() const
{
    // The service names the problem by its text key.
    const QString problem = m_profile ? m_profile->signOutProblem() : QString();
    // An empty key means there is no problem to show.
    return problem.isEmpty() ? QString() : localized(problem);
}

bool AccountModel::canSubmit(const QString &username, const QString &password)
{
    return !username.isEmpty() && !password.isEmpty();
}

void AccountModel::submit(const QString &username, const QString &password)
{
    // Only the form state accepts a submit, so a second click while waiting does nothing.
    if (!m_profile || content() != Content::Form || !canSubmit(username, password))
        return;
    if (signupForm())
        m_profile->signup(username, password);
    else
        m_profile->login(username, password);
}

void AccountModel::switchForm()
{
    if (!m_profile || content() != Content::Form)
        return;
    // Only flips between noLogin and signup, and only while the form shows.
    m_profile->setStateKind(signupForm() ? StateKind::noLogin : StateKind::signup);
}

void AccountModel::repeat()
{
    if (!m_profile)
        return;
    // A failed login goes back to the login form and a failed signup back to the signup form; any
    // other state is left as it is.
    if (m_profile->stateKind() == StateKind::errorLogin)
        m_profile->setStateKind(StateKind::noLogin);
    else if (m_profile->stateKind() == StateKind::errorSignup)
        m_profile->setStateKind(StateKind::signup);
}

void AccountModel::logout()
{
    if (!m_profile)
        return;
    // The state is set to noLogin before logout is called.
    m_profile->setStateKind(StateKind::noLogin);
    m_profile->logout();
}
