/*
 * Drives the equaliser screen: it keeps the band positions, turns the band control's gestures into
 * new positions and turns each change into an edit of the preset in force through EQManager, the
 * store context and the player. Dependencies come from the constructor or from
 * setQmlDependencies(), with the program-wide ones filling any gap. A change of positions runs
 * setLevels(), then levelsDidChange(), then applyLevels(). Picking a preset runs select() and then
 * syncLevels(), which moves the bands and sends the gains to the engine. Every store write goes
 * through saveStore(), which keeps saveMessage current.
 */
#include "ui/player/models/equalizerviewmodel.h"

#include "app/views/models/playerfacade.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/persistentlistmodel.h"
#include "data/util/diagnostics.h"
#include "data/util/localization.h"
#include "playback/core/playermanager.h"
#include "playback/eq/eqmanager.h"
#include "ui/player/models/equalizerbandrules.h"
#include "ui/player/models/equalizerpresetlists.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// One static set shared by every QML-made model. It is read at each construction, so a later
// setQmlDependencies() affects only screens made after it.
EqualizerViewModel::Dependencies &qmlDependencies()
{
    static EqualizerViewModel::Dependencies dependencies;
    return dependencies;
}

// Fills only the null members. The player is looked up in two steps: first the facade's player,
// then PlayerManager::shared() when that is still null.
EqualizerViewModel::Dependencies withProgramDefaults(EqualizerViewModel::Dependencies dependencies)
{
    if (!dependencies.equalizer)
        dependencies.equalizer = EQManager::shared();
    if (!dependencies.player)
        dependencies.player = PlayerFacade::current()->player();
    if (!dependencies.player)
        dependencies.player = PlayerManager::shared();
    if (!dependencies.settings)
        dependencies.settings = RadioUserDefaults::shared();
    if (!dependencies.context)
        dependencies.context = &sharedModelContainer().mainContext();
    return dependencies;
}

// The listener's presets, newest first.
PersistentListModel *userPresetQuery(ModelContext &context)
{
    FetchDescriptor<EQUserModel> newestFirst;
    // Reverse order on the timestamp puts the newest record in row 0.
    newestFirst.sortBy = {SortDescriptor<EQUserModel>(&EQUserModel::timestamp, SortOrder::Reverse)};
    return PersistentListModel::create(context, newestFirst);
}

// Formats the gains for the diagnostic log with 9 significant digits, enough to print any float
// exactly: {1.5, -3} gives "[1.5, -3]".
QString gainsLine(const QList<float> &gains)
{
    QStringList values;
    for (const float gain : gains)
        values.append(QString::number(gain, 'g', 9));
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

constexpr int maximumNameLength = 30;
constexpr double chipSpacing = 8;
constexpr double minimumChipWidth = 120;
constexpr double maximumChipWidth = 200;

} // namespace

void EqualizerViewModel::setQmlDependencies(const Dependencies &dependencies)
{
    qmlDependencies() = dependencies;
}

EqualizerViewModel::EqualizerViewModel(QObject *parent)
    : EqualizerViewModel(withProgramDefaults(qmlDependencies()), parent)
{}

EqualizerViewModel::EqualizerViewModel(const Dependencies &given, QObject *parent)
    : QObject(parent)
{
    const Dependencies dependencies = withProgramDefaults(given);
    m_equalizer = dependencies.equalizer;
    m_player = dependencies.player;
    m_settings = dependencies.settings;
    m_context = dependencies.context;
    // The bands start from the preset in force when the model is made; they are not read again
    // until a selection changes.
    m_levels = levelsOf(m_equalizer->eq());

    // The lambda captures its own copy of the QPointer, so after the manager is destroyed the
    // lists see an empty EQPresset and do not follow a dangling pointer.
    const SelectedPreset selected = [equalizer = m_equalizer] {
        return equalizer ? equalizer->eq() : EQPresset();
    };
    m_userPresets = new EqualizerUserPresetList(userPresetQuery(*m_context), selected, this);
    m_systemPresets = new EqualizerSystemPresetList(m_equalizer->systemItems(), selected, this);

    // Both lists re-send their "selected" role before the row properties are announced, so a view
    // reading either finds the same selection.
    connect(m_equalizer, &EQManager::eqChanged, this, [this] {
        m_userPresets->selectionChanged();
        m_systemPresets->selectionChanged();
        emit selectionChanged();
    });
    // A row coming or going moves the selected row.
    connect(m_userPresets, &QAbstractItemModel::rowsInserted, this, &EqualizerViewModel::selectionChanged);
    connect(m_userPresets, &QAbstractItemModel::rowsRemoved, this, &EqualizerViewModel::selectionChanged);
    connect(m_userPresets, &QAbstractItemModel::rowsMoved, this, &EqualizerViewModel::selectionChanged);
    // Each of these three player signals can change whether an equaliser exists and which
    // description applies, so all feed the same notification.
    connect(m_player, &PlayerManager::playerChanged, this, &EqualizerViewModel::equalizerAvailableChanged);
    connect(m_player, &PlayerManager::typePlayerChanged, this, &EqualizerViewModel::equalizerAvailableChanged);
    connect(m_player, &PlayerManager::stationChanged, this, &EqualizerViewModel::equalizerAvailableChanged);
    connect(m_settings, &RadioUserDefaults::display_eq_as_rowChanged, this,
            &EqualizerViewModel::displayAsRowsChanged);
    connect(m_settings, &RadioUserDefaults::size_playerChanged, this,
            &EqualizerViewModel::bandPanelHeightChanged);
}

