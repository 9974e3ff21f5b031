/*
 * Runs the station search as a series of paged requests and delivers the chosen station. Setting
 * the text or country queues resetIfSearchChanged, which starts a new generation, clears the pages
 * and fetches page 0. fetchStations sends one request at a time, tagged with the generation and
 * page, and handleReply drops stale answers before placePage merges a page into m_pages and
 * rebuilds `list`. setSelected queues the play-and-remember call only when the station differs
 * from the one last passed on.
 */
#include "services/stations/radiolistmanager.h"

#include "data/json/flexibledate.h"
#include "data/net/httpsession.h"
#include "data/records/radiomodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"
#include "data/store/searchhistorymodel.h"
#include "data/util/diagnostics.h"
#include "playback/core/playermanager.h"
#include "services/stations/backendlocale.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

constexpr qsizetype searchHistoryLimit = 10;

} // namespace

RadioListManager *RadioListManager::shared()
{
    static RadioListManager *const manager = new RadioListManager(
        Dependencies{&sharedModelContainer().mainContext(), &sharedHTTPSession(), RadioUserDefaults::shared(),
                     [](const RadioItemPtr &station) { PlayerManager::shared()->setStation(station); }});
    return manager;
}

RadioListManager::RadioListManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    m_country = CountryItemModel::all();
    // The current pair counts as a change, so the first search starts once the event loop runs.
    scheduleReset();
    // The first delivery happens even with no selection, so the play callback gets the empty
    // station once. When auto-play is on and the saved station differs, it is scheduled as a
    // second delivery.
    scheduleSelectionDelivery();
    if (m_dependencies.settings && m_dependencies.settings->auto_play_last_station())
        setSelected(m_dependencies.settings->savedStation());
}

void RadioListManager::setSelected(const RadioItemPtr &station)
{
    m_selected = station;
    emit selectedChanged();
    scheduleSelectionDelivery();
}

void RadioListManager::scheduleSelectionDelivery()
{
    // The flag and m_lastSelection are updated when the delivery is queued, not when it runs, so
    // setting the same station twice in one turn queues one delivery.
    if (m_hasDeliveredSelection && sameStation(m_lastSelection, m_selected))
        return;
    m_hasDeliveredSelection = true;
    m_lastSelection = m_selected;
    // The settings are held by a QPointer, so a settings object destroyed before the queued call
    // runs is skipped; a null station is played but never saved.
    QMetaObject::invokeMethod(
        this,
        [station = m_selected, play = m_dependencies.playStation,
         settings = QPointer<RadioUserDefaults>(m_dependencies.settings)] {
            if (play)
                play(station);
            if (station && settings)
                settings->setSavedStation(station);
        },
        Qt::QueuedConnection);
}

void RadioListManager::setCountry(const std::optional<CountryItemModel> &country)
{
    m_country = country;
    emit countryChanged();
    scheduleReset();
}

void RadioListManager::setSearchText(const QString &text)
{
    m_searchText = text;
    emit searchTextChanged();
    scheduleReset();
}

void RadioListManager::scheduleReset()
{
    QMetaObject::invokeMethod(this, &RadioListManager::resetIfSearchChanged, Qt::QueuedConnection);
}

void RadioListManager::resetIfSearchChanged()
{
    const SearchKey search{m_searchText, m_country};
    // Several setters in one turn each queue a reset, but only the first finds a new
    // text-and-country pair; the rest return here.
    if (m_lastSearch == search)
        return;
    m_lastSearch = search;
    // The new generation makes handleReply ignore any answer still on its way for the previous
    // search.
    ++m_searchGeneration;
    m_pages.clear();
    setLoadingPage(std::nullopt); // an answer for the search before does not hold this one back
    setPageFailed(false);
    m_currentPage = 0;
    m_list.clear();
    emit listChanged();
    m_pageComplete = false;
    fetchStations();
}

