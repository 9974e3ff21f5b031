#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LastFMManager;
class RadioUserDefaults;

// The Last.fm row and the Last.fm panel over the Last.fm client. The row shows the link state as a
// symbol (shimmering while a token is requested, red after an error), a caption while automatic
// scrobbling is on, and the linked user's name; each time it comes into view unlinked it starts a
// new link. The panel shows one of: a progress indicator, the button that opens Last.fm's approval
// page, the failure in the listener's words (with Last.fm's reason, as plain text), or the linked
// user with a sign-out button and the automatic scrobbling switch; unlinked it shows the logo alone.
class LastFmModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings screen's model owns the Last.fm model.")
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString rowSymbol READ rowSymbol NOTIFY changed)
    Q_PROPERTY(bool rowAlert READ rowAlert NOTIFY changed)
    Q_PROPERTY(bool rowLoading READ rowLoading NOTIFY changed)
    Q_PROPERTY(bool autoScrobbling READ autoScrobbling WRITE setAutoScrobbling NOTIFY autoScrobblingChanged)
    // An unlink that could not remove the stored session, in plain words; empty otherwise.
    Q_PROPERTY(QString unlinkProblem READ unlinkProblem NOTIFY changed)

public:
    enum class Content {
        WaitToken, // a token is being requested
        NeedLogin, // a token waits for the listener's approval on Last.fm's page
        Error,     // the token request failed; errorMessage says why
        Linked,    // the user's name, sign-out and the scrobbling switch
        NotLinked, // the logo alone
    };
    Q_ENUM(Content)

    LastFmModel(LastFMManager *lastfm, RadioUserDefaults *settings, QObject *parent = nullptr);

    Content content() const;
    QString userName() const;
    QString errorMessage() const;
    QString rowSymbol() const;
    bool rowAlert() const;
    bool rowLoading() const;
    bool autoScrobbling() const;
    void setAutoScrobbling(bool on);
    QString unlinkProblem() const;

    // The row came into view: unless linked, a new link starts (the state turns to waiting at once).
    Q_INVOKABLE void rowAppeared();
    // Opens Last.fm's approval page in the browser, on a later turn; only while a token waits.
    Q_INVOKABLE void openApprovalPage();
    Q_INVOKABLE void logout();

signals:
    void changed();
    void autoScrobblingChanged();

private:
    QPointer<LastFMManager> m_lastfm;
    QPointer<RadioUserDefaults> m_settings;
};
