#pragma once

#include "browseservices.h"
#include "data/store/radiouseritemmodel.h"
#include "data/settings/typeplayer.h"
#include "recordrowsmodel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class MainViewModel;
class OwnStationFormModel;
class ScreenPresence;
class StationEngines;

// The own stations as rows: the stored records (a live query: not removed, by order) with the
// logo file's address, the engine badge and the selection mark added. Each row gives its own id
// (`rowId`), so the screen never asks for a list of every row; a change to the stations copies no
// list here.
class OwnStationListModel : public RecordRowsModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The own stations screen owns its list.")

public:
    enum Role {
        StationIdsRole = Qt::UserRole + 100,
        StationNameRole,
        LogoUrlRole,
        HasIdsRole,
        BadgeEngineRole,
        IsSelectedRole,
        RowIdRole,
    };

    struct Lookups
    {
        std::function<std::optional<QString>(const RadioUserItemModel &)> logoFile;
        std::function<std::optional<TypePlayer>(const QString &ids)> stationEngine;
        std::function<TypePlayer()> engineForAll;
        std::function<QString()> selectedId; // the selection's id; empty for none
        std::function<bool()> hasSelection;
    };

    OwnStationListModel(PersistentListModel *records, Lookups lookups, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    RadioUserItemModelPtr stationAt(int row) const;
    // Every station as shown (a copy of the list, for a move, which renumbers them all).
    QList<RadioUserItemModelPtr> stations() const;
    // What tells a row apart while it is dragged: its record, so stations without `ids` can be
    // dragged too.
    static QString rowId(const RadioUserItemModel *station);
    void refresh(const QList<int> &roles);

    // The logo file as an address that changes whenever the file does, so a view reads it anew;
    // empty when there is no such file.
    static QString logoAddress(const std::optional<QString> &filePath);

private:
    Lookups m_lookups;
};

// The own stations screen: the list of the listener's own stations or, in its place, the form that
// adds or edits one. While the form is shown the popover stays open on clicks elsewhere (until the
// form's file dialog opens); each time the screen leaves, the flag is dropped and the own stations
// are synchronised with the account.
class OwnStationsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MainViewModel *mainView READ mainView WRITE setMainView NOTIFY mainViewChanged)
    Q_PROPERTY(bool showingForm READ showingForm NOTIFY showingFormChanged)
    Q_PROPERTY(OwnStationFormModel *form READ form NOTIFY showingFormChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(OwnStationListModel *stations READ stations CONSTANT)
    Q_PROPERTY(bool showImages READ showImages NOTIFY appearanceChanged)
    Q_PROPERTY(bool largeRows READ largeRows NOTIFY appearanceChanged)
    // Why the last removal or move was not kept; cleared by the next one kept or when the screen leaves.
    Q_PROPERTY(QString saveMessage READ saveMessage NOTIFY saveMessageChanged)

public:
    explicit OwnStationsViewModel(QObject *parent = nullptr);
    OwnStationsViewModel(const BrowseServices &services, QObject *parent = nullptr);
    ~OwnStationsViewModel() override;

    MainViewModel *mainView() const;
    void setMainView(MainViewModel *mainView);

    bool showingForm() const { return m_form != nullptr; }
    OwnStationFormModel *form() const { return m_form; }
    bool isEmpty() const { return m_stations->rowCount() == 0; }
    OwnStationListModel *stations() const { return m_stations; }
    bool showImages() const;
    bool largeRows() const;
    QString saveMessage() const { return m_saveMessage; }

    Q_INVOKABLE void activate(int row);
    // The add button: shows the form for a new station.
    Q_INVOKABLE void addStation();
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void move(const QVariantList &sources, int destination);
    Q_INVOKABLE void chooseEngine(int row, const QString &engine);

signals:
    void mainViewChanged();
    void showingFormChanged();
    void countChanged();
    void appearanceChanged();
    void saveMessageChanged();

private:
    void setSaveMessage(const QString &message);
    // What the list says of a change that was not saved: another program holds the store, or it
    // cannot be written.
    QString notSavedMessage() const;
    void showForm(const RadioUserItemModelPtr &station);
    void closeForm();
    void setKeepPopoverOpen(bool keep);
    void listChanged();

    BrowseServices m_services;
    PersistentListModel *m_records = nullptr;
    StationEngines *m_engines = nullptr;
    OwnStationListModel *m_stations = nullptr;
    ScreenPresence *m_presence;
    QString m_saveMessage;
    OwnStationFormModel *m_form = nullptr;
};
