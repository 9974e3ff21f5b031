/*
 * Implements the JSON layer's errors, date conversions, decoder and encoder. A DecodingError
 * carries a kind, a coding path of keys and "[n]" indices, and a message; prependingPath adds
 * outer components as an error passes outward. The default decoder and encoder store dates as
 * seconds since 2001-01-01 UTC, and a decoder can be given another date rule. arrayElements splits
 * a top-level array into raw slices without parsing them, so that parseElement can parse each
 * slice alone. The value readers check null first (valueNotFound), then type (typeMismatch), then
 * range (dataCorrupted).
 */
#include "data/json/jsoncoding.h"

#include <QJsonParseError>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceDateMSecs = 978307200000;

// Names the found type in typeMismatch messages; an undefined value, as from a missing key, reads
// as "nothing".
QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Components are joined with dots, except those starting with "[", which attach directly:
// {"stations", "[3]", "name"} gives "stations[3].name".
QString joinPath(const QStringList &path)
{
    QString text;
    for (const QString &component : path) {
        if (!text.isEmpty() && !component.startsWith(u'[')) {
            text += u'.';
        }
        text += component;
    }
    return text;
}

} // namespace

std::optional<qint64> jsonWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const QVariant variant = value.toVariant();
    // When the value reports itself as a LongLong, the integer is taken directly and does not pass
    // through double.
    if (variant.typeId() == QMetaType::LongLong) {
        return variant.toLongLong();
    }
    const double number = value.toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    // NaN, infinities, fractions and values outside qint64 give nothing: 3.0 gives 3, while 3.5
    // and 1e19 give nullopt.
    if (!std::isfinite(number) || std::trunc(number) != number || number >= limit || number < -limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

namespace {

void throwIfNull(const QJsonValue &value, const QString &expectedType)
{
    // A JSON null and a missing (undefined) value both count as not found.
    if (value.isNull() || value.isUndefined()) {
        throw DecodingError::valueNotFound(expectedType);
    }
}

double readNumber(const QJsonValue &value)
{
    throwIfNull(value, QStringLiteral("Double"));
    if (!value.isDouble()) {
        throw DecodingError::typeMismatch(QStringLiteral("Double"), value);
    }
    return value.toDouble();
}

} // namespace

DecodingError::DecodingError(Kind kind, QStringList codingPath, QString debugDescription)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
{}

DecodingError DecodingError::keyNotFound(const QString &key, QStringList codingPath)
{
    // The missing key is appended, so the path ends at the key that was looked for.
    codingPath.append(key);
    return DecodingError(Kind::KeyNotFound, std::move(codingPath),
                         QStringLiteral("No value associated with key \"%1\".").arg(key));
}

DecodingError DecodingError::typeMismatch(const QString &expectedType, const QJsonValue &found,
                                          QStringList codingPath)
{
    return DecodingError(
        Kind::TypeMismatch, std::move(codingPath),
        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expectedType, jsonTypeName(found)));
}

DecodingError DecodingError::valueNotFound(const QString &expectedType, QStringList codingPath)
{
    return DecodingError(Kind::ValueNotFound, std::move(codingPath),
                         QStringLiteral("Expected %1 value but found null instead.").arg(expectedType));
}

DecodingError DecodingError::dataCorrupted(const QString &debugDescription, QStringList codingPath)
{
    return DecodingError(Kind::DataCorrupted, std::move(codingPath), debugDescription);
}

QString DecodingError::codingPathText() const
{
    return joinPath(m_codingPath);
}

QString DecodingError::description() const
{
    if (m_codingPath.isEmpty()) {
        return m_debugDescription;
    }
    // A path is added after the message, as in ` (at "stations[3].name")`.
    return QStringLiteral("%1 (at \"%2\")").arg(m_debugDescription, codingPathText());
}

DecodingError DecodingError::prependingPath(const QString &component) const
{
    // Works on a copy and leaves this error unchanged, so a caught error can be thrown again with
    // an outer key in front.
    DecodingError copy = *this;
    copy.m_codingPath.prepend(component);
    return copy;
}

EncodingError::EncodingError(QString debugDescription, QStringList codingPath)
    : m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
{}

QString EncodingError::description() const
{
    if (m_codingPath.isEmpty()) {
        return m_debugDescription;
    }
    return QStringLiteral("%1 (at \"%2\")").arg(m_debugDescription, joinPath(m_codingPath));
}

EncodingError EncodingError::prependingPath(const QString &component) const
{
    EncodingError copy = *this;
    copy.m_codingPath.prepend(component);
    return copy;
}