void RadioListManager::setLoadingPage(std::optional<qint64> page)
{
    if (m_loadingPage == page)
        return;
    const bool wasLoading = m_loadingPage.has_value();
    m_loadingPage = page;
    // loadingPageChanged tracks only whether a page is on its way, so switching from one page
    // number to another emits nothing.
    if (wasLoading != page.has_value())
        emit loadingPageChanged();
}

void RadioListManager::setPageFailed(bool failed)
{
    if (m_pageFailed == failed)
        return;
    m_pageFailed = failed;
    emit pageFailedChanged();
}

qint64 RadioListManager::firstMissingPage() const
{
    qint64 page = 0;
    // The lowest page number not yet received; for example, with pages 0, 1 and 3 stored it is 2.
    while (m_pages.contains(page))
        ++page;
    return page;
}

void RadioListManager::setState(StateData state)
{
    m_state = state;
    emit stateChanged();
}

QString RadioListManager::searchAddress(const HTTPSession &session, const QString &locale,
                                        const QString &text, qint64 page, const QString &countryCode)
{
    return backendAddress(
        session, QStringLiteral("/stations/") + encodedPathSegment(locale) + QStringLiteral("/search?name=") +
                     encodedPathSegment(text) + QStringLiteral("&page=") + QString::number(page) +
                     QStringLiteral("&per=%1&country=").arg(pageSize) + encodedPathSegment(countryCode));
}

void RadioListManager::fetchStations()
{
    if (m_loadingPage)
        return;
    // Never past a page that has not come: a page skipped here would be missing for good.
    m_currentPage = std::clamp<qint64>(m_currentPage, 0, firstMissingPage());
    setLoadingPage(m_currentPage);
    setPageFailed(false);
    setState(m_list.isEmpty() ? StateData::loading : StateData::pageLoading);
    const QString countryCode = m_country ? m_country->code : QStringLiteral("all");
    HttpRequest request = HttpRequest::get(searchAddress(*m_dependencies.session, BackendLocale::current(),
                                                         m_searchText, m_currentPage, countryCode));
    request.limitAnswerSize(AnswerLimits::searchPage).validate().printAsCurl();
    // The generation and page are captured here, since by the time the reply comes the search or
    // m_currentPage may have moved on.
    const PendingPage asked{m_searchGeneration, m_currentPage};
    // A page brings at most the stations asked for, whatever the backend sends.
    m_dependencies.session->send<RadioModel>(
        request,
        [](const QByteArray &body) { return RadioModel::decode(body, sharedJSONDecoder(), pageSize); }, this,
        [this, asked](const HttpResponse<RadioModel> &response) { handleReply(asked, response); });
}

void RadioListManager::keepFirstPageOnly()
{
    keepPagesThrough(0);
}

void RadioListManager::keepPagesThroughSelected()
{
    qint64 lastKept = 0;
    if (m_selected) {
        for (auto page = m_pages.cbegin(); page != m_pages.cend(); ++page) {
            const auto holdsSelected = [this](const RadioItemPtr &station) { return sameStation(station, m_selected); };
            if (std::any_of(page.value().cbegin(), page.value().cend(), holdsSelected)) {
                lastKept = page.key();
                break;
            }
        }
    }
    keepPagesThrough(lastKept);
}

void RadioListManager::keepPagesThrough(qint64 lastKept)
{
    // Nothing happens while a page is on its way, before page 0 has come, or when no page lies
    // past `lastKept`.
    if (m_loadingPage || !m_pages.contains(0) || m_pages.lastKey() <= lastKept)
        return;
    // Example: with pages 0 to 4 stored and lastKept 2, pages 0, 1 and 2 stay and page 2 becomes
    // current. placePage with no items only rebuilds `list` from them.
    m_pages.erase(m_pages.upperBound(lastKept), m_pages.end());
    setPageFailed(false);
    m_currentPage = m_pages.lastKey();
    m_pageComplete = false;
    if (placePage(m_currentPage, {}))
        emit listChanged();
}

