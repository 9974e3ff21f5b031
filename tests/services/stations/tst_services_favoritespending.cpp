// The changes the backend has not taken yet: an answer takes only the change its upload carried,
// thousands of answers in a row write the store a few times, a change left to an upload on its way
// goes again when that upload is refused, and what stands against a download.
#include "data/store/modelcontext.h"
#include "services/favorites/pendingchanges.h"
#include "services/favorites/storedfavorites.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QTest>

using namespace StationsTestKit;

// The data columns of whatStandsAgainstADownload hold these optional types, and QTest data columns
// need them registered as metatypes.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

// The clock handed to PendingChanges; the download rows set the backend's date a day before it or
// one second after it.
const QDateTime fixedNow = QDateTime(QDate(2025, 3, 1), QTime(18, 5, 9), Qt::UTC);

} // namespace

class TestPendingChanges : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<TemporaryStore> m_store;
    std::unique_ptr<StoredFavorites> m_stored;
    std::unique_ptr<PendingChanges> m_pending;

    qsizetype storedChanges() { return m_store->context().fetch<PendingFavoriteModel>().value().size(); }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        m_store = std::make_unique<TemporaryStore>();
        m_store->open();
        m_stored = std::make_unique<StoredFavorites>(m_store->context());
        m_pending = std::make_unique<PendingChanges>(*m_stored, [] { return fixedNow; });
    }

    // Torn down in the reverse order of building: PendingChanges is built on *m_stored, and
    // StoredFavorites on the store's context.
    void cleanup()
    {
        m_pending.reset();
        m_stored.reset();
        m_store.reset();
    }

    void anAnswerTakesOnlyTheChangeItsUploadCarried()
    {
        const RadioItemPtr a = station("a", "code-a");
        m_pending->note(*a, true);
        // The ticket names this one upload; the note after it makes a newer change, so an answer
        // bearing the old ticket returns false and leaves the removal waiting.
        const quint64 ticket = m_pending->uploadMade("code-a");
        m_pending->note(*a, false); // removed again while the upload was on its way
        QVERIFY(!m_pending->answered("code-a", ticket, true));
        QCOMPARE(m_pending->change("code-a")->isfavorite(), false);

        // With a ticket from an upload of the current change, the answer returns true and the
        // change is gone.
        QVERIFY(m_pending->answered("code-a", m_pending->uploadMade("code-a"), true));
        QVERIFY(!m_pending->change("code-a"));
    }

    void thousandsOfAnswersWriteTheStoreAFewTimes()
    {
        constexpr int count = 1500;
        QList<quint64> tickets;
        for (int index = 0; index < count; ++index) {
            const QString code = QStringLiteral("code-%1").arg(index);
            m_pending->note(*station(QString::number(index), code), true);
            tickets.append(m_pending->uploadMade(code));
        }
        // Saved first, so the store starts with all 1500 changes and the writes counted below are
        // only those the answers cause.
        QVERIFY(m_store->context().save());
        QCOMPARE(storedChanges(), count);
        int writes = 0;
        // The connection's context object dies at the end of the function, so the slot, which
        // holds a reference to the local writes, is never called after writes is gone.
        QObject counter;
        connect(
            &m_store->context(), &ModelContext::entityChanged, &counter,
            [&writes](const QString &entity) { writes += entity == QLatin1String("PendingFavoriteModel"); });
        // Each answer on a turn of its own, as they come.
        for (int index = 0; index < count; ++index) {
            QVERIFY(m_pending->answered(QStringLiteral("code-%1").arg(index), tickets.at(index), true));
            // Each answer gets its own turn, so passing needs the store writes for all 1500 to be
            // gathered across turns into at most three.
            QCoreApplication::processEvents();
        }
        // QTRY, because the last removals may be written in a later turn.
        QTRY_COMPARE(storedChanges(), 0);
        QVERIFY2(writes <= 3, qPrintable(QString::number(writes)));
    }

    void aChangeLeftToAnUploadGoesAgainWhenThatIsRefused_data()
    {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("sentAgain");
        QTest::newRow("refused") << false << true;
        QTest::newRow("taken") << true << false;
    }

    void aChangeLeftToAnUploadGoesAgainWhenThatIsRefused()
    {
        QFETCH(bool, succeeded);
        QFETCH(bool, sentAgain);
        m_pending->note(*station("a", "code-a"), true);
        const quint64 ticket = m_pending->uploadMade("code-a");
        // While the upload is on its way, the change is left to it and not sent again.
        QVERIFY(!m_pending->sendsAgainNow("code-a"));
        const bool taken = m_pending->answered("code-a", ticket, succeeded);
        // A refused upload returns true here, so the change goes again; a taken one returns false.
        QCOMPARE(m_pending->leftToUploadThatFailed("code-a", taken), sentAgain);
        QVERIFY(m_pending->sendsAgainNow("code-a"));
        // Queued uploads are not sent again either.
        m_pending->queue("code-a");
        QVERIFY(!m_pending->sendsAgainNow("code-a"));
    }

    void whatStandsAgainstADownload_data()
    {
        QTest::addColumn<bool>("isFavorite");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<std::optional<bool>>("remoteRemoved");
        QTest::addColumn<std::optional<QDateTime>>("remoteDate");
        QTest::addColumn<bool>("stands");
        const std::optional<QDateTime> older = fixedNow.addDays(-1);
        const std::optional<QDateTime> newer = fixedNow.addSecs(1);
        // A waiting change stands only where it should win: an addition noted at fixedNow beats a
        // backend record dated earlier but not one dated a second later, and a removal stands only
        // while the backend still lists the favourite as not removed.
        QTest::newRow("an added favourite against an older record")
            << true << true << std::optional(false) << older << true;
        QTest::newRow("an added favourite against a newer record")
            << true << true << std::optional(false) << newer << false;
        QTest::newRow("a removal of a listed favourite")
            << false << true << std::optional(false) << older << true;
        QTest::newRow("a removal of what the backend removed")
            << false << true << std::optional(true) << older << false;
        QTest::newRow("a removal of what the backend does not list")
            << false << false << std::optional(false) << older << false;
    }

    void whatStandsAgainstADownload()
    {
        QFETCH(bool, isFavorite);
        QFETCH(bool, listed);
        QFETCH(std::optional<bool>, remoteRemoved);
        QFETCH(std::optional<QDateTime>, remoteDate);
        QFETCH(bool, stands);
        m_pending->note(*station("a", "code-a"), isFavorite);
        QList<RadioItemPtr> backend;
        if (listed) {
            RadioItemModel::Fields fields;
            fields.id = QStringLiteral("a");
            fields.code = QStringLiteral("code-a");
            fields.isremoved = remoteRemoved;
            fields.modificationdate = remoteDate;
            backend.append(RadioItemModel::create(std::move(fields)));
        }
        QHash<QString, PendingFavoriteModelPtr> waiting;
        // No download mark is given here; what stands comes back as its code mapped to the noted
        // isfavorite value and is put in waiting, and a change that does not stand is dropped, as
        // the check of change() shows.
        const QHash<QString, bool> standing = m_pending->standingAgainst(backend, std::nullopt, waiting);
        QCOMPARE(standing.contains("code-a"), stands);
        QCOMPARE(waiting.contains("code-a"), stands);
        QCOMPARE(bool(m_pending->change("code-a")), stands);
        if (stands)
            QCOMPARE(standing.value("code-a"), isFavorite);
    }

    void aChangeTakenAfterADownloadLeftStandsAgainstIt()
    {
        // Each downloadSent() call marks a download, and the removal is taken by an answer between
        // the two marks.
        const quint64 before = m_pending->downloadSent();
        m_pending->note(*station("a", "code-a"), false);
        QVERIFY(m_pending->answered("code-a", m_pending->uploadMade("code-a"), true));
        const quint64 after = m_pending->downloadSent();
        QHash<QString, PendingFavoriteModelPtr> waiting;
        // Against the download sent before the answer, the taken removal still stands, as false;
        // against the one sent after it, the removal does not stand, and the code is no longer
        // among codes().
        QCOMPARE(m_pending->standingAgainst({}, before, waiting).value("code-a", true), false);
        QVERIFY(!m_pending->standingAgainst({}, after, waiting).contains("code-a"));
        QVERIFY(!m_pending->codes().contains("code-a"));
    }
};

QTEST_GUILESS_MAIN(TestPendingChanges)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritespending.moc"