QStringList EqualizerViewModel::gainLabels() const
{
    QStringList labels;
    // One label per position; it shares levelsChanged with levels, so the two never disagree in a
    // view.
    for (const double level : m_levels)
        labels.append(EqualizerBand::gainLabel(level));
    return labels;
}

QStringList EqualizerViewModel::bandLabels()
{
    return {QStringLiteral("20"), QStringLiteral("32"), QStringLiteral("64"), QStringLiteral("125"),
            QStringLiteral("250"), QStringLiteral("500"), QStringLiteral("1k"), QStringLiteral("2k"),
            QStringLiteral("4k"), QStringLiteral("8k"), QStringLiteral("16k"), QStringLiteral("20k")};
}

int EqualizerViewModel::steps()
{
    return EqualizerBand::steps;
}

bool EqualizerViewModel::equalizerAvailable() const
{
    // Each link is checked, so a missing manager or a manager without a player reads as "no
    // equaliser".
    return m_player && m_player->player() && m_player->player()->isEqualizerAvailable();
}

QString EqualizerViewModel::unavailableDescription() const
{
    return stationChoosesEngine() ? localized("equalizer_not_available_station_description")
                                  : localized("equalizer_not_available_description");
}

bool EqualizerViewModel::stationChoosesEngine() const
{
    // Without a station there is no station choice, so the description points to the settings.
    if (!m_player || !m_settings || !m_player->station())
        return false;
    const std::optional<TypePlayer> choice = m_settings->stationPlayerType(m_player->station()->id());
    // True only when the station has a stored engine and it is the engine in use; a stored choice
    // of another engine means the settings chose this one.
    return choice && *choice == m_player->typePlayer();
}

bool EqualizerViewModel::displayAsRows() const
{
    return m_settings && m_settings->display_eq_as_row();
}

int EqualizerViewModel::bandPanelHeight() const
{
    // Without settings the regular height of 250 applies.
    const bool small = m_settings && m_settings->size_player() == RadioUserDefaults::SizesPlayer::small;
    return small ? 180 : 250;
}

QAbstractItemModel *EqualizerViewModel::userPresets() const
{
    return m_userPresets;
}

QAbstractItemModel *EqualizerViewModel::systemPresets() const
{
    return m_systemPresets;
}

int EqualizerViewModel::selectedUserRow() const
{
    return m_equalizer ? m_userPresets->rowOf(m_equalizer->eq()) : -1;
}

int EqualizerViewModel::selectedSystemRow() const
{
    return m_equalizer ? m_systemPresets->rowOf(m_equalizer->eq()) : -1;
}

void EqualizerViewModel::tapBand(int band, double y, double height)
{
    // A tap is snapped onto the middle when near it; a drag step below is not, and the drag's end
    // snaps the position it reached.
    setBand(band, EqualizerBand::snapped(EqualizerBand::positionAt(y, height)));
}

void EqualizerViewModel::dragBand(int band, double y, double height)
{
    setBand(band, EqualizerBand::positionAt(y, height));
}

void EqualizerViewModel::endBandDrag(int band)
{
    // Out-of-range bands are ignored here and in stepBand, since m_levels.at() would otherwise be
    // read past its end.
    if (band >= 0 && band < m_levels.size())
        setBand(band, EqualizerBand::snapped(m_levels.at(band)));
}

void EqualizerViewModel::stepBand(int band, int direction)
{
    if (band >= 0 && band < m_levels.size() && direction != 0)
        setBand(band, EqualizerBand::keyStep(m_levels.at(band), direction));
}

void EqualizerViewModel::setBand(int band, double position)
{
    if (band < 0 || band >= m_levels.size())
        return;
    // Editing a copy keeps m_levels as the "before" value, which setLevels() compares against and
    // uses for detent crossings.
    QList<double> levels = m_levels;
    levels[band] = position;
    setLevels(levels);
}