void RadioListManager::handleReply(const PendingPage &asked, const HttpResponse<RadioModel> &response)
{
    printDiagnostic(response.debugDescription());
    // An answer for a search that is no longer on screen says nothing about this one.
    if (asked.generation != m_searchGeneration)
        return;
    // The answer belongs to the current search, so the request slot is freed whatever the outcome.
    setLoadingPage(std::nullopt);
    if (!response.succeeded()) {
        m_failure = response.error();
        setPageFailed(true);
        setState(StateData::failure);
        return;
    }
    const RadioModel &page = response.value();
    // Both texts are compared in NFC, so the same text in composed and decomposed form still
    // counts as equal; a mismatch leaves the state and pages untouched.
    const bool sameText = page.search.normalized(QString::NormalizationForm_C) ==
                          m_searchText.normalized(QString::NormalizationForm_C);
    if (!sameText)
        return;
    // An empty page marks the end of the results, but it is still placed so the page counts as
    // received.
    if (page.items.isEmpty())
        m_pageComplete = true;
    if (placePage(asked.page, page.items))
        emit listChanged();
    setState(m_list.isEmpty() ? StateData::empty : StateData::success);
}

bool RadioListManager::placePage(qint64 page, const QList<RadioItemPtr> &items)
{
    // A page asked again keeps the stations it brought the first time and adds the new ones.
    QList<RadioItemPtr> &stations = m_pages[page];
    // The operator[] above creates the page's entry when it is new, which is what records the page
    // as received for firstMissingPage.
    QSet<QString> onPage;
    for (const RadioItemPtr &station : std::as_const(stations))
        onPage.insert(station->id());
    for (const RadioItemPtr &station : items) {
        // The cap counts the stations already on the page, so a page asked again never grows past
        // pageSize.
        if (stations.size() >= pageSize)
            break;
        if (station && !onPage.contains(station->id())) {
            onPage.insert(station->id());
            stations.append(station);
        }
    }
    // The stations of every page in page order, each once, where it first appears; a late page
    // lands in front of the pages after it.
    QList<RadioItemPtr> list;
    QSet<QString> listed;
    // QMap iterates by key, so the list follows page number. An id already listed from an earlier
    // page is skipped: an id on pages 0 and 1 shows only under page 0.
    for (const QList<RadioItemPtr> &pageStations : std::as_const(m_pages)) {
        for (const RadioItemPtr &station : pageStations) {
            if (!listed.contains(station->id())) {
                listed.insert(station->id());
                list.append(station);
            }
        }
    }
    const bool changed = list.size() != m_list.size() ||
                         !std::equal(list.cbegin(), list.cend(), m_list.cbegin(),
                                     [](const RadioItemPtr &a, const RadioItemPtr &b) { return a == b; });
    if (changed)
        m_list = std::move(list);
    return changed;
}

void RadioListManager::addSearchHistory()
{
    const QString text = m_searchText.trimmed();
    if (text.isEmpty() || !m_dependencies.context)
        return;
    ModelContext &context = *m_dependencies.context;
    FetchDescriptor<SearchHistoryModel> sameText;
    sameText.predicate = [text](const SearchHistoryModel &record) { return record.text() == text; };
    // A text already in the history gets a fresh modification date, which makes it the newest,
    // instead of a second record.
    const auto found = context.fetch(sameText);
    if (found && !found.value().isEmpty())
        found.value().first()->setModificationDate(QDateTime::currentDateTimeUtc());
    else
        context.insert(std::make_shared<SearchHistoryModel>(text));

    FetchDescriptor<SearchHistoryModel> newestFirst;
    newestFirst.sortBy = {
        SortDescriptor<SearchHistoryModel>(&SearchHistoryModel::modificationDate, SortOrder::Reverse)};
    const auto all = context.fetch(newestFirst);
    // One record, the last in newest-first order, is removed when the count passes ten; a failed
    // fetch or save is ignored.
    if (all && all.value().size() > searchHistoryLimit)
        context.remove(all.value().last());
    (void)context.save();
}
