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
    QVariant querySingleValue(const QString &sql) const { return runOutside(filePath(), {sql}, true); }
    bool execOutside(const QString &sql) const { return runOutside(filePath(), {sql}, false).toBool(); }
    // The same on the store file at `path`; the statements run in order on one connection.
    static QVariant querySingleValueOn(const QString &path, const QString &sql)
    {
        return runOutside(path, {sql}, true);
    }
    static bool execOutsideOn(const QString &path, const QStringList &statements)
    {
        return runOutside(path, statements, false).toBool();
    }

private:
    static QVariant runOutside(const QString &path, const QStringList &statements, bool wantValue)
    {
        const QString name = QUuid::createUuid().toString();
        QVariant result;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(path);
            if (database.open()) {
                QSqlQuery query(database);
                bool ok = true;
                for (const QString &sql : statements)
                    ok = ok && query.exec(sql);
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
