#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Keychain;
class ProfileManager;

// The account row and the account panel over the account service. The row shows the state as a
// symbol (shimmering while a request runs, red after a failure), a hint until signed in, and the
// signed-in name. The panel shows one of: the sign-in or sign-up form, a progress indicator, the
// signed-in card with the name stored in the keychain and a sign-out button, or a failure with a
// button back to the form (a failed sign-up also shows the backend's message, as plain text).
//
// The typed user name and password stay in the panel's fields; they are handed to the service as
// typed and never kept, printed or shown here. The password field is emptied once it has served:
// after a successful sign-in or sign-up and after a sign-out (the user name stays).
//
// A failure shows its kind in the listener's words (ErrorTexts) with the backend's reason.
class AccountModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings screen's model owns the account model.")
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(bool signupForm READ signupForm NOTIFY changed)
    Q_PROPERTY(QString submitTitle READ submitTitle NOTIFY changed)
    Q_PROPERTY(QString switchFormTitle READ switchFormTitle NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString signedInName READ signedInName NOTIFY changed)
    Q_PROPERTY(QString rowSymbol READ rowSymbol NOTIFY changed)
    Q_PROPERTY(bool rowAlert READ rowAlert NOTIFY changed)
    Q_PROPERTY(bool rowLoading READ rowLoading NOTIFY changed)
    Q_PROPERTY(bool rowShowsHint READ rowShowsHint NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    // Where the keychain keeps the sign-in in memory only: a plain-words notice for the panel.
    Q_PROPERTY(QString sessionOnlyNotice READ sessionOnlyNotice NOTIFY changed)
    // A sign-out that could not remove the stored sign-in, in plain words; empty otherwise.
    Q_PROPERTY(QString signOutProblem READ signOutProblem NOTIFY changed)

public:
    enum class Content {
        Wait,         // a request runs: a progress indicator only
        Form,         // the sign-in or the sign-up form
        SignedIn,     // the name and the sign-out button
        LoginFailed,  // a fixed sentence and a button back to the sign-in form
        SignupFailed, // the same with the backend's message, back to the sign-up form
    };
    Q_ENUM(Content)

    AccountModel(ProfileManager *profile, Keychain *keychain, QObject *parent = nullptr);

    Content content() const;
    bool signupForm() const;
    QString submitTitle() const;
    QString switchFormTitle() const;
    QString errorMessage() const;
    QString signedInName() const;
    QString rowSymbol() const;
    bool rowAlert() const;
    bool rowLoading() const;
    bool rowShowsHint() const;
    QString username() const;
    QString sessionOnlyNotice() const;
    QString signOutProblem() const;

    // The form's button is enabled exactly when neither text is empty (a space counts).
    Q_INVOKABLE static bool canSubmit(const QString &username, const QString &password);
    // Signs in from the sign-in form, signs up from the sign-up form; nothing elsewhere or when
    // canSubmit() is false.
    Q_INVOKABLE void submit(const QString &username, const QString &password);
    // The form's second button: sign-in form <-> sign-up form.
    Q_INVOKABLE void switchForm();
    // Back from a failure to the form of the same kind.
    Q_INVOKABLE void repeat();
    Q_INVOKABLE void logout();

signals:
    void changed();
    // The panel empties its password field.
    void passwordCleared();

private:
    void followState();

    QPointer<ProfileManager> m_profile;
    Keychain *m_keychain;
    bool m_signedIn = false;
};
