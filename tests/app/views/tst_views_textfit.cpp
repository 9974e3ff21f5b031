// Every text of every state the snapshot tool renders fits where it stands: no line breaks inside a
// word, no text wider than its item unless the item elides on purpose, no wrapping text that runs
// out of room, no text that runs off the window. CTest runs it once in English and once in Russian
// (LANG); the states come in both sizes (320 and 400 wide). With PELLARIN_SNAPSHOT_DIR set the
// pictures are written there too.

#include "app/views/translations.h"
#include "localbackend/localbackend.h"
#include "tests/support/snapshotrender.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QFontMetricsF>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <climits>

namespace {

using State = MainViewSnapshot::State;

// The values of QQuickText's and QQuickTextEdit's enumerations that the checks read.
constexpr int noWrap = 0;
constexpr int elideNone = 3;
constexpr int fixedSize = 0;

// Texts look the same in both styles: the dark twin of a light state adds nothing here.
QList<State> statesToCheck()
{
    const QList<State> all = MainViewSnapshot::namedStates();
    QSet<QString> names;
    for (const State &state : all)
        names.insert(state.name);
    QList<State> kept;
    for (const State &state : all) {
        const bool darkTwin = state.name.endsWith(QLatin1String("-dark")) &&
                              names.contains(state.name.chopped(5) + QStringLiteral("-light"));
        if (!darkTwin)
            kept.append(state);
    }
    return kept;
}

bool isShown(const QQuickItem *item)
{
    return item->isVisible() && item->opacity() > 0.01 && item->width() > 0 && item->height() > 0;
}

bool insideClip(const QQuickItem *item)
{
    for (const QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->clip())
            return true;
    }
    return false;
}

QString plainTextOf(const QQuickItem *item)
{
    const QString text = item->property("text").toString();
    // Styled and rich texts: their characters without the markup.
    if (item->property("textFormat").toInt() != Qt::PlainText && Qt::mightBeRichText(text))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

QString describe(const QQuickItem *item, const QString &text)
{
    const QString name = item->objectName().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(item->objectName());
    return QStringLiteral("\"%1\"%2").arg(text.simplified().left(80), name);
}

// The lines `text` is laid out in at `width`, as Qt Quick lays out a plain text.
struct LaidOutLine
{
    int start;
    int length;
    qreal naturalWidth;
};

QList<LaidOutLine> layOut(const QString &text, const QFont &font, qreal width, int wrapMode)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(wrapMode));
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    QList<LaidOutLine> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength(), line.naturalTextWidth()});
    }
    layout.endLayout();
    return lines;
}

// A line break between `before` and `after` splits a word: neither is a space and the first is no
// dash. An address counts as one word, so a break after its "/" or "." splits it too.
bool breaksInsideAWord(QChar before, QChar after)
{
    static const QString dashes = QStringLiteral("-\u2010\u2013\u2014");
    return !before.isSpace() && !after.isSpace() && !dashes.contains(before);
}

// Breaks between lines that fall inside a word, and words wider than the line, of a wrapping text.
void checkWrapping(const QQuickItem *item, const QString &text, qreal width, int wrapMode, int shownLines,
                   QStringList *problems)
{
    const QFont font = item->property("font").value<QFont>();
    const QList<LaidOutLine> lines = layOut(text, font, width, wrapMode);
    for (int index = 0; index < lines.size() && index < shownLines; ++index) {
        const LaidOutLine &line = lines.at(index);
        if (line.naturalWidth > width + 1) {
            problems->append(QStringLiteral("%1 has a line %2 wide in %3")
                                 .arg(describe(item, text))
                                 .arg(line.naturalWidth, 0, 'f', 0)
                                 .arg(width, 0, 'f', 0));
        }
        const int end = line.start + line.length;
        if (index + 1 < lines.size() && index + 1 < shownLines && end > 0 && end < text.size() &&
            breaksInsideAWord(text.at(end - 1), text.at(end))) {
            problems->append(QStringLiteral("%1 breaks inside a word: \"%2|%3\"")
                                 .arg(describe(item, text), text.mid(line.start, line.length).right(20),
                                      text.mid(end, 12)));
        }
    }
}

