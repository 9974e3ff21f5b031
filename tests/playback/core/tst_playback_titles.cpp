/*
 * Table-driven tests of the Titles text helpers: percent decoding, stripping of direction and
 * control characters, turning raw stream bytes into text, taking the first segment before a
 * station name, and three ways of splitting a title into artist and track. Each `_data` slot
 * builds named rows, and the slot of the same name fetches one row and compares the helper's
 * result with it. The rows use `std::optional<QString>` so that "no value" and "empty text" are
 * checked as separate cases.
 */
#include "playback/core/titles.h"

#include <QTest>

using OptionalText = std::optional<QString>;
// Registering the optional type lets `QTest::addColumn<OptionalText>` and `QFETCH` store and read
// it as a column of test data.
Q_DECLARE_METATYPE(OptionalText)

namespace {
// `none` and `text()` keep the rows short; `text("")` is a present but empty value, which the rows
// treat as different from `none`.
const OptionalText none = std::nullopt;
OptionalText text(const char *value)
{
    return QString::fromUtf8(value);
}
} // namespace

class TitlesTest : public QObject
{
    Q_OBJECT

private slots:
    void percentDecoding_data();
    void percentDecoding();
    void cleaning_data();
    void cleaning();
    void stationBytes_data();
    void stationBytes();
    void segmentBeforeStationName_data();
    void segmentBeforeStationName();
    void bassSplit_data();
    void bassSplit();
    void streamSplit_data();
    void streamSplit();
    void mediaPlayerSplit_data();
    void mediaPlayerSplit();
};

void TitlesTest::percentDecoding_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Artist"
                           << "Artist";
    QTest::newRow("escaped slash") << "AC%2FDC"
                                   << "AC/DC";
    // The three escapes are one UTF-8 sequence, so they are decoded together into a single
    // character rather than one byte at a time.
    QTest::newRow("multi-byte escape") << "%E2%82%AC 5" << QString::fromUtf8("€ 5");
    QTest::newRow("literal percent") << "100% Love"
                                     << "100% Love";
    QTest::newRow("percent at the end") << "Volume 50%"
                                        << "Volume 50%";
    QTest::newRow("percent before non-hex") << "%zz top"
                                            << "%zz top";
    // The escape is decoded and the percent sign after it, which has no two hex digits, is kept as
    // it is.
    QTest::newRow("escape then lone percent") << "%41%"
                                              << "A%";
    QTest::newRow("plus stays") << "a+b"
                                << "a+b";
    // A lone lead byte would make broken UTF-8, so the escape is left undecoded as text rather
    // than turned into a replacement character.
    QTest::newRow("escapes giving broken UTF-8") << "caf%C3"
                                                 << "caf%C3";
    QTest::newRow("non-ASCII text with escape")
        << QString::fromUtf8("Мы %26 Вы") << QString::fromUtf8("Мы & Вы");
}

void TitlesTest::percentDecoding()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Titles::percentDecoded(input), expected);
    // The optional overload decodes a present value the same way and passes `none` through
    // unchanged.
    QCOMPARE(Titles::percentDecoded(OptionalText(input)), OptionalText(expected));
    QCOMPARE(Titles::percentDecoded(none), none);
}

void TitlesTest::cleaning_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The override character is removed, but the letters after it keep their stored order and are
    // not reversed.
    QTest::newRow("right-to-left override") << QString::fromUtf8("Band\u202Egnos") << "Bandgnos";
    QTest::newRow("every embedding, override and isolate")
        << QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j")
        << "abcdefghij";
    // Only the formatting characters go; letters of right-to-left scripts stay.
    QTest::newRow("right-to-left script stays")
        << QString::fromUtf8("שלום - سلام") << QString::fromUtf8("שלום - سلام");
    // The length 10 is given so the embedded NUL does not end the literal; `\xC2\x85` is the UTF-8
    // form of a C1 control, and all four kinds are dropped.
    QTest::newRow("nul, escape, delete, C1") << QString::fromUtf8(QByteArray("a\0b\x1B"
                                                                             "c\x7F"
                                                                             "d\xC2\x85"
                                                                             "e",
                                                                             10))
                                             << "abcde";
    // Each break or tab becomes one blank without merging, so `\r\n` gives two blanks: "Band" + "
    // " + "-" + " " + "Song".
    QTest::newRow("tab and line breaks become blanks") << "Band\r\n-\tSong"
                                                       << "Band  - Song";
}