void EqualizerViewModel::setLevels(const QList<double> &levels)
{
    // An unchanged list sends nothing and makes no edit; a list of the wrong length is refused so
    // the band count stays fixed.
    if (levels == m_levels || levels.size() != m_levels.size())
        return;
    const QList<double> before = m_levels;
    m_levels = levels;
    for (int band = 0; band < m_levels.size(); ++band) {
        // Every band is checked, so a new preset moving several bands across detents emits once
        // for each of them.
        if (EqualizerBand::crossesDetent(before.at(band), m_levels.at(band)))
            emit detentCrossed(band);
    }
    // Views hear of the new positions before the edit runs, so they redraw even if the edit then
    // moves the bands again through syncLevels().
    emit levelsChanged();
    levelsDidChange();
}

// The waiting flag swallows exactly one change of positions and is cleared whether or not it was
// set.
void EqualizerViewModel::levelsDidChange()
{
    if (!m_waitSystemComplete)
        applyLevels();
    m_waitSystemComplete = false;
}

// Decides what an edit means. A listener's preset in force is rewritten; otherwise, if the
// positions equal a built-in preset, that one is selected; otherwise a new preset named from the
// current title, a space and the localized "custom" word is created with the edited gains.
void EqualizerViewModel::applyLevels()
{
    if (!m_equalizer)
        return;
    const EQPresset selected = m_equalizer->eq();
    if (const EQUserModelPtr record = selected.userRecord()) {
        rewriteUserPreset(record, gainsOfLevels());
        return;
    }
    if (const std::optional<EQPresets> match = m_equalizer->matchingSystemPreset(m_levels)) {
        select(EQPresset::system(*match));
        return;
    }
    createUserPreset(selected.title() + QLatin1Char(' ') + localized("custom"), gainsOfLevels());
}

void EqualizerViewModel::createUserPreset(const QString &name, const QList<float> &gains)
{
    // The record exists in the context only after insert(); saveStore() below decides whether it
    // is kept.
    auto record = std::make_shared<EQUserModel>(name, 0, gains);
    m_context->insert(record);
    // Written at once: the quit control ends the program without waiting for the store's own save.
    if (!saveStore()) {
        // Not kept, so not chosen: the bands go back to the preset in force.
        syncLevels();
        sendGainsToEngine();
        return;
    }
    select(EQPresset::user(record));
    sendGainsToEngine();
}

void EqualizerViewModel::rewriteUserPreset(const EQUserModelPtr &record, const QList<float> &gains)
{
    // Logs the gains before they are written.
    printDiagnostic(gainsLine(gains));
    record->setGains(gains);
    // On a failed save the store has taken the change back, so syncLevels() moves the bands back
    // to the record's gains before they are sent.
    if (!saveStore())
        syncLevels();
    sendGainsToEngine();
}

void EqualizerViewModel::selectUserPreset(int row)
{
    if (row < 0 || row >= m_userPresets->count())
        return;
    // The record is selected first so that syncLevels() reads its gains from the equaliser.
    select(EQPresset::user(m_userPresets->recordAt(row)));
    syncLevels();
}

void EqualizerViewModel::selectSystemPreset(int row)
{
    if (row < 0 || row >= m_systemPresets->rowCount())
        return;
    // Set before the selection so the move of the bands caused by syncLevels() is not taken as an
    // edit of the built-in preset.
    m_waitSystemComplete = true;
    select(EQPresset::system(m_systemPresets->presetAt(row)));
    syncLevels();
    // The bands' own change has passed by now. A preset that was already selected moves no band,
    // and the wait must not swallow the listener's next move.
    m_waitSystemComplete = false;
}

void EqualizerViewModel::deleteUserPreset(int row)
{
    if (row < 0 || row >= m_userPresets->count())
        return;
    const EQUserModelPtr record = m_userPresets->recordAt(row);
    // The neighbours must be found while the record is still among the rows, so this runs before
    // remove().
    selectAfterDelete(record);
    m_context->remove(record);
    if (!saveStore()) {
        // The preset is still there: it stays the one in force.
        select(EQPresset::user(record));
        // The deleted record is selected again and its gains reach the engine, undoing the
        // neighbour chosen above.
        syncLevels();
        sendGainsToEngine();
    }
}

void EqualizerViewModel::selectAfterDelete(const EQUserModelPtr &record)
{
    // Nothing to do unless the deleted record is the preset in force.
    if (!m_equalizer || m_equalizer->eq() != EQPresset::user(record))
        return;
    const QList<EQUserModelPtr> presets = m_userPresets->records();
    const qsizetype position = presets.indexOf(record);
    if (position < 0)
        return;
    // Stays a default EQPresset when the record was the only one. With rows [A, B, C], deleting B
    // selects C, deleting C selects B.
    EQPresset next;
    if (position < presets.size() - 1)
        next = EQPresset::user(presets.at(position + 1));
    else if (position >= 1)
        next = EQPresset::user(presets.at(position - 1));
    // No save task here: the change of the bands that follows decides what is remembered.
    m_equalizer->setEq(next);
    syncLevels();
}

