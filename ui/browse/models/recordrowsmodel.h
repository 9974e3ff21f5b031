#pragma once

#include "data/store/persistentlistmodel.h"

#include <QIdentityProxyModel>
#include <QtQml/qqmlregistration.h>
#include <memory>

// A live query's records as rows, for a list that adds roles of its own on top: the query's rows
// pass through, `count` follows rows coming and going, and recordAs() gives a row's record as the
// type the query fetches.
class RecordRowsModel : public QIdentityProxyModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit RecordRowsModel(PersistentListModel *records, QObject *parent = nullptr);

    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    // The record of `row`; null when there is none.
    template<typename Record>
    std::shared_ptr<Record> recordAs(int row) const
    {
        return std::static_pointer_cast<Record>(m_records->recordAt(row));
    }
    PersistentListModel *records() const { return m_records; }

private:
    PersistentListModel *m_records;
};
