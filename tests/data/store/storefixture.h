#pragma once

#include "data/store/modelcontainer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

// A store file in a temporary folder that a test can open, close and open again ("restart").
class StoreFixture
{
public:
    QString filePath() const { return m_dir.filePath(QStringLiteral("store.sqlite")); }

    ModelContext &open()
    {
        m_container.reset();
        auto opened = ModelContainer::open(filePath());
        if (!opened)
            qFatal("cannot open the test store: %s", qPrintable(opened.error().description()));
        m_container = std::move(opened.value());
        return m_container->mainContext();
    }

    ModelContext &reopen() { return open(); }
    void close() { m_container.reset(); }
    ModelContainer &container() { return *m_container; }

    // Runs one SQL statement on a separate connection, as another program would.
    QVariant querySingleValue(const QString &sql) const { return runOutside(sql, true); }
    bool execOutside(const QString &sql) const { return runOutside(sql, false).toBool(); }

private:
    QVariant runOutside(const QString &sql, bool wantValue) const
    {
        const QString name = QUuid::createUuid().toString();
        QVariant result;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(filePath());
            if (database.open()) {
                QSqlQuery query(database);
                const bool ok = query.exec(sql);
                result = wantValue ? (ok && query.next() ? query.value(0) : QVariant()) : QVariant(ok);
            }
            database.close();
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ModelContainer> m_container;
};
