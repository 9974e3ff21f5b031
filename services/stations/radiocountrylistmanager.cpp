/*
 * Builds the country picker's list and its filtered view. fetchCountries downloads the backend's
 * countries, and arranged puts the all-countries entry and the listener's country in front. Each
 * state or search-text change queues applyFilter, which recomputes `result` from the stored
 * countries, but only in the success state. Matching folds case and diacritics and tests each
 * query word as a prefix of some word of the entry.
 */
#include "services/stations/radiocountrylistmanager.h"

#include "data/net/httpsession.h"
#include "data/util/diagnostics.h"
#include "services/stations/backendlocale.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Lower case without diacritics: "Émile" and "emile" fold to the same text.
QString folded(const QString &text)
{
    // NFKD splits a letter from its accents, so dropping the non-spacing marks removes them: "É"
    // becomes "E" plus a combining acute, which is skipped.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing)
            result.append(character);
    }
    return result.toCaseFolded();
}

QStringList words(const QString &text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return text.split(whiteSpace, Qt::SkipEmptyParts);
}

// Only spaces and tabs are stripped, unlike QString::trimmed, which also strips newlines and other
// white space.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar character) { return character == u' ' || character == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool matches(const CountryItemModel &country, const QString &query, QStringList queryWords)
{
    // Longest words first: they rule an entry out soonest.
    std::stable_sort(queryWords.begin(), queryWords.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList entryWords = words(country.search);
    for (QString &word : entryWords)
        word = folded(word);
    for (const QString &queryWord : queryWords) {
        const QString wanted = folded(queryWord);
        const bool begins = std::any_of(entryWords.cbegin(), entryWords.cend(),
                                        [&](const QString &word) { return word.startsWith(wanted); });
        // When a query word begins no entry word, the entry still passes if its lower-cased search
        // text contains the whole lower-cased query. For example, query "ited sta" against "United
        // States": "ited" begins no word, but "united states" contains "ited sta".
        if (!begins)
            return country.search.toLower().contains(query.toLower());
    }
    return true;
}

} // namespace

RadioCountryListManager *RadioCountryListManager::shared()
{
    static RadioCountryListManager *const manager = new RadioCountryListManager(sharedHTTPSession());
    return manager;
}

RadioCountryListManager::RadioCountryListManager(HTTPSession &session, QString regionCode, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_regionCode(regionCode.isEmpty() ? systemRegionCode() : std::move(regionCode))
{
    fetchCountries();
    scheduleFilter();
}

QString RadioCountryListManager::systemRegionCode()
{
    const QLocale locale = QLocale::system();
    // A locale with no territory has no region code, so the backend language code ("ru" or "en")
    // is used instead.
    if (locale.territory() == QLocale::AnyTerritory)
        return BackendLocale::current();
    return QLocale::territoryToCode(locale.territory()).toLower();
}

void RadioCountryListManager::setSearchText(const QString &text)
{
    m_searchText = text;
    emit searchTextChanged();
    scheduleFilter();
}

void RadioCountryListManager::setState(StateData state)
{
    m_state = state;
    emit stateChanged();
    scheduleFilter();
}

void RadioCountryListManager::fetchCountries()
{
    const QString address = backendAddress(m_session, QStringLiteral("/stations/") +
                                                          encodedPathSegment(BackendLocale::current()) +
                                                          QStringLiteral("/country"));
    // Entering the loading state before the request also queues a filter, which skips while
    // loading, so `result` keeps its previous entries until the reply.
    setState(StateData::loading);
    HttpRequest request = HttpRequest::get(address);
    request.limitAnswerSize(AnswerLimits::smallList).validate().printAsCurl();
    m_session.sendDecodingArray<CountryItemModel>(
        request, JSONDecoder(), this, [this](const HttpResponse<QList<CountryItemModel>> &response) {
            printDiagnostic(response.debugDescription());
            if (!response.succeeded()) {
                // A failure keeps the earlier countries; a later success does not clear m_failure.
                m_failure = response.error();
                setState(StateData::failure);
                return;
            }
            m_countries = arranged(response.value(), m_regionCode);
            setState(StateData::success);
        });
}

QList<CountryItemModel> RadioCountryListManager::arranged(const QList<CountryItemModel> &received,
                                                          const QString &regionCode)
{
    QList<CountryItemModel> countries{CountryItemModel::all()};
    countries.append(received);
    const auto own = std::find_if(countries.cbegin(), countries.cend(), [&](const CountryItemModel &country) {
        return country.code == regionCode;
    });
    // Example: received [de, us, fr, us] with region "us" gives [all, us, de, fr]. Every "us"
    // entry is removed and the first is put back at position 1. A region not in the list leaves
    // the order as received.
    if (own == countries.cend())
        return countries;
    const CountryItemModel ownCountry = *own;
    countries.removeIf([&](const CountryItemModel &country) { return country.code == regionCode; });
    countries.insert(1, ownCountry);
    return countries;
}

QList<CountryItemModel> RadioCountryListManager::filtered(const QList<CountryItemModel> &countries,
                                                          const QString &searchText)
{
    // An empty text, and below one of only white space, matches every entry.
    if (searchText.isEmpty())
        return countries;
    const QString query = trimmedOfSpacesAndTabs(searchText);
    const QStringList queryWords = words(query);
    if (queryWords.isEmpty())
        return countries;
    QList<CountryItemModel> passed;
    for (const CountryItemModel &country : countries) {
        if (matches(country, query, queryWords))
            passed.append(country);
    }
    return passed;
}

void RadioCountryListManager::scheduleFilter()
{
    // Queued, so the filter runs on a later turn of the event loop, after the change that asked
    // for it; each call queues its own run.
    QMetaObject::invokeMethod(this, &RadioCountryListManager::applyFilter, Qt::QueuedConnection);
}

void RadioCountryListManager::applyFilter()
{
    if (m_state != StateData::success)
        return;
    m_result = filtered(m_countries, m_searchText);
    emit resultChanged();
}
