#pragma once

#include "browseservices.h"
#include "stationlistmodel.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class MainViewModel;
class ScreenPresence;
class StationEngines;

// The favourites screen: the favourites in their stored order, reordered by dragging (every move
// is stored at once; the whole order is sent to the backend each time the screen leaves), the
// import offer while one is pending, and the service's loading and failure states.
class FavoritesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MainViewModel *mainView READ mainView WRITE setMainView NOTIFY mainViewChanged)
    // "loading", "success" or "failure".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // After a failure: what failed, in the listener's words (ErrorTexts); empty otherwise.
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(bool migrationIsAvailable READ migrationIsAvailable NOTIFY migrationIsAvailableChanged)
    Q_PROPERTY(StationListModel *stations READ stations CONSTANT)
    // The rows' ids in the order shown, for the reorderable list.
    Q_PROPERTY(QVariantList rowIds READ rowIds NOTIFY countChanged)
    Q_PROPERTY(bool showImages READ showImages NOTIFY appearanceChanged)
    Q_PROPERTY(bool largeRows READ largeRows NOTIFY appearanceChanged)
    // Why the last change of the favourites was not kept (cleared when the screen leaves), else
    // that the favourites are at their limit, for as long as the favourites say so.
    Q_PROPERTY(QString saveMessage READ saveMessage NOTIFY saveMessageChanged)

public:
    explicit FavoritesViewModel(QObject *parent = nullptr);
    FavoritesViewModel(const BrowseServices &services, QObject *parent = nullptr);

    MainViewModel *mainView() const;
    void setMainView(MainViewModel *mainView);

    QString state() const;
    QString failureText() const;
    bool isEmpty() const { return m_stations->rowCount() == 0; }
    bool migrationIsAvailable() const;
    StationListModel *stations() const { return m_stations; }
    QVariantList rowIds() const;
    bool showImages() const;
    bool largeRows() const;
    QString saveMessage() const;

    Q_INVOKABLE void activate(int row);
    // The reorderable list's move: the rows at `sources` go in front of the row at `destination`.
    Q_INVOKABLE void move(const QVariantList &sources, int destination);
    Q_INVOKABLE void repeat();
    Q_INVOKABLE void toggleFavorite(int row);
    Q_INVOKABLE void chooseEngine(int row, const QString &engine);

signals:
    void mainViewChanged();
    void stateChanged();
    void countChanged();
    void migrationIsAvailableChanged();
    void appearanceChanged();
    void saveMessageChanged();

private:
    BrowseServices m_services;
    StationEngines *m_engines;
    StationListModel *m_stations;
    ScreenPresence *m_presence;
    QString m_saveMessage;

    void setSaveMessage(const QString &message);
    // Brings the rows to the favourites' list; a list that grew by many thousand rows comes a slice
    // of rows per turn of the event loop.
    void showFavorites();

    bool m_showingInSlices = false;
};
