/*
 * Backs the settings screen. It builds the switch, account, Last.fm, about and donation child
 * models from one SettingsServices set, and exposes the size, style, quality and engine pickers as
 * indices into the settings' case lists. It keeps which of three popovers is open. When the main
 * view reports that the settings screen has appeared, it reloads the links and donations and
 * prompts the Last.fm row. Signals from the settings and the services are relayed as this model's
 * own change signals.
 */
#include "settingsviewmodel.h"

#include "app/views/models/webaddress.h"
#include "aboutrowmodel.h"
#include "accountmodel.h"
#include "app/views/models/mainviewmodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"
#include "data/util/openurl.h"
#include "donationsrowmodel.h"
#include "lastfmmodel.h"
#include "services/account/profilemanager.h"
#include "services/donations/donationmanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "services/links/linksmanager.h"
#include "services/stations/backendlocale.h"
#include "settingsswitchmodel.h"
#include "weblinks.h"


namespace {

struct Option
{
    const char *titleKey;
    const char *symbol;
};

// In the order of the settings' cases.
const Option sizeOptionTable[] = {{"small_size", "aspect-ratio"}, {"large_size", "aspect-ratio"}};
const Option styleOptionTable[] = {
    {"style_dark", "moon"}, {"style_light", "sun"}, {"style_system", "circle-half"}};
const Option qualityOptionTable[] = {
    {"quality_low", "aspect-ratio"}, {"quality_medium", "aspect-ratio"}, {"quality_high", "aspect-ratio"}};

// Texts for one playback engine. engineTitle(), engineLetter() and pickEngine() find an entry by
// the engine's position in allTypePlayers(), so the table must stay aligned with that list.
struct EngineTexts
{
    const char *menuTitleKey; // the menu's label while this engine is chosen
    const char *entryTitleKey;
    const char *letter;
};

// In the order of TypePlayer's cases.
const EngineTexts engineTable[] = {
    {"menu_player_alternate", "player_alternate", "A"},
    {"menu_default_player", "player_default", "D"},
    {"menu_player_system", "player_system", "S"},
};

// Builds the QML list of {title, symbol} maps in table order, translating the titles at call time.
template<std::size_t N>
QVariantList optionList(const Option (&table)[N])
{
    QVariantList options;
    for (const Option &option : table) {
        options.append(QVariantMap{{QStringLiteral("title"), localized(option.titleKey)},
                                   {QStringLiteral("symbol"), QString::fromLatin1(option.symbol)}});
    }
    return options;
}

// Applies the case at index; an index outside the list, -1 included, is ignored.
template<typename E>
void setFromIndex(const QList<E> &cases, int index, const std::function<void(E)> &set)
{
    if (index >= 0 && index < cases.size())
        set(cases.at(index));
}

} // namespace

// The QML-created form uses whatever services are installed at construction; a later install()
// does not reach a model that already exists.
SettingsViewModel::SettingsViewModel(QObject *parent)
    : SettingsViewModel(SettingsServices::current(), parent)
{}

