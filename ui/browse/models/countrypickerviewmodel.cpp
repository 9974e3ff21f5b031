/*
 * Shows the country service's results as a list for a picker and turns a chosen row into the
 * station search's country filter. CountryListModel holds the deduplicated countries, applies each
 * new list as a difference, and asks a callback for the search's current country to mark the
 * selected row. CountryPickerViewModel forwards the country service's signals as its own
 * properties, refills the list when the results change and refreshes the selection marks when the
 * search's country changes. choose() sets the filter and emits chosen.
 */
#include "countrypickerviewmodel.h"

#include "app/views/models/errortexts.h"
#include "data/settings/radiouserdefaults.h"
#include "services/stations/radiocountrylistmanager.h"
#include "services/stations/radiolistmanager.h"
#include "stationlistmodel.h"
#include "stationlistscreen.h"

CountryListModel::CountryListModel(QUrl imageBase, std::function<std::optional<CountryItemModel>()> current,
                                   QObject *parent)
    : DiffingListModel(parent)
    , m_imageBase(std::move(imageBase))
    , m_current(std::move(current))
{}

int CountryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_countries.size());
}

QVariant CountryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CountryItemModel &country = m_countries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return country.name;
    case FlagUrlRole:
        return StationListModel::flagAddress(m_imageBase, country.image);
    case IsSelectedRole:
        // The callback runs for each row asked; with no callback, no row is selected. The
        // comparison uses CountryItemModel's operator==.
        return m_current && m_current() == country;
    default:
        return {};
    }
}

QHash<int, QByteArray> CountryListModel::roleNames() const
{
    return {{NameRole, "name"}, {FlagUrlRole, "flagUrl"}, {IsSelectedRole, "isSelected"}};
}

void CountryListModel::setCountries(const QList<CountryItemModel> &countries)
{
    // Entries are told apart by all four texts; the same entry twice is listed once.
    QList<CountryItemModel> distinct;
    QSet<QString> seen;
    const auto keyOf = [](const CountryItemModel &country) {
        // The texts are joined with a control character so that, for example, name "A" with search
        // "BC" and name "AB" with search "C" give different keys.
        return QStringList{country.name, country.search, country.image, country.code}.join(QChar(0x1F));
    };
    for (const CountryItemModel &country : countries) {
        // The first of equal entries keeps its place and later copies are dropped, since
        // applyDifference needs keys that are unique within the target.
        if (!seen.contains(keyOf(country))) {
            seen.insert(keyOf(country));
            distinct.append(country);
        }
    }
    // A row that stays counts as changed only when operator== finds a difference.
    applyDifference(m_countries, distinct, keyOf,
                    [](const CountryItemModel &a, const CountryItemModel &b) { return a == b; });
}

void CountryListModel::refreshSelection()
{
    // Only the selection mark changes, so every row gets dataChanged for IsSelectedRole alone. An
    // empty list would give index(-1), hence the check.
    if (!m_countries.isEmpty())
        emit dataChanged(index(0), index(int(m_countries.size()) - 1), {IsSelectedRole});
}

CountryPickerViewModel::CountryPickerViewModel(QObject *parent)
    : CountryPickerViewModel(BrowseServices::current(), parent)
{}

CountryPickerViewModel::CountryPickerViewModel(const BrowseServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_countries(new CountryListModel(
          services.imageBase,
          [search = services.search]() -> std::optional<CountryItemModel> {
              // Captures the search pointer by value, so the list needs no pointer back to the
              // view model. With no search, no country is selected.
              return search ? search->country() : std::nullopt;
          },
          this))
{
    if (RadioCountryListManager *countries = m_services.countries) {
        // Filled from the current result before connecting, so a picker opened after loading shows
        // its rows without waiting for a signal.
        m_countries->setCountries(countries->result());
        connect(countries, &RadioCountryListManager::stateChanged, this, &CountryPickerViewModel::stateChanged);
        connect(countries, &RadioCountryListManager::searchTextChanged, this,
                &CountryPickerViewModel::searchTextChanged);
        connect(countries, &RadioCountryListManager::resultChanged, this, [this] {
            m_countries->setCountries(m_services.countries->result());
            // selectedRow is an index into the rows, so it can move when the rows change.
            emit selectedRowChanged();
        });
    }
    if (m_services.search) {
        connect(m_services.search, &RadioListManager::countryChanged, this, [this] {
            m_countries->refreshSelection();
            emit selectedRowChanged();
        });
    }
    if (m_services.settings) {
        connect(m_services.settings, &RadioUserDefaults::display_images_in_station_listChanged, this,
                &CountryPickerViewModel::showImagesChanged);
    }
}

QString CountryPickerViewModel::state() const
{
    // Without a country service the picker reports failure, and failureText stays empty because
    // there is no failure value to describe.
    if (!m_services.countries)
        return QStringLiteral("failure");
    switch (m_services.countries->state()) {
    case RadioCountryListManager::StateData::loading:
        return QStringLiteral("loading");
    case RadioCountryListManager::StateData::success:
        return QStringLiteral("success");
    case RadioCountryListManager::StateData::failure:
        break;
    }
    // Also reached for any value outside the three states handled above.
    return QStringLiteral("failure");
}

QString CountryPickerViewModel::failureText() const
{
    if (state() != QLatin1String("failure") || !m_services.countries || !m_services.countries->failure())
        return {};
    return ErrorTexts::text(*m_services.countries->failure());
}

QString CountryPickerViewModel::searchText() const
{
    return m_services.countries ? m_services.countries->searchText() : QString();
}

void CountryPickerViewModel::setSearchText(const QString &text)
{
    if (m_services.countries && text != m_services.countries->searchText())
        m_services.countries->setSearchText(text);
}

int CountryPickerViewModel::selectedRow() const
{
    if (!m_services.search || !m_services.search->country())
        return -1;
    // indexOf gives -1 when the filter country is not among the current rows, for example while
    // the search text hides it.
    return int(m_countries->countries().indexOf(*m_services.search->country()));
}

bool CountryPickerViewModel::showImages() const
{
    return StationListScreen::showImages(m_services);
}

void CountryPickerViewModel::choose(int row)
{
    // Out-of-range rows and a missing search are ignored, and chosen is not emitted.
    if (row < 0 || row >= m_countries->countries().size() || !m_services.search)
        return;
    // Set again even when it is the filter already; then the picker closes.
    m_services.search->setCountry(m_countries->countries().at(row));
    emit chosen();
}

void CountryPickerViewModel::repeat()
{
    // With no country service this does nothing.
    if (m_services.countries)
        m_services.countries->fetchCountries();
}