void EqualizerViewModel::syncLevels()
{
    if (!m_equalizer)
        return;
    // setLevels() ignores equal lists, so syncing to a preset with unchanged positions makes no
    // edit.
    setLevels(levelsOf(m_equalizer->eq()));
    sendGainsToEngine();
}

QString EqualizerViewModel::limitedName(const QString &text)
{
    // Counts graphemes, so a character built from several code points counts once. At the 30th
    // boundary the text is cut there; a text of exactly 30 graphemes is returned whole.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (characters.toNextBoundary() >= 0) {
        if (++count == maximumNameLength)
            return text.left(characters.position());
    }
    return text;
}

QString EqualizerViewModel::renameUserPreset(int row, const QString &name)
{
    if (row < 0 || row >= m_userPresets->count())
        return name;
    const EQUserModelPtr record = m_userPresets->recordAt(row);
    // An empty name is replaced by the record's current title, so the field is never stored empty.
    const QString newName = name.isEmpty() ? EQPresset::user(record).title() : name;
    record->setName(newName);
    if (!saveStore())
        return EQPresset::user(record).title();
    return newName;
}

QString EqualizerViewModel::userPresetTitle(int row) const
{
    if (row < 0 || row >= m_userPresets->count())
        return {};
    return EQPresset::user(m_userPresets->recordAt(row)).title();
}

double EqualizerViewModel::thumbCentre(double position, double height)
{
    return EqualizerBand::thumbCentre(position, height);
}

int EqualizerViewModel::chipColumns(double width)
{
    // Each column needs 128 points (120 plus 8 spacing), with the last spacing not needed: width
    // 392 gives 400 / 128 = 3 columns; width 100 still gives 1.
    return std::max(1, int((width + chipSpacing) / (minimumChipWidth + chipSpacing)));
}

double EqualizerViewModel::chipWidth(double width)
{
    const int columns = chipColumns(width);
    // Width 392 with 3 columns gives (392 − 16) / 3 ≈ 125.3; width 230 fits one column and is
    // clamped to 200.
    return std::clamp((width - (columns - 1) * chipSpacing) / columns, 0.0, maximumChipWidth);
}

double EqualizerViewModel::tintOpacity(bool selected, bool hovered)
{
    if (selected)
        return hovered ? 0.6 : 0.4;
    return hovered ? 0.2 : 0.07;
}

void EqualizerViewModel::select(const EQPresset &preset)
{
    // The preset is set before saveCurrentPreset(), which remembers what is in force now for the
    // station.
    m_equalizer->setEq(preset);
    m_equalizer->saveCurrentPreset();
}

void EqualizerViewModel::sendGainsToEngine()
{
    // Without a player there is no engine, so nothing is sent.
    if (m_equalizer && m_player && m_player->player())
        m_player->player()->setEqualizerPresset(m_equalizer->eq().gains());
}

bool EqualizerViewModel::saveStore()
{
    // A failed save takes the change back in the store; the screen says so until a change is kept.
    if (!m_context->hasChanges())
        return true;
    // refuse makes a store in use fail instead of waiting, and that kind of failure gets its own
    // message.
    const StoreResult<void> stored = m_context->save(ModelContext::WhenInUse::refuse);
    const bool saved = stored.ok();
    const QString message = saved ? QString()
                            : stored.error().kind() == StoreError::Kind::inUse
                                ? localized("equalizer_preset_not_saved_in_use")
                                : localized("equalizer_preset_not_saved");
    // The signal goes out only when the text changes, so repeated failures of the same kind notify
    // once.
    if (message != m_saveMessage) {
        m_saveMessage = message;
        emit saveMessageChanged();
    }
    return saved;
}

QList<float> EqualizerViewModel::gainsOfLevels() const
{
    QList<float> gains;
    // Each position becomes the float gain the engine and the store take, in band order.
    for (const double level : m_levels)
        gains.append(eqGainForPosition(level));
    return gains;
}

QList<double> EqualizerViewModel::levelsOf(const EQPresset &preset)
{
    // Every band starts at 0.5, the middle position; a preset with fewer gains leaves the rest
    // there, and extra gains are ignored.
    QList<double> levels(qsizetype(eqBandCount), 0.5);
    const QList<float> gains = preset.gains();
    for (qsizetype band = 0; band < levels.size() && band < gains.size(); ++band)
        levels[band] = eqPositionForGain(gains.at(band));
    return levels;
}