void checkText(const QQuickItem *item, const QQuickWindow &window, QStringList *problems)
{
    const QString text = plainTextOf(item);
    if (text.trimmed().isEmpty())
        return;
    const bool isTextEdit = item->inherits("QQuickTextEdit");
    const int wrapMode = item->property("wrapMode").toInt();
    const int elide = isTextEdit ? elideNone : item->property("elide").toInt();
    const qreal width = item->width() - item->property("leftPadding").toReal() - item->property("rightPadding").toReal();
    const qreal height = item->height() - item->property("topPadding").toReal() - item->property("bottomPadding").toReal();
    const qreal contentWidth = item->property("contentWidth").toReal();
    const qreal contentHeight = item->property("contentHeight").toReal();
    const bool truncated = item->property("truncated").toBool();

    if (wrapMode == noWrap && elide == elideNone && contentWidth > width + 1) {
        problems->append(QStringLiteral("%1 is cut: %2 wide in %3")
                             .arg(describe(item, text))
                             .arg(contentWidth, 0, 'f', 0)
                             .arg(width, 0, 'f', 0));
    }
    if (wrapMode != noWrap) {
        const int maximumLines = isTextEdit ? INT_MAX : item->property("maximumLineCount").toInt();
        if (truncated && maximumLines == INT_MAX)
            problems->append(QStringLiteral("%1 runs out of room and is cut").arg(describe(item, text)));
        else if (!truncated && contentHeight > height + 1 && !insideClip(item))
            problems->append(QStringLiteral("%1 is taller than its item: %2 in %3")
                                 .arg(describe(item, text))
                                 .arg(contentHeight, 0, 'f', 0)
                                 .arg(height, 0, 'f', 0));
        const int shownLines = isTextEdit ? INT_MAX : item->property("lineCount").toInt();
        checkWrapping(item, text, width, wrapMode, shownLines, problems);
    }
    if (item->property("fontSizeMode").toInt() != fixedSize) {
        const int wanted = item->property("font").value<QFont>().pixelSize();
        const int shown = item->property("fontInfo").value<QJSValue>().property(QStringLiteral("pixelSize")).toInt();
        if (shown > 0 && shown < wanted)
            problems->append(QStringLiteral("%1 shrinks from %2 px to %3 px").arg(describe(item, text)).arg(wanted).arg(shown));
    }
    // Text that runs past the window's right edge, where nothing clips it on purpose.
    const QRectF inWindow = item->mapRectToScene(QRectF(0, 0, qMax(item->width(), contentWidth), item->height()));
    if (!insideClip(item) && inWindow.right() > window.width() + 1 && inWindow.left() < window.width())
        problems->append(QStringLiteral("%1 runs off the window").arg(describe(item, text)));
}

void collectProblems(const QQuickItem *item, const QQuickWindow &window, QStringList *problems)
{
    if (!isShown(item))
        return;
    // Text fields scroll what is typed into them; their placeholders are texts of their own.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
        checkText(item, window, problems);
    for (const QQuickItem *child : item->childItems())
        collectProblems(child, window, problems);
}

} // namespace

class TextFitTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyTextFits_data();
    void everyTextFits();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<localbackend::LocalBackend> m_backend;
    std::unique_ptr<MainViewSnapshot> m_snapshot;
    QString m_language;
};

void TextFitTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // The pictures' own backend, as the snapshot tool has it: covers, logos and the catalogue.
    m_backend = std::make_unique<localbackend::LocalBackend>();
    QVERIFY(m_backend->listen());
    qputenv("PELLARIN_BACKEND_URL", m_backend->baseUrl().toString().toUtf8());
    m_language = translationLanguage(QLocale::system());
    m_snapshot = std::make_unique<MainViewSnapshot>();
}

void TextFitTest::cleanupTestCase()
{
    m_snapshot.reset();
}

void TextFitTest::everyTextFits_data()
{
    QTest::addColumn<int>("index");
    const QList<State> states = statesToCheck();
    const QString language = translationLanguage(QLocale::system());
    for (int index = 0; index < states.size(); ++index)
        QTest::newRow(qPrintable(states.at(index).name + QLatin1Char(' ') + language)) << index;
}

void TextFitTest::everyTextFits()
{
    QFETCH(int, index);
    const State state = statesToCheck().at(index);
    QStringList problems;
    QString error;
    const QImage rendered = TestSupport::renderAndKeep(
        *m_snapshot, state, &error,
        [&problems](QQuickWindow &window) { collectProblems(window.contentItem(), window, &problems); });
    QVERIFY2(!rendered.isNull(), qPrintable(error));
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 (%2): %3")
                                                .arg(state.name, m_language, problems.join(QStringLiteral("; ")))));
}

QTEST_MAIN(TextFitTest)
#include "tst_views_textfit.moc"
