#pragma once

#include "data/net/httperror.h"
#include "data/records/countryitemmodel.h"
#include "data/records/radioitemmodel.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class HTTPSession;
class ModelContext;
class RadioModel;
class RadioUserDefaults;
template<typename T>
class HttpResponse;

// Station search and station choice. Holds the search text and country of the search screen,
// loads the matching stations one page of 100 at a time, and hands every newly picked station
// (`selected`) to the player and to the settings as the remembered station. Main thread only.
//
// A new search text or country resets the search on a later turn and asks for page 0. A reply is
// kept only while it still belongs to the search on screen: one that echoes another text, or that
// was asked for an earlier text or country, is dropped.
//
// Pages are asked one at a time, never past the first page still missing, and `list` holds the
// pages of the search in page order whatever order their answers came in, so no station of the
// search is lost. A failed page is the one asked again.
//
// A page keeps at most the pageSize stations asked for, each id once; what a backend sends beyond
// that is not even decoded. An answer over its size limit or past the session's deadline is a
// failed page like any other.
class RadioListManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StateData state READ state NOTIFY stateChanged)
    Q_PROPERTY(QList<RadioItemPtr> list READ list NOTIFY listChanged)
    Q_PROPERTY(RadioItemPtr selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(qint64 currentPage READ currentPage WRITE setCurrentPage)
    Q_PROPERTY(bool pageComplete READ pageComplete)
    // A page of the current search is on its way; fetchStations() waits for it.
    Q_PROPERTY(bool loadingPage READ isLoadingPage NOTIFY loadingPageChanged)
    // The last page asked for failed; fetchStations() asks it again.
    Q_PROPERTY(bool pageFailed READ pageFailed NOTIFY pageFailedChanged)

public:
    enum class StateData { loading, pageLoading, success, failure, empty };
    Q_ENUM(StateData)

    static constexpr int pageSize = 100;

    struct Dependencies
    {
        ModelContext *context = nullptr; // the search history
        HTTPSession *session = nullptr;
        RadioUserDefaults *settings = nullptr;                 // auto-play and the remembered station
        std::function<void(const RadioItemPtr &)> playStation; // PlayerManager's station
    };

    static RadioListManager *shared();

    explicit RadioListManager(Dependencies dependencies, QObject *parent = nullptr);

    StateData state() const { return m_state; }
    const QList<RadioItemPtr> &list() const { return m_list; }

    RadioItemPtr selected() const { return m_selected; }
    void setSelected(const RadioItemPtr &station);

    const std::optional<CountryItemModel> &country() const { return m_country; }
    void setCountry(const std::optional<CountryItemModel> &country);

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    qint64 currentPage() const { return m_currentPage; }
    void setCurrentPage(qint64 page) { m_currentPage = page; }
    bool pageComplete() const { return m_pageComplete; }
    bool isLoadingPage() const { return m_loadingPage.has_value(); }
    bool pageFailed() const { return m_pageFailed; }
    // How the last page failed; none before a failure.
    const std::optional<HttpError> &failure() const { return m_failure; }

    // Asks for page `currentPage` of the current search text and country, or for the first page
    // before it that has not come yet (a failed one included), and makes that the current page.
    // Does nothing while a page of the search is on its way.
    Q_INVOKABLE void fetchStations();
    // Lets go of every page after the first, for a screen that is gone: the search keeps its text,
    // country and first page, and the later pages come again as the list pages on. Does nothing
    // while a page is on its way.
    void keepFirstPageOnly();
    // The same, but the pages up to the one that holds the selected station stay, so a screen that
    // comes back finds the selection where it was; the first page only when no page holds it.
    void keepPagesThroughSelected();
    // Keeps the trimmed search text in the search history (at most ten texts).
    Q_INVOKABLE void addSearchHistory();

    // The address of one search page; every value is percent-encoded.
    static QString searchAddress(const HTTPSession &session, const QString &locale, const QString &text,
                                 qint64 page, const QString &countryCode);

signals:
    void stateChanged();
    void listChanged();
    void selectedChanged();
    void countryChanged();
    void searchTextChanged();
    void loadingPageChanged();
    void pageFailedChanged();

private:
    struct SearchKey
    {
        QString text;
        std::optional<CountryItemModel> country;
        bool operator==(const SearchKey &) const = default;
    };
    struct PendingPage
    {
        quint64 generation = 0;
        qint64 page = 0;
    };

    void setState(StateData state);
    void scheduleReset();
    void resetIfSearchChanged();
    void handleReply(const PendingPage &asked, const HttpResponse<RadioModel> &response);
    void setLoadingPage(std::optional<qint64> page);
    void setPageFailed(bool failed);
    qint64 firstMissingPage() const;
    // Takes the stations of one page into its place; true when `list` changed.
    bool placePage(qint64 page, const QList<RadioItemPtr> &items);
    void keepPagesThrough(qint64 lastKept);
    void scheduleSelectionDelivery();

    Dependencies m_dependencies;
    StateData m_state = StateData::loading;
    QList<RadioItemPtr> m_list;
    RadioItemPtr m_selected;
    std::optional<CountryItemModel> m_country;
    QString m_searchText;
    qint64 m_currentPage = 0;
    bool m_pageComplete = false;

    std::optional<SearchKey> m_lastSearch;     // the pair the last reset was made for
    quint64 m_searchGeneration = 0;            // raised by every reset
    QMap<qint64, QList<RadioItemPtr>> m_pages; // the pages of the current search that came, by number
    std::optional<qint64> m_loadingPage;       // the page of the current search on its way
    bool m_pageFailed = false;
    std::optional<HttpError> m_failure; // how the last failed page failed

    bool m_hasDeliveredSelection = false;
    RadioItemPtr m_lastSelection; // the last value passed on to the player
};
