#pragma once

#include "data/settings/typeplayer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class ModelContext;
class PersistentListModel;

// The engine each station was given of its own: a live query of every stored engine choice (no
// filter, no order). A station's engine is the first record with its id, read by its text; no
// record, no text or a text that names no engine give none. `changed` follows every change of the
// stored choices.
class StationEngines : public QObject
{
    Q_OBJECT

public:
    explicit StationEngines(ModelContext &store, QObject *parent = nullptr);

    std::optional<TypePlayer> engineOf(const QString &stationId) const;
    PersistentListModel *records() const { return m_records; }

signals:
    void changed();

private:
    void rebuild();

    PersistentListModel *m_records;
    QHash<QString, QString> m_firstText; // station id -> the text of its first record
};
