#pragma once

#include "data/records/radioitemmodel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class FavoriteTransport;
class RadioUserDefaults;

// The one-time import of favourites another program of the application group hands over: station
// codes separated by commas in "migration.txt". A marker file tells the group this program is
// there. The import's progress lives in the settings, so one the program was quit during starts
// over at the next launch. Each code is looked up in the catalogue and its station added; the
// favourites are then numbered in their order.
class FavoriteImport : public QObject
{
    Q_OBJECT

public:
    struct Steps
    {
        std::function<void(const RadioItemPtr &station)> add;
        std::function<void()> numberFavorites; // gives every favourite its position as order
    };

    FavoriteImport(RadioUserDefaults *settings, QString appGroupID, FavoriteTransport &transport, Steps steps,
                   QObject *parent = nullptr);

    bool isAvailable() const { return m_available; }
    // Writes the marker file and offers, resumes or skips the import by the stored progress.
    void check();
    // Imports the codes of "migration.txt", one after the other.
    void start();

signals:
    void availableChanged();
    void finished();

private:
    void setAvailable(bool available);
    void importCodes(QStringList codes, qsizetype index);

    RadioUserDefaults *m_settings;
    QString m_appGroupID;
    FavoriteTransport &m_transport;
    Steps m_steps;
    bool m_available = false;
};