// What a title may hold once it is shown: nothing a label or a terminal acts on.
void TitlesTest::cleaning()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Titles::cleaned(input), expected);
}

void TitlesTest::stationBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // These bytes are not valid UTF-8, and the row expects them to be read as windows-1251.
    QTest::newRow("windows-1251") << QByteArray(
                                         "\xCA\xE8\xED\xEE - \xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8")
                                  << QString::fromUtf8("Кино - Группа крови");
    // Valid UTF-8 is decoded as such, and the override is then removed like any other.
    QTest::newRow("utf-8 with an override") << QByteArray("Band \xE2\x80\xAE- Song") << "Band - Song";
    // The length 16 keeps the trailing NUL; ESC and NUL are dropped, while the printable "[2J"
    // after the escape stays.
    QTest::newRow("controls") << QByteArray("Band\x1B[2J\x00 - Song", 16) << "Band[2J - Song";
}

// Raw title bytes, as a stream carries them, become readable and clean text.
void TitlesTest::stationBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(Titles::fromStationBytes(bytes), expected);
}

void TitlesTest::segmentBeforeStationName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // Only a bar with a blank on each side separates; the first piece that isn't empty is returned
    // without its blanks, and if every piece is empty the result is empty.
    QTest::newRow("station after bar") << "Artist - Title | Station"
                                       << "Artist - Title";
    QTest::newRow("leading empty piece") << " | Artist - Title"
                                         << "Artist - Title";
    QTest::newRow("bar without blanks") << "A|B"
                                        << "A|B";
    QTest::newRow("only separators") << " |  | "
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TitlesTest::segmentBeforeStationName()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(Titles::firstTitleSegment(title), expected);
}

void TitlesTest::bassSplit_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<OptionalText>("artist");
    QTest::addColumn<OptionalText>("track");
    // The rows show the rule: if some hyphen has a blank beside it, only such hyphens split, and
    // the blanks stay on the pieces; otherwise every hyphen splits. The first and last pieces
    // become artist and track.
    QTest::newRow("blanks kept") << "Artist - Song" << text("Artist ") << text(" Song");
    QTest::newRow("empty title") << "" << text("") << none;
    QTest::newRow("no hyphen: artist only") << "Solo" << text("Solo") << none;
    QTest::newRow("middle pieces dropped") << "A-B-C" << text("A") << text("C");
    // There is no special case for header-like text; the single hyphen splits it.
    QTest::newRow("station header") << "icy-name:Jazz" << text("icy") << text("name:Jazz");
    QTest::newRow("trailing hyphen") << "Artist-" << text("Artist") << text("");
    QTest::newRow("escapes decoded") << "AC%2FDC-Back%20in%20Black" << text("AC/DC") << text("Back in Black");
    // With no hyphen, this splitter gives only an artist, and the percent sign without hex digits
    // survives decoding.
    QTest::newRow("literal percent kept") << "100% Love" << text("100% Love") << none;
    QTest::newRow("hyphenated artist")
        << "Jay-Z - Empire State of Mind" << text("Jay-Z ") << text(" Empire State of Mind");
    QTest::newRow("hyphenated track") << "Artist - Rock-n-Roll" << text("Artist ") << text(" Rock-n-Roll");
    QTest::newRow("spaced pieces, middle dropped") << "A - B-C - D" << text("A ") << text(" D");
    // Decoding runs before cleaning: the escape becomes an override character, which cleaning then
    // removes.
    QTest::newRow("override decoded, then removed")
        << "%E2%80%AEniaga - Song" << text("niaga ") << text(" Song");
}

