#pragma once

#include "app/views/models/mainviewmodel.h"
#include "settingsservices.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AboutRowModel;
class AccountModel;
class DonationsRowModel;
class LastFmModel;
class SettingsSwitchModel;

// The settings tab: one list of rows (timers, update banner, account, Last.fm, track history, seven
// switches, four choosers, donations, about). Everything it changes is a setting, written at once;
// beyond that it keeps only which of its three panels is open (account, Last.fm, track history),
// restarts the current station after an engine pick, and each time the tab comes into view asks
// the links and donations to load again (they do so only after a load that left nothing to show)
// and lets the Last.fm row start a link. Its panels close when the tab leaves the screen (another tab,
// or the popover closing).
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MainViewModel *mainView READ mainView WRITE setMainView NOTIFY mainViewChanged)

    Q_PROPERTY(
        bool showProfilePopover READ showProfilePopover WRITE setShowProfilePopover NOTIFY popoversChanged)
    Q_PROPERTY(bool showTrackHistoryPopover READ showTrackHistoryPopover WRITE setShowTrackHistoryPopover
                   NOTIFY popoversChanged)
    Q_PROPERTY(
        bool showLastFmPopover READ showLastFmPopover WRITE setShowLastFmPopover NOTIFY popoversChanged)
    Q_PROPERTY(bool lastFmTipOffered READ lastFmTipOffered NOTIFY lastFmTipOfferedChanged)

    Q_PROPERTY(SettingsSwitchModel *switches READ switches CONSTANT)
    Q_PROPERTY(AccountModel *account READ account CONSTANT)
    Q_PROPERTY(LastFmModel *lastFm READ lastFm CONSTANT)
    Q_PROPERTY(AboutRowModel *about READ about CONSTANT)
    Q_PROPERTY(DonationsRowModel *donations READ donations CONSTANT)

    // The choosers: options as {title, symbol}, and the index of the current one.
    Q_PROPERTY(QVariantList sizeOptions READ sizeOptions CONSTANT)
    Q_PROPERTY(int sizeIndex READ sizeIndex WRITE setSizeIndex NOTIFY sizeIndexChanged)
    Q_PROPERTY(QVariantList styleOptions READ styleOptions CONSTANT)
    Q_PROPERTY(int styleIndex READ styleIndex WRITE setStyleIndex NOTIFY styleIndexChanged)
    Q_PROPERTY(QString styleSymbol READ styleSymbol NOTIFY styleIndexChanged)
    Q_PROPERTY(QVariantList qualityOptions READ qualityOptions CONSTANT)
    Q_PROPERTY(int qualityIndex READ qualityIndex WRITE setQualityIndex NOTIFY qualityIndexChanged)

    // The engine menu: its label follows the engine for all stations; the entries as {title, letter}.
    Q_PROPERTY(QString engineTitle READ engineTitle NOTIFY engineChanged)
    Q_PROPERTY(QString engineLetter READ engineLetter NOTIFY engineChanged)
    Q_PROPERTY(QVariantList engineEntries READ engineEntries CONSTANT)

    // The update banner shows while the update check offers a newer build.
    Q_PROPERTY(bool updateOffered READ updateOffered NOTIFY updateOfferedChanged)

public:
    // On the installed services (SettingsServices::current()).
    explicit SettingsViewModel(QObject *parent = nullptr);
    explicit SettingsViewModel(const SettingsServices &services, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    // Every text key the screen looks up by a name it makes (chooser, engine and switch titles, the
    // problems the services report).
    static QStringList textKeys();

    MainViewModel *mainView() const { return m_mainView; }
    // The tab's appearance follows this main view: each screenAppeared of the settings tab (and the
    // tab being on display already) counts as the list coming into view; screenDisappeared closes
    // the panels.
    void setMainView(MainViewModel *mainView);

    bool showProfilePopover() const { return m_showProfilePopover; }
    bool showTrackHistoryPopover() const { return m_showTrackHistoryPopover; }
    bool showLastFmPopover() const { return m_showLastFmPopover; }
    // The panels close through these (a click outside, Escape).
    void setShowProfilePopover(bool shown);
    void setShowTrackHistoryPopover(bool shown);
    void setShowLastFmPopover(bool shown);

    // Row taps: the account and history rows close each other's panel; the Last.fm row leaves both.
    Q_INVOKABLE void tapAccountRow();
    Q_INVOKABLE void tapLastFmRow();
    Q_INVOKABLE void tapTrackHistoryRow();

    // Linked to Last.fm, its panel closed and automatic scrobbling off.
    bool lastFmTipOffered() const;

    SettingsSwitchModel *switches() const { return m_switches; }
    AccountModel *account() const { return m_account; }
    LastFmModel *lastFm() const { return m_lastFm; }
    AboutRowModel *about() const { return m_about; }
    DonationsRowModel *donations() const { return m_donationsRow; }

    QVariantList sizeOptions() const;
    int sizeIndex() const;
    void setSizeIndex(int index);
    QVariantList styleOptions() const;
    int styleIndex() const;
    void setStyleIndex(int index);
    QString styleSymbol() const;
    QVariantList qualityOptions() const;
    int qualityIndex() const;
    void setQualityIndex(int index);

    QString engineTitle() const;
    QString engineLetter() const;
    QVariantList engineEntries() const;
    // Writes the engine for all stations (also when it is the current one) and restarts the station.
    Q_INVOKABLE void pickEngine(int index);

    bool updateOffered() const;
    // Opens the announced update page, or the project page when none usable was announced.
    Q_INVOKABLE void openUpdatePage() const;

    // The list came into view.
    Q_INVOKABLE void appeared();

signals:
    void mainViewChanged();
    void popoversChanged();
    void lastFmTipOfferedChanged();
    void sizeIndexChanged();
    void styleIndexChanged();
    void qualityIndexChanged();
    void engineChanged();
    void updateOfferedChanged();

private:
    void setPopovers(bool profile, bool trackHistory, bool lastFm);

    SettingsServices m_services;
    QPointer<MainViewModel> m_mainView;
    QMetaObject::Connection m_appearedConnection;
    QMetaObject::Connection m_disappearedConnection;
    bool m_showProfilePopover = false;
    bool m_showTrackHistoryPopover = false;
    bool m_showLastFmPopover = false;
    SettingsSwitchModel *m_switches;
    AccountModel *m_account;
    LastFmModel *m_lastFm;
    AboutRowModel *m_about;
    DonationsRowModel *m_donationsRow;
};
