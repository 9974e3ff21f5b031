/*
 * Reads an account object's "token" property through Qt's meta-object system and relays each
 * emission of that property's notify signal as tokenAssigned, with the value read afresh.
 */
#include "services/stations/accounttoken.h"

#include "services/account/profilemanager.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariant>

namespace {

QMetaProperty tokenProperty(const QObject *account)
{
    if (!account)
        return {};
    const QMetaObject *meta = account->metaObject();
    const int index = meta->indexOfProperty("token");
    return index < 0 ? QMetaProperty() : meta->property(index);
}

} // namespace

AccountToken::AccountToken(QObject *account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
    const QMetaProperty property = tokenProperty(account);
    // An invalid property, from a null account or one without "token", has no notify signal
    // either, so no connection is made.
    if (!property.hasNotifySignal())
        return;
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("onTokenNotified()"));
    connect(account, property.notifySignal(), this, slot);
}

QString AccountToken::token() const
{
    const QMetaProperty property = tokenProperty(m_account);
    return property.isValid() ? property.read(m_account).toString() : QString();
}

QObject *AccountToken::defaultAccount()
{
    return ProfileManager::shared();
}

void AccountToken::onTokenNotified()
{
    // The value is read again instead of taken from the signal, so notify signals of any signature
    // work.
    emit tokenAssigned(token());
}
