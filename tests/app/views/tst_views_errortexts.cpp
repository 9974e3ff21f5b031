// Failures of backend and Last.fm requests are told in the listener's language: one short text for
// each kind (no connection, the service could not do it, an answer that cannot be read), then the
// service's own reason where it gave one; the browsing screens' failure notices say which it was.

#include "app/views/models/errortexts.h"
#include "app/views/registerviews.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "localbackend/localbackend.h"
#include "services/stations/radiocountrylistmanager.h"
#include "services/stations/radiolistmanager.h"
#include "tests/support/languagetables.h"
#include "tests/support/testenvironment.h"
#include "ui/browse/models/countrypickerviewmodel.h"
#include "ui/browse/models/stationsearchviewmodel.h"

#include <QTemporaryDir>
#include <QTest>

// Registering HttpError::Kind as a metatype lets it serve as a QTest data column and as a QFETCH
// type in the two tables below.
Q_DECLARE_METATYPE(HttpError::Kind)

using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::LocalBackend;

namespace {

// Each expected result is built from these three texts, one per kind of failure, so a row only has
// to name which one applies.
const QString noConnection = QStringLiteral("Нет связи с сервисом.");
const QString serviceFailed = QStringLiteral("Сервис не смог выполнить запрос.");
const QString unreadable = QStringLiteral("Не удалось прочитать ответ сервиса.");

} // namespace

class ErrorTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The isolated home is held in a member, so it lasts from the first test function to the
        // last rather than ending with this slot.
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        registerPellarinViews(); // links the tables in
    }

    void eachKindInRussian_data()
    {
        // Each row pairs a kind with a separate reason text; the reason, not the error's own
        // message, is what may be appended.
        QTest::addColumn<HttpError::Kind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("expected");
        using K = HttpError::Kind;
        // The six kinds from here down to Transport all give the no-connection text.
        QTest::newRow("refused address") << K::InvalidAddress << QString() << noConnection;
        QTest::newRow("host not allowed") << K::HostNotAllowed << QString() << noConnection;
        QTest::newRow("redirect refused") << K::RedirectRefused << QString() << noConnection;
        QTest::newRow("timed out") << K::TimedOut << QString() << noConnection;
        QTest::newRow("past the deadline") << K::DeadlinePassed << QString() << noConnection;
        QTest::newRow("connection refused") << K::Transport << QString() << noConnection;
        QTest::newRow("status") << K::UnacceptableStatus << QString() << serviceFailed;
        // The reason is trimmed before it is appended after a newline: "  Server busy\n" becomes
        // "Server busy", giving the service text, a newline, then "Server busy".
        QTest::newRow("status with a reason")
            << K::UnacceptableStatus << QStringLiteral("  Server busy\n") << serviceFailed + "\nServer busy";
        QTest::newRow("content type") << K::UnacceptableContentType << QString() << unreadable;
        QTest::newRow("not JSON") << K::Decoding << QString() << unreadable;
        QTest::newRow("too large") << K::TooLarge << QString() << unreadable;
        // A reason that is only whitespace adds nothing, so the expected text is the bare
        // unreadable text with no trailing newline.
        QTest::newRow("blank reason") << K::Decoding << QStringLiteral(" ") << unreadable;
    }

    void eachKindInRussian()
    {
        QFETCH(HttpError::Kind, kind);
        QFETCH(QString, reason);
        QFETCH(QString, expected);
        // The Russian tables live only for this function's scope, so every data row loads them
        // again before comparing.
        const TestSupport::LanguageTables russian(QStringLiteral("ru"));
        // Checked first, so that a missing table fails here plainly and does not show up as a
        // mismatch on every row.
        QVERIFY(russian.loaded());
        // The error's message "Connection refused" appears in no expected text, so the kind alone
        // picks the text.
        QCOMPARE(ErrorTexts::text(HttpError(kind, QStringLiteral("Connection refused")), reason), expected);
        // A failure known only by a text shows that text as it stands.
        QCOMPARE(ErrorTexts::text(std::optional<HttpError::Kind>(), reason, QStringLiteral("Уже по-русски")),
                 QStringLiteral("Уже по-русски"));
    }

    // An exchange the client ended itself is told by what had come of the answer by then.
    void endedExchangeToldByWhatCame_data()
    {
        QTest::addColumn<HttpError::Kind>("kind");
        QTest::addColumn<int>("status");      // 0: no status line came
        QTest::addColumn<qint64>("received"); // body bytes taken in; -1: not counted
        QTest::addColumn<QString>("expected");
        using K = HttpError::Kind;
        // With no status line, a passed deadline reads as no connection whether or not any bytes
        // were counted.
        QTest::newRow("deadline, nothing came") << K::DeadlinePassed << 0 << qint64(0) << noConnection;
        QTest::newRow("deadline, not counted") << K::DeadlinePassed << 0 << qint64(-1) << noConnection;
        // Once a status line has come, the same deadline reads as an unreadable answer, even with
        // zero body bytes.
        QTest::newRow("deadline after the headers") << K::DeadlinePassed << 200 << qint64(0) << unreadable;
        QTest::newRow("deadline in the body") << K::DeadlinePassed << 200 << qint64(700) << unreadable;
        // A too-large answer is unreadable both when only its size was announced and when
        // 9,000,000 bytes actually arrived.
        QTest::newRow("too large, announced") << K::TooLarge << 200 << qint64(0) << unreadable;
        QTest::newRow("too large, arrived") << K::TooLarge << 200 << qint64(9'000'000) << unreadable;
        QTest::newRow("timed out") << K::TimedOut << 0 << qint64(-1) << noConnection;
    }

    void endedExchangeToldByWhatCame()
    {
        QFETCH(HttpError::Kind, kind);
        QFETCH(int, status);
        QFETCH(qint64, received);
        QFETCH(QString, expected);
        const TestSupport::LanguageTables russian(QStringLiteral("ru"));
        // A status of 0 becomes std::nullopt, so these rows build an error that has no status at
        // all, not one with status 0.
        HttpError error(kind, QStringLiteral("ended"), status ? std::optional<int>(status) : std::nullopt);
        // Rows with -1 leave the received count unset, which keeps "not counted" apart from
        // "nothing came" (0).
        if (received >= 0)
            error = error.withReceivedBytes(received);

        // The overload that takes only the error must give the same text as the account form's
        // overload below.
        QCOMPARE(ErrorTexts::text(error), expected);
        // The account's form tells a failure it keeps whole the same way.
        QCOMPARE(ErrorTexts::text(std::optional<HttpError>(error), QString(), QStringLiteral("unused")),
                 expected);
    }

    void browsingNoticesTellTheFailure_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("connection dropped") << Fault::closeConnection() << noConnection;
        QTest::newRow("no answer in time") << Fault::timeOut() << noConnection;
        QTest::newRow("service failed")
            << Fault::withStatus(500, QStringLiteral("Server busy")) << serviceFailed;
        QTest::newRow("not JSON") << Fault::malformedJson() << unreadable;
    }

    void browsingNoticesTellTheFailure()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, expected);
        // The two view models take their failure texts from the Russian tables, which must
        // therefore be loaded before either request is made.
        const TestSupport::LanguageTables russian(QStringLiteral("ru"));
        LocalBackend backend;
        // Both endpoints fail in the same way, so the search screen and the country picker must
        // each report the same text.
        backend.fail(Endpoint::Search, fault);
        backend.fail(Endpoint::Countries, fault);
        // The backend has to be listening before baseUrl() is handed to the session.
        QVERIFY(backend.listen());
        QTemporaryDir folder;
        // The opened result is unwrapped with value() and moved out, so the container outlives
        // every context pointer taken from it below.
        auto container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
        // A deadline short enough for the answer that never comes in time.
        HTTPSession session(
            HTTPSession::Configuration{backend.baseUrl(), std::chrono::seconds(20), std::chrono::seconds(2)});
        // The defaults file sits in the same temporary folder as the store, so both disappear with
        // it.
        UserDefaultsStore defaults(folder.filePath("defaults.json"));
        RadioUserDefaults settings(defaults, &container->mainContext());
        // The per-item callback does nothing; only the search's outcome as seen by the screen
        // matters here.
        RadioListManager search(RadioListManager::Dependencies{&container->mainContext(), &session, &settings,
                                                               [](const RadioItemPtr &) {}});
        RadioCountryListManager countries(session, QStringLiteral("us"));
        // Every pointer set here points at a local declared above, so each of them outlives both
        // view models declared after it.
        BrowseServices services;
        services.search = &search;
        services.countries = &countries;
        services.settings = &settings;
        services.store = &container->mainContext();
        StationSearchViewModel screen(services);
        CountryPickerViewModel picker(services);
        // Only the search is given a text; the picker still has to reach failure on its own
        // countries request.
        search.setSearchText(QStringLiteral("Pellarin"));

        // QTRY_COMPARE keeps the event loop turning for up to its default five seconds, which
        // leaves room for the session's two-second deadline in the time-out row.
        QTRY_COMPARE(screen.state(), QStringLiteral("failure"));
        QCOMPARE(screen.failureText(), expected);
        QTRY_COMPARE(picker.state(), QStringLiteral("failure"));
        QCOMPARE(picker.failureText(), expected);

        // Once the page comes, nothing is left to tell.
        screen.repeat();
        QTRY_COMPARE(screen.state(), QStringLiteral("success"));
        // In the success state the failure text is empty, not the text left over from the earlier
        // failure.
        QCOMPARE(screen.failureText(), QString());
    }

private:
    // Created in initTestCase rather than in the constructor, so it exists only while the test
    // functions run.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

// QTEST_MAIN supplies the application object and event loop that the QTRY waits and the local
// backend depend on.
QTEST_MAIN(ErrorTextsTest)
#include "tst_views_errortexts.moc"