double secondsSinceReferenceDate(const QDateTime &date)
{
    // Milliseconds relative to 2001-01-01, divided by 1000: 2001-01-01T00:01:00Z gives 60.0.
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds)
{
    // Far beyond any real date, and beyond what converts to a 64-bit count of milliseconds.
    constexpr double limitMSecs = 9.0e18;
    // The value is rounded to whole milliseconds before the reference is added, so 60.0004 s
    // becomes 60000 ms after the reference.
    const double msecs = std::round(seconds * 1000.0) + static_cast<double>(referenceDateMSecs);
    // Non-finite or huge input gives an invalid QDateTime; the default date rule turns that into
    // "Date out of range."
    if (!std::isfinite(msecs) || std::fabs(msecs) > limitMSecs)
        return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

QString formatInternetDateTime(const QDateTime &date)
{
    // Converted to UTC first, so the trailing Z holds; sub-second parts are dropped.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

JSONDecoder::JSONDecoder()
    : m_dateRule([](const QJsonValue &value) {
        const double seconds = readNumber(value);
        const QDateTime date = dateFromSecondsSinceReferenceDate(seconds);
        if (!date.isValid()) {
            throw DecodingError::dataCorrupted(QStringLiteral("Date out of range."));
        }
        return date;
    })
{}

JSONDecoder::JSONDecoder(DateRule dateRule)
    : m_dateRule(std::move(dateRule))
{}

QDateTime JSONDecoder::decodeDate(const QJsonValue &value) const
{
    throwIfNull(value, QStringLiteral("Date"));
    // A decoder given an empty DateRule has no rule, and it throws here instead of calling an
    // empty function.
    if (!m_dateRule) {
        throw DecodingError::dataCorrupted(QStringLiteral("No date rule."));
    }
    return m_dateRule(value);
}

DecodeResult<QJsonValue> JSONDecoder::parse(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A syntax error is reported with Qt's own message; an empty byte array also fails here.
    if (parseError.error != QJsonParseError::NoError) {
        return DecodingError::dataCorrupted(
            QStringLiteral("The given data was not valid JSON: %1.").arg(parseError.errorString()));
    }
    if (document.isNull()) {
        return DecodingError::dataCorrupted(QStringLiteral("The given data was not valid JSON."));
    }
    if (document.isArray()) {
        return QJsonValue(document.array());
    }
    // Anything that is not an array is taken as an object.
    return QJsonValue(document.object());
}

namespace {

bool isJsonWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipWhiteSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isJsonWhiteSpace(text.at(at)))
        ++at;
    return at;
}

DecodingError malformedArray(const QString &what)
{
    return DecodingError::dataCorrupted(QStringLiteral("The given data was not valid JSON: %1.").arg(what));
}

// Where the value starting at `start` ends: at the first comma or closing bracket of the array
// outside strings and nested values; -1 when the text ends first or a bracket closes too much.
qsizetype endOfElement(QByteArrayView text, qsizetype start)
{
    int depth = 0;
    bool inString = false;
    // Inside a string, a backslash skips the next character, so an escaped quote does not end the
    // string, and brackets and commas in strings are ignored.
    for (qsizetype at = start; at < text.size(); ++at) {
        const char c = text.at(at);
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            // At depth 0 a "]" closes the outer array and ends the last element, while an
            // unmatched "}" makes the array malformed.
            if (depth == 0)
                return c == ']' ? at : -1;
            --depth;
            break;
        case ',':
            if (depth == 0)
                return at;
            break;
        default:
            break;
        }
    }
    return -1;
}

} // namespace

std::optional<DecodeResult<QList<QByteArrayView>>> JSONDecoder::arrayElements(const QByteArray &bytes)
{
    const QByteArrayView text(bytes);
    qsizetype at = skipWhiteSpace(text, 0);
    // When the top-level value is not an array, including on empty or blank input, the result is
    // nullopt rather than an error.
    if (at == text.size() || text.at(at) != '[')
        return std::nullopt;
    // The slices are views into `bytes`, which must outlive them and stay unchanged.
    QList<QByteArrayView> elements;
    at = skipWhiteSpace(text, at + 1);
    // "[]" and "[ ]" give an empty list.
    if (at < text.size() && text.at(at) == ']') {
        ++at;
    } else {
        while (true) {
            // Slices are only split here, not checked; a bad value such as `tru` fails only when
            // parseElement reads it.
            const qsizetype end = endOfElement(text, at);
            if (end < 0)
                return malformedArray(QStringLiteral("unterminated array"));
            // Whitespace around an element is trimmed: `[ 1 , {"a":[2,3]} ]` gives the slices `1`
            // and `{"a":[2,3]}`.
            QByteArrayView element = text.sliced(at, end - at).trimmed();
            // An empty slice, as in "[1,,2]" or "[1,]", counts as a missing value.
            if (element.isEmpty())
                return malformedArray(QStringLiteral("missing value"));
            elements.append(element);
            at = end + 1;
            if (text.at(end) == ']')
                break;
        }
    }
    // Only whitespace may follow the closing bracket.
    if (skipWhiteSpace(text, at) != text.size())
        return malformedArray(QStringLiteral("garbage at the end of the document"));
    return elements;
}

