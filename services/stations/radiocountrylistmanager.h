#pragma once

#include "data/net/httperror.h"
#include "data/records/countryitemmodel.h"

#include <QList>
#include <QObject>
#include <QString>

class HTTPSession;

// The country list of the station search's country picker: the entry for every country first, the
// listener's own country second, then the backend's entries; `result` is the part of it that matches
// the picker's search text. Main thread only.
class RadioCountryListManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StateData state READ state NOTIFY stateChanged)
    Q_PROPERTY(QList<CountryItemModel> result READ result NOTIFY resultChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    enum class StateData { loading, success, failure };
    Q_ENUM(StateData)

    static RadioCountryListManager *shared();

    // Downloads at once through `session`; `regionCode` is the listener's country code ("us"), or
    // empty to use the region of the system locale.
    explicit RadioCountryListManager(HTTPSession &session, QString regionCode = {},
                                     QObject *parent = nullptr);

    StateData state() const { return m_state; }
    // How the last load failed; none before a failure.
    const std::optional<HttpError> &failure() const { return m_failure; }
    const QList<CountryItemModel> &countries() const { return m_countries; }
    const QList<CountryItemModel> &result() const { return m_result; }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    Q_INVOKABLE void fetchCountries();

    // The entry for every country, then `received` with the first entry of `regionCode` moved
    // to the second place (and the other entries of that code left out).
    static QList<CountryItemModel> arranged(const QList<CountryItemModel> &received,
                                            const QString &regionCode);
    // The entries of `countries` that `searchText` matches, in their order.
    static QList<CountryItemModel> filtered(const QList<CountryItemModel> &countries,
                                            const QString &searchText);
    // The lower-case region of the system locale, or the backend language when it has none.
    static QString systemRegionCode();

signals:
    void stateChanged();
    void resultChanged();
    void searchTextChanged();

private:
    void setState(StateData state);
    void scheduleFilter();
    void applyFilter();

    HTTPSession &m_session;
    QString m_regionCode;
    StateData m_state = StateData::loading;
    std::optional<HttpError> m_failure;
    QList<CountryItemModel> m_countries;
    QList<CountryItemModel> m_result;
    QString m_searchText;
};