void TitlesTest::bassSplit()
{
    QFETCH(QString, title);
    QFETCH(OptionalText, artist);
    QFETCH(OptionalText, track);
    // The parentheses keep the comma inside the braces from being read as a separator of the
    // macro's arguments.
    QCOMPARE(Titles::splitBassTitle(title), (TrackTitle{artist, track}));
}

void TitlesTest::streamSplit_data()
{
    QTest::addColumn<OptionalText>("title");
    QTest::addColumn<OptionalText>("artist");
    QTest::addColumn<OptionalText>("track");
    QTest::newRow("no title") << none << none << none;
    QTest::newRow("blanks kept") << text("Artist - Title") << text("Artist ") << text(" Title");
    // Unlike the BASS splitter, a title with no hyphen fills both artist and track with the whole
    // text.
    QTest::newRow("no hyphen: both") << text("Jingle") << text("Jingle") << text("Jingle");
    QTest::newRow("middle pieces dropped") << text("A-B-C") << text("A") << text("C");
    QTest::newRow("literal percent kept") << text("100%-Love") << text("100%") << text("Love");
    QTest::newRow("escapes decoded") << text("Sigur%20R%C3%B3s-Hoppípolla") << text("Sigur Rós")
                                     << text("Hoppípolla");
    QTest::newRow("hyphenated artist")
        << text("Jay-Z - Empire State of Mind") << text("Jay-Z ") << text(" Empire State of Mind");
    QTest::newRow("hyphenated both sides")
        << text("Sleater-Kinney - Jumpers-Remix") << text("Sleater-Kinney ") << text(" Jumpers-Remix");
    // A blank on only one side is enough for the hyphen to count as spaced, so "Title" keeps no
    // blank while "Artist " keeps one.
    QTest::newRow("hyphen without blanks on one side")
        << text("Artist -Title") << text("Artist ") << text("Title");
    // `%00` and both direction characters are decoded first and then removed, including the
    // isolate at the end.
    QTest::newRow("nul and override decoded, then removed")
        << text("Band%00%E2%80%AE - Song%E2%81%A7") << text("Band ") << text(" Song");
}

void TitlesTest::streamSplit()
{
    QFETCH(OptionalText, title);
    QFETCH(OptionalText, artist);
    QFETCH(OptionalText, track);
    QCOMPARE(Titles::splitStreamTitle(title), (TrackTitle{artist, track}));
}

void TitlesTest::mediaPlayerSplit_data()
{
    QTest::addColumn<OptionalText>("title");
    QTest::addColumn<OptionalText>("artist");
    QTest::addColumn<OptionalText>("track");
    QTest::newRow("no title") << none << none << none;
    // This splitter separates at " - " and drops the blanks around it, but the blank left before a
    // removed bracket stays.
    QTest::newRow("bracket removed, blank stays")
        << text("Artist - Song (Live)") << text("Artist") << text("Song ");
    QTest::newRow("no separator: both") << text("[Ad] Break") << text(" Break") << text(" Break");
    // The word joined to the closing bracket is removed with the bracket.
    QTest::newRow("word after bracket removed") << text("A - B (Remix)ed") << text("A") << text("B ");
    QTest::newRow("hyphen without blanks kept")
        << text("Rock-n-Roll - Hit") << text("Rock-n-Roll") << text("Hit");
    QTest::newRow("middle pieces dropped") << text("A - B - C") << text("A") << text("C");
    // This splitter does no percent decoding; escapes reach the result as text.
    QTest::newRow("escapes left to the engine") << text("AC%2FDC - T") << text("AC%2FDC") << text("T");
}

void TitlesTest::mediaPlayerSplit()
{
    QFETCH(OptionalText, title);
    QFETCH(OptionalText, artist);
    QFETCH(OptionalText, track);
    QCOMPARE(Titles::splitMediaPlayerTitle(title), (TrackTitle{artist, track}));
}

QTEST_GUILESS_MAIN(TitlesTest)
#include "tst_playback_titles.moc"