SettingsViewModel::SettingsViewModel(const SettingsServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_switches(new SettingsSwitchModel(services.settings, this))
    , m_account(new AccountModel(services.profile, services.keychain, this))
    , m_lastFm(new LastFmModel(services.lastfm, services.settings, this))
    , m_about(new AboutRowModel(services.links, std::nullopt, this))
    , m_donationsRow(new DonationsRowModel(services.donations, services.backendBaseUrl, this))
{
    // Each picker and tip signal is relayed only when the settings service exists. The tip also
    // depends on the Last.fm state and on the popover, hence the Last.fm connection below and the
    // check in setPopovers().
    if (RadioUserDefaults *settings = m_services.settings) {
        connect(settings, &RadioUserDefaults::size_playerChanged, this, &SettingsViewModel::sizeIndexChanged);
        connect(settings, &RadioUserDefaults::interface_styleChanged, this,
                &SettingsViewModel::styleIndexChanged);
        connect(settings, &RadioUserDefaults::album_cover_qualityChanged, this,
                &SettingsViewModel::qualityIndexChanged);
        connect(settings, &RadioUserDefaults::type_playerChanged, this, &SettingsViewModel::engineChanged);
        connect(settings, &RadioUserDefaults::auto_scrobblingChanged, this,
                &SettingsViewModel::lastFmTipOfferedChanged);
    }
    if (m_services.lastfm)
        connect(m_services.lastfm, &LastFMManager::stateChanged, this,
                &SettingsViewModel::lastFmTipOfferedChanged);
    if (m_services.profile)
        connect(m_services.profile, &ProfileManager::updateStateChanged, this,
                &SettingsViewModel::updateOfferedChanged);
}

SettingsViewModel::~SettingsViewModel() = default;

// Collects the text keys of all the screen's tables: the switch titles first, then the picker
// options, then both keys of each engine, and last the two keychain problem keys.
QStringList SettingsViewModel::textKeys()
{
    QStringList keys = SettingsSwitchModel::titleKeys();
    for (const Option &option : sizeOptionTable)
        keys.append(QString::fromLatin1(option.titleKey));
    for (const Option &option : styleOptionTable)
        keys.append(QString::fromLatin1(option.titleKey));
    for (const Option &option : qualityOptionTable)
        keys.append(QString::fromLatin1(option.titleKey));
    for (const EngineTexts &engine : engineTable) {
        keys.append(QString::fromLatin1(engine.menuTitleKey));
        keys.append(QString::fromLatin1(engine.entryTitleKey));
    }
    // The problems the account and Last.fm services report by key.
    keys.append(QString::fromLatin1(ProfileManager::keychainRemoveFailed));
    keys.append(QString::fromLatin1(LastFMManager::keychainRemoveFailed));
    return keys;
}

void SettingsViewModel::setMainView(MainViewModel *mainView)
{
    if (mainView == m_mainView)
        return;
    // The old view's connections are dropped first, so a replaced view no longer triggers
    // appeared() or closes the popovers.
    disconnect(m_appearedConnection);
    disconnect(m_disappearedConnection);
    m_mainView = mainView;
    if (m_mainView) {
        m_appearedConnection = connect(m_mainView, &MainViewModel::screenAppeared, this, [this](int screen) {
            if (screen == MainViewModel::Settings)
                appeared();
        });
        m_disappearedConnection =
            connect(m_mainView, &MainViewModel::screenDisappeared, this, [this](int screen) {
                if (screen == MainViewModel::Settings)
                    setPopovers(false, false, false);
            });
        // A view already showing the settings screen sent its screenAppeared before this
        // connection existed, so appeared() runs here directly.
        if (m_mainView->screenOnDisplay() == MainViewModel::Settings)
            appeared();
    }
    emit mainViewChanged();
}

// Each appearance asks the links and donations services to reload if they need to, and lets the
// Last.fm row start a link unless it is already linked.
void SettingsViewModel::appeared()
{
    if (m_services.links)
        m_services.links->reloadIfNeeded();
    if (m_services.donations)
        m_services.donations->reloadIfNeeded();
    m_lastFm->rowAppeared();
}

void SettingsViewModel::setPopovers(bool profile, bool trackHistory, bool lastFm)
{
    // The tip depends on the Last.fm popover, so its value is read before the flags change and
    // compared afterwards; unchanged flags send no signal at all.
    const bool tipWasOffered = lastFmTipOffered();
    if (profile == m_showProfilePopover && trackHistory == m_showTrackHistoryPopover &&
        lastFm == m_showLastFmPopover)
        return;
    m_showProfilePopover = profile;
    m_showTrackHistoryPopover = trackHistory;
    m_showLastFmPopover = lastFm;
    emit popoversChanged();
    if (tipWasOffered != lastFmTipOffered())
        emit lastFmTipOfferedChanged();
}

void SettingsViewModel::setShowProfilePopover(bool shown)
{
    setPopovers(shown, m_showTrackHistoryPopover, m_showLastFmPopover);
}

void SettingsViewModel::setShowTrackHistoryPopover(bool shown)
{
    setPopovers(m_showProfilePopover, shown, m_showLastFmPopover);
}

void SettingsViewModel::setShowLastFmPopover(bool shown)
{
    setPopovers(m_showProfilePopover, m_showTrackHistoryPopover, shown);
}

// The account and track-history popovers exclude each other: tapping either one closes the other
// and leaves the Last.fm popover as it is. Tapping the Last.fm row leaves the other two alone.
void SettingsViewModel::tapAccountRow()
{
    setPopovers(true, false, m_showLastFmPopover);
}

void SettingsViewModel::tapLastFmRow()
{
    setPopovers(m_showProfilePopover, m_showTrackHistoryPopover, true);
}

void SettingsViewModel::tapTrackHistoryRow()
{
    setPopovers(false, true, m_showLastFmPopover);
}

// The tip is offered only while linked, with the Last.fm popover closed and automatic scrobbling
// off; for example, linked with scrobbling on gives false.
bool SettingsViewModel::lastFmTipOffered() const
{
    return m_services.lastfm && m_services.lastfm->stateKind() == LastFMManager::StateKind::complete &&
           !m_showLastFmPopover && m_services.settings && !m_services.settings->auto_scrobbling();
}

QVariantList SettingsViewModel::sizeOptions() const
{
    return optionList(sizeOptionTable);
}

int SettingsViewModel::sizeIndex() const
{
    // The stored case's position in allSizesPlayer(). indexOf gives -1 for a case not in the list,
    // and a missing settings service also gives -1.
    return m_services.settings
               ? RadioUserDefaults::allSizesPlayer().indexOf(m_services.settings->size_player())
               : -1;
}

void SettingsViewModel::setSizeIndex(int index)
{
    if (RadioUserDefaults *settings = m_services.settings) {
        // The explicit template argument is needed because a lambda does not convert to
        // std::function during template deduction.
        setFromIndex<RadioUserDefaults::SizesPlayer>(
            RadioUserDefaults::allSizesPlayer(), index,
            [settings](auto size) { settings->setSize_player(size); });
    }
}

QVariantList SettingsViewModel::styleOptions() const
{
    return optionList(styleOptionTable);
}

int SettingsViewModel::styleIndex() const
{
    return m_services.settings
               ? RadioUserDefaults::allInterfaceStyle().indexOf(m_services.settings->interface_style())
               : -1;
}

void SettingsViewModel::setStyleIndex(int index)
{
    if (RadioUserDefaults *settings = m_services.settings) {
        setFromIndex<RadioUserDefaults::InterfaceStyle>(
            RadioUserDefaults::allInterfaceStyle(), index,
            [settings](auto style) { settings->setInterface_style(style); });
    }
}

QString SettingsViewModel::styleSymbol() const
{
    const int index = styleIndex();
    // The style index doubles as an index into styleOptionTable; for example, the second case
    // gives the sun symbol.
    return index >= 0 ? QString::fromLatin1(styleOptionTable[index].symbol) : QString();
}

QVariantList SettingsViewModel::qualityOptions() const
{
    return optionList(qualityOptionTable);
}

int SettingsViewModel::qualityIndex() const
{
    return m_services.settings
               ? RadioUserDefaults::allAlbumCoverQuality().indexOf(m_services.settings->album_cover_quality())
               : -1;
}

void SettingsViewModel::setQualityIndex(int index)
{
    if (RadioUserDefaults *settings = m_services.settings) {
        setFromIndex<RadioUserDefaults::AlbumCoverQuality>(
            RadioUserDefaults::allAlbumCoverQuality(), index,
            [settings](auto quality) { settings->setAlbum_cover_quality(quality); });
    }
}

QString SettingsViewModel::engineTitle() const
{
    if (!m_services.settings)
        return {};
    // The current engine's position in allTypePlayers() selects its engineTable row, whose first
    // key is the label shown while that engine is chosen.
    return localized(engineTable[allTypePlayers().indexOf(m_services.settings->type_player())].menuTitleKey);
}

QString SettingsViewModel::engineLetter() const
{
    if (!m_services.settings)
        return {};
    return QString::fromLatin1(
        engineTable[allTypePlayers().indexOf(m_services.settings->type_player())].letter);
}

QVariantList SettingsViewModel::engineEntries() const
{
    QVariantList entries;
    for (const EngineTexts &engine : engineTable) {
        entries.append(QVariantMap{{QStringLiteral("title"), localized(engine.entryTitleKey)},
                                   {QStringLiteral("letter"), QString::fromLatin1(engine.letter)}});
    }
    return entries;
}

void SettingsViewModel::pickEngine(int index)
{
    const QList<TypePlayer> engines = allTypePlayers();
    if (!m_services.settings || index < 0 || index >= engines.size())
        return;
    // The engine is stored first and playback is restarted after, so the restart comes once the
    // new engine is stored. With no restartPlayback set, only the setting changes.
    m_services.settings->setType_player(engines.at(index));
    if (m_services.restartPlayback)
        m_services.restartPlayback();
}

bool SettingsViewModel::updateOffered() const
{
    return m_services.profile && m_services.profile->updateStateKind() == UpdateState::Kind::needUpdate;
}

void SettingsViewModel::openUpdatePage() const
{
    if (!updateOffered())
        return;
    // The address is built from the update state's description, the backend base address and the
    // current backend locale. It is opened only if its fully encoded form passes isWebAddress().
    const QUrl address = WebLinks::updatePageAddress(m_services.profile->updateState().description(),
                                                     m_services.backendBaseUrl, BackendLocale::current());
    if (isWebAddress(address.toString(QUrl::FullyEncoded)))
        openURLString(address.toString(QUrl::FullyEncoded));
}
