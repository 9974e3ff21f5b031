// Quitting the program at any moment of a play through the BASS engine ends it cleanly: the audio
// library's threads have stopped reading and decoding before main returns (tests/playback/bass/
// enginequit.h says how each moment is held).

#include "tests/playback/bass/enginequit.h"

class BassQuitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    }

    void quitAtAnyMomentEndsCleanly_data()
    {
        QTest::addColumn<QString>("moment");
        for (const QString &moment : EngineQuit::moments)
            QTest::newRow(qPrintable(moment)) << moment;
    }

    void quitAtAnyMomentEndsCleanly()
    {
        QFETCH(QString, moment);
        const QString failure = EngineQuit::failureOfQuitAt(TypePlayer::cbPlayer, moment);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(EngineQuit::momentVariable))
        return EngineQuit::quitAtTheHeldMoment(argc, argv);
    QCoreApplication application(argc, argv);
    BassQuitTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bass_quit.moc"
