#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// Follows the account's bearer token. The account is any object with a text property "token" and a
// notify signal, emitted on every assignment (the account service, or a stand-in in tests); without
// an account the token is empty and never changes.
class AccountToken : public QObject
{
    Q_OBJECT

public:
    explicit AccountToken(QObject *account, QObject *parent = nullptr);

    // The token now; empty when signed out.
    QString token() const;

    // The account the services follow by default: ProfileManager::shared().
    static QObject *defaultAccount();

signals:
    // Every assignment of the account's token, also one that keeps the value.
    void tokenAssigned(const QString &token);

private slots:
    void onTokenNotified();

private:
    QPointer<QObject> m_account;
};