DecodeResult<QJsonValue> JSONDecoder::parseElement(QByteArrayView text)
{
    // The parser takes arrays and objects only: the element is read as an array of one.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    const DecodeResult<QJsonValue> parsed = parse(wrapped);
    if (!parsed)
        return parsed.error();
    const QJsonArray array = parsed.value().toArray();
    // Text that wraps to no value or to several, such as empty text or "1,2", is refused.
    if (array.size() != 1)
        return malformedArray(QStringLiteral("missing value separator"));
    return array.at(0);
}

// Dates are written as seconds since 2001-01-01 UTC by default, matching the default decoder's
// rule.
JSONEncoder::JSONEncoder()
    : m_dateRule([](const QDateTime &date) -> QJsonValue { return secondsSinceReferenceDate(date); })
{}

JSONEncoder::JSONEncoder(DateRule dateRule)
    : m_dateRule(std::move(dateRule))
{}

QJsonValue JSONEncoder::encodeDate(const QDateTime &date) const
{
    // Invalid dates are refused before the rule runs, so no date rule ever receives one.
    if (!date.isValid()) {
        throw EncodingError(QStringLiteral("Invalid date."));
    }
    return m_dateRule(date);
}

QByteArray JSONEncoder::toJson(const QJsonValue &value)
{
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    // Single values: wrap in an array and strip the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strips the brackets of the wrapped array: the string "a" is written as ["a"] and returned as
    // "a", and the number 5 as 5.
    return wrapped.mid(1, wrapped.size() - 2);
}

QString JSONValueReader<QString>::read(const QJsonValue &value, const JSONDecoder &)
{
    throwIfNull(value, QStringLiteral("String"));
    if (!value.isString()) {
        throw DecodingError::typeMismatch(QStringLiteral("String"), value);
    }
    return value.toString();
}

bool JSONValueReader<bool>::read(const QJsonValue &value, const JSONDecoder &)
{
    throwIfNull(value, QStringLiteral("Bool"));
    if (!value.isBool()) {
        throw DecodingError::typeMismatch(QStringLiteral("Bool"), value);
    }
    return value.toBool();
}

qint64 JSONValueReader<qint64>::read(const QJsonValue &value, const JSONDecoder &)
{
    throwIfNull(value, QStringLiteral("Int"));
    // A non-number gets typeMismatch, while a fractional or out-of-range number gets dataCorrupted
    // with its value in the message.
    if (!value.isDouble()) {
        throw DecodingError::typeMismatch(QStringLiteral("Int"), value);
    }
    const std::optional<qint64> number = jsonWholeNumber(value);
    if (!number) {
        throw DecodingError::dataCorrupted(
            QStringLiteral("Parsed JSON number <%1> does not fit in Int.").arg(value.toDouble()));
    }
    return *number;
}

int JSONValueReader<int>::read(const QJsonValue &value, const JSONDecoder &decoder)
{
    const qint64 number = JSONValueReader<qint64>::read(value, decoder);
    // The value is read as 64-bit first and then narrowed, so 3000000000 passes the first check
    // and fails here.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        throw DecodingError::dataCorrupted(
            QStringLiteral("Parsed JSON number <%1> does not fit in Int32.").arg(number));
    }
    return static_cast<int>(number);
}

double JSONValueReader<double>::read(const QJsonValue &value, const JSONDecoder &)
{
    return readNumber(value);
}

QDateTime JSONValueReader<QDateTime>::read(const QJsonValue &value, const JSONDecoder &decoder)
{
    // The null check and the date rule both come from the decoder passed in.
    return decoder.decodeDate(value);
}

QJsonObject JSONValueReader<QJsonObject>::read(const QJsonValue &value, const JSONDecoder &)
{
    throwIfNull(value, QStringLiteral("Dictionary"));
    if (!value.isObject()) {
        throw DecodingError::typeMismatch(QStringLiteral("Dictionary"), value);
    }
    return value.toObject();
}

QJsonArray JSONValueReader<QJsonArray>::read(const QJsonValue &value, const JSONDecoder &)
{
    throwIfNull(value, QStringLiteral("Array"));
    if (!value.isArray()) {
        throw DecodingError::typeMismatch(QStringLiteral("Array"), value);
    }
    return value.toArray();
}

// Construction throws unless the value is an object, so every later read from the reader works on
// an object.
JSONObjectReader::JSONObjectReader(const QJsonValue &value, const JSONDecoder &decoder)
    : m_object(JSONValueReader<QJsonObject>::read(value, decoder))
    , m_decoder(decoder)
{}
