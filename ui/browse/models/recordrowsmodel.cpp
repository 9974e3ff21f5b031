/*
 * Passes a live query's rows through unchanged and emits countChanged whenever rows are inserted
 * or removed.
 */
#include "recordrowsmodel.h"

RecordRowsModel::RecordRowsModel(PersistentListModel *records, QObject *parent)
    : QIdentityProxyModel(parent)
    , m_records(records)
{
    setSourceModel(records);
    connect(this, &QAbstractItemModel::rowsInserted, this, &RecordRowsModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RecordRowsModel::countChanged);
}
