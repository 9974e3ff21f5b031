#pragma once

#include "data/store/fetchdescriptor.h"
#include "data/store/modelcontext.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>

// A live query: the records of one type that match a filter, in a sort order, as a list model.
// After any change of that type (at most once per turn of the event loop) it fetches again and
// reports the difference as removed, moved and inserted rows plus dataChanged for changed
// records, never as a reset. Roles: one per stored property, named as the property, and "record"
// (the record as QObject*).
class PersistentListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    template<typename T>
    static PersistentListModel *create(ModelContext &context, const FetchDescriptor<T> &descriptor,
                                       QObject *parent = nullptr)
    {
        return new PersistentListModel(context, T::entitySchema(), ModelContext::predicateOf(descriptor),
                                       ModelContext::comparatorOf(descriptor), parent);
    }

    PersistentListModel(ModelContext &context, const EntitySchema &schema, ModelContext::Predicate predicate,
                        ModelContext::Comparator lessThan, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_records.size()); }
    PersistentModelPtr recordAt(int row) const;
    QList<PersistentModelPtr> records() const { return m_records; }
    // The role of a stored property (index in the schema).
    static int roleForProperty(int propertyIndex) { return Qt::UserRole + 1 + propertyIndex; }
    static constexpr int RecordRole = Qt::UserRole;

    // Replaces the filter or the sort order and applies the difference at once.
    void setPredicate(ModelContext::Predicate predicate);
    void setComparator(ModelContext::Comparator lessThan);

    // Fetches again now and applies the difference (normally done on the context's notification).
    void refresh();

signals:
    void countChanged();

private:
    void onEntityChanged(const QString &entityName, const QList<PersistentModel *> &updated);
    void applyDifference(const QList<PersistentModelPtr> &target);

    ModelContext &m_context;
    const EntitySchema &m_schema;
    ModelContext::Predicate m_predicate;
    ModelContext::Comparator m_lessThan;
    QList<PersistentModelPtr> m_records;
};
