#pragma once

#include "browseservices.h"
#include "stationlistmodel.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class CountryPickerViewModel;
class MainViewModel;
class PersistentListModel;
class ScreenPresence;
class StationEngines;

// The station search screen: the search text, the country filter's flag, the chips of earlier
// searches (newest first), and the paged result list. What it shows follows the search service's
// state: placeholder rows while the first page loads, the list while a further page loads and on
// success, a notice for a failure (with Repeat) and for no result.
class StationSearchViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MainViewModel *mainView READ mainView WRITE setMainView NOTIFY mainViewChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // "loading", "pageLoading", "success", "failure" or "empty".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // After a failure: what failed, in the listener's words (ErrorTexts); empty otherwise.
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool showsList READ showsList NOTIFY stateChanged)
    // A further page is on its way while the list shows.
    Q_PROPERTY(bool pageLoading READ pageLoading NOTIFY pageLoadingChanged)
    Q_PROPERTY(StationListModel *stations READ stations CONSTANT)
    Q_PROPERTY(QAbstractItemModel *history READ history CONSTANT)
    Q_PROPERTY(CountryPickerViewModel *countryPicker READ countryPicker CONSTANT)
    Q_PROPERTY(QString countryFlagUrl READ countryFlagUrl NOTIFY countryChanged)
    Q_PROPERTY(QString countryName READ countryName NOTIFY countryChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(bool showImages READ showImages NOTIFY appearanceChanged)
    Q_PROPERTY(bool largeRows READ largeRows NOTIFY appearanceChanged)
    // Why the last star was not kept (cleared when the screen leaves), else that the favourites are
    // at their limit, for as long as the favourites say so.
    Q_PROPERTY(QString saveMessage READ saveMessage NOTIFY saveMessageChanged)

public:
    explicit StationSearchViewModel(QObject *parent = nullptr);
    StationSearchViewModel(const BrowseServices &services, QObject *parent = nullptr);
    ~StationSearchViewModel() override;

    MainViewModel *mainView() const;
    void setMainView(MainViewModel *mainView);

    QString searchText() const;
    void setSearchText(const QString &text);
    QString state() const;
    QString failureText() const;
    bool showsList() const;
    bool pageLoading() const;
    StationListModel *stations() const { return m_stations; }
    QAbstractItemModel *history() const;
    CountryPickerViewModel *countryPicker() const { return m_countryPicker; }
    QString countryFlagUrl() const;
    QString countryName() const;
    int selectedRow() const;
    bool showImages() const;
    bool largeRows() const;
    QString saveMessage() const;

    // A click on a result row: makes it the selection and keeps the search text in the history.
    Q_INVOKABLE void activate(int row);
    // A result row came into view: when it is the last one and more pages may follow, asks for the
    // next page; while a page is on its way, once that page has come; after a failed page, never.
    Q_INVOKABLE void rowShown(int row);
    // "Repeat" after a failure: asks for the same page again.
    Q_INVOKABLE void repeat();
    // A chip of an earlier search: its text becomes the search text and moves to the front.
    Q_INVOKABLE void chooseHistory(int row);
    // The chip's delete button: forgets that search.
    Q_INVOKABLE void deleteHistory(int row);
    // The row's star, swipe and menu entry.
    Q_INVOKABLE void toggleFavorite(int row);
    // The row's engine entries ("cbPlayer", "asPlayer", "frPlayer"; empty resets).
    Q_INVOKABLE void chooseEngine(int row, const QString &engine);

signals:
    void mainViewChanged();
    void searchTextChanged();
    void stateChanged();
    void pageLoadingChanged();
    void countryChanged();
    void selectedRowChanged();
    void appearanceChanged();
    void saveMessageChanged();
    // The screen came on display: the search field takes the focus and the list shows the selection.
    void appeared();

private:
    void requestNextPageIfLast(const QString &stationId);
    void setSaveMessage(const QString &message);

    BrowseServices m_services;
    StationListModel *m_stations;
    StationEngines *m_engines;
    PersistentListModel *m_history;
    CountryPickerViewModel *m_countryPicker;
    ScreenPresence *m_presence;
    QString m_lastRowSeenWhileLoading;
    QString m_saveMessage;
};
