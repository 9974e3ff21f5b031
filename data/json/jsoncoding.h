#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

// JSON coding of the records exchanged with the backend and stored in the settings.
//
// Records decode with `static DecodeResult<X> decode(const QJsonValue &, const JSONDecoder &)` and
// encode with `EncodeResult<QJsonValue> encode(const JSONEncoder &) const` (or a QJsonObject). Inside
// those functions the readers below throw DecodingError/EncodingError; decodeCatching() and
// encodeCatching() turn them into result values, so no exception ever leaves a record's API.

// A value or the error that kept it from being made.
template<typename T, typename E>
class Result
{
public:
    Result(T value)
        : m_content(std::in_place_index<0>, std::move(value))
    {}
    Result(E error)
        : m_content(std::in_place_index<1>, std::move(error))
    {}

    bool hasValue() const { return m_content.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Only valid when hasValue().
    const T &value() const & { return std::get<0>(m_content); }
    T &value() & { return std::get<0>(m_content); }
    T &&value() && { return std::get<0>(std::move(m_content)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    // Only valid when !hasValue().
    const E &error() const { return std::get<1>(m_content); }

    std::optional<T> toOptional() const & { return hasValue() ? std::optional<T>(value()) : std::nullopt; }

private:
    std::variant<T, E> m_content;
};

// Why a JSON value could not be decoded, and where.
class DecodingError
{
public:
    enum class Kind {
        KeyNotFound,   // a required key is missing
        TypeMismatch,  // a value has another JSON type than expected
        ValueNotFound, // a required value is null
        DataCorrupted, // the value has the right type but not a valid content (also: malformed JSON)
    };

    DecodingError(Kind kind, QStringList codingPath, QString debugDescription);

    // The path ends with the missing key.
    static DecodingError keyNotFound(const QString &key, QStringList codingPath = {});
    static DecodingError typeMismatch(const QString &expectedType, const QJsonValue &found,
                                      QStringList codingPath = {});
    static DecodingError valueNotFound(const QString &expectedType, QStringList codingPath = {});
    static DecodingError dataCorrupted(const QString &debugDescription, QStringList codingPath = {});

    Kind kind() const { return m_kind; }
    // Keys from the outermost value inwards; array positions are written "[n]".
    QStringList codingPath() const { return m_codingPath; }
    QString codingPathText() const;
    // What went wrong, without the path ("Cannot decode date string 2025-13-01").
    QString debugDescription() const { return m_debugDescription; }
    // Readable text for diagnostics: the debug description followed by the path when there is one.
    QString description() const;

    // The same error seen from the enclosing value, which reached this one through `component`.
    DecodingError prependingPath(const QString &component) const;

private:
    Kind m_kind;
    QStringList m_codingPath;
    QString m_debugDescription;
};

// Why a value could not be encoded (for example a date that is not valid).
class EncodingError
{
public:
    explicit EncodingError(QString debugDescription, QStringList codingPath = {});

    QStringList codingPath() const { return m_codingPath; }
    QString debugDescription() const { return m_debugDescription; }
    QString description() const;
    EncodingError prependingPath(const QString &component) const;

private:
    QStringList m_codingPath;
    QString m_debugDescription;
};

template<typename T>
using DecodeResult = Result<T, DecodingError>;
template<typename T>
using EncodeResult = Result<T, EncodingError>;

class JSONDecoder;

// A type with `static DecodeResult<X> decode(const QJsonValue &, const JSONDecoder &)`.
template<typename T>
concept JSONDecodable = requires(const QJsonValue &value, const JSONDecoder &decoder)
{
    {
        T::decode(value, decoder).hasValue()
        } -> std::convertible_to<bool>;
};

// The value type a JSONDecodable record decodes into (RadioItemPtr for RadioItemModel).
template<JSONDecodable T>
using DecodedType =
    std::remove_cvref_t<decltype(T::decode(QJsonValue(), std::declval<const JSONDecoder &>()).value())>;

// Decodes JSON text and dates; the date rule is the only setting.
class JSONDecoder
{
public:
    // Reads one date value. Throws DecodingError (path relative to the value) when it is not a date.
    using DateRule = std::function<QDateTime(const QJsonValue &)>;

    // Default rule: a JSON number of seconds since 2001-01-01T00:00:00Z, fraction allowed.
    JSONDecoder();
    explicit JSONDecoder(DateRule dateRule);

    // Throws DecodingError. For use inside decode() implementations.
    QDateTime decodeDate(const QJsonValue &value) const;

    // Parses JSON text into a value; malformed text is a DataCorrupted error.
    static DecodeResult<QJsonValue> parse(const QByteArray &bytes);

    template<JSONDecodable T>
    DecodeResult<DecodedType<T>> decode(const QByteArray &bytes) const
    {
        const DecodeResult<QJsonValue> parsed = parse(bytes);
        if (!parsed) {
            return parsed.error();
        }
        return T::decode(parsed.value(), *this);
    }

    // The texts of a JSON array's elements, found without building the array: none when the text
    // is not an array; a malformed array is a DataCorrupted error. The views point into `bytes`.
    static std::optional<DecodeResult<QList<QByteArrayView>>> arrayElements(const QByteArray &bytes);
    // Parses the text of one element of an array; malformed text is a DataCorrupted error.
    static DecodeResult<QJsonValue> parseElement(QByteArrayView text);

    // A JSON array of T, as in the favourites reply: one bad element fails the whole list. The
    // elements are parsed one at a time, so a long array never exists as one parsed document.
    template<JSONDecodable T>
    DecodeResult<QList<DecodedType<T>>> decodeArray(const QByteArray &bytes) const
    {
        return decodeArrayKeeping<T>(bytes, [](const DecodedType<T> &) { return true; });
    }
    template<JSONDecodable T>
    DecodeResult<QList<DecodedType<T>>> decodeArray(const QJsonValue &value) const;
    // As decodeArray(), keeping only the elements `keep` takes (called in order with each decoded
    // element); every element is still decoded, so one bad element still fails the whole list.
    template<JSONDecodable T, typename Keep>
    DecodeResult<QList<DecodedType<T>>> decodeArrayKeeping(const QByteArray &bytes, Keep keep) const;

private:
    DateRule m_dateRule;
};

// Encodes dates (the only setting) and turns records into compact JSON text.
class JSONEncoder
{
public:
    // Throws EncodingError when the date cannot be written.
    using DateRule = std::function<QJsonValue(const QDateTime &)>;

    // Default rule: a JSON number of seconds since 2001-01-01T00:00:00Z, with fraction.
    JSONEncoder();
    explicit JSONEncoder(DateRule dateRule);

    // Throws EncodingError. For use inside encode() implementations.
    QJsonValue encodeDate(const QDateTime &date) const;

    // Compact JSON text of a record that has `encode(const JSONEncoder &) const`.
    template<typename T>
    EncodeResult<QByteArray> encode(const T &record) const
    {
        const auto encoded = record.encode(*this);
        if (!encoded) {
            return encoded.error();
        }
        return toJson(QJsonValue(encoded.value()));
    }

    static QByteArray toJson(const QJsonValue &value);

private:
    DateRule m_dateRule;
};

// Seconds since 2001-01-01T00:00:00Z, the default date form of the coders.
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

// A JSON number that is a whole number within 64 bits (5 and 5.0, not 5.5); else empty.
std::optional<qint64> jsonWholeNumber(const QJsonValue &value);

// ISO 8601 internet date-time in UTC without fraction: 2025-03-01T14:05:09Z.
QString formatInternetDateTime(const QDateTime &date);

// Runs a decoding body that may throw DecodingError and returns its value or the error.
template<typename F>
auto decodeCatching(F &&body) -> DecodeResult<std::invoke_result_t<F>>
{
    try {
        return std::forward<F>(body)();
    } catch (const DecodingError &error) {
        return error;
    }
}

template<typename F>
auto encodeCatching(F &&body) -> EncodeResult<std::invoke_result_t<F>>
{
    try {
        return std::forward<F>(body)();
    } catch (const EncodingError &error) {
        return error;
    }
}

// Reads single JSON values as C++ types, throwing DecodingError (path relative to the value).
// Supported: QString, bool, qint64, int, double, QDateTime (through the decoder's date rule),
// QJsonObject, QJsonArray and every JSONDecodable record.
template<typename T>
struct JSONValueReader;

template<>
struct JSONValueReader<QString>
{
    static QString read(const QJsonValue &value, const JSONDecoder &decoder);
};
template<>
struct JSONValueReader<bool>
{
    static bool read(const QJsonValue &value, const JSONDecoder &decoder);
};
template<>
struct JSONValueReader<qint64>
{
    static qint64 read(const QJsonValue &value, const JSONDecoder &decoder);
};
template<>
struct JSONValueReader<int>
{
    static int read(const QJsonValue &value, const JSONDecoder &decoder);
};
template<>
struct JSONValueReader<double>
{
    static double read(const QJsonValue &value, const JSONDecoder &decoder);
};
template<>
struct JSONValueReader<QDateTime>
{
    static QDateTime read(const QJsonValue &value, const JSONDecoder &decoder);
};
template<>
struct JSONValueReader<QJsonObject>
{
    static QJsonObject read(const QJsonValue &value, const JSONDecoder &decoder);
};
template<>
struct JSONValueReader<QJsonArray>
{
    static QJsonArray read(const QJsonValue &value, const JSONDecoder &decoder);
};

// Reads the keys of one JSON object. Every accessor throws DecodingError with the full path below
// this object; wrap the caller in decodeCatching().
class JSONObjectReader
{
public:
    // Throws TypeMismatch when the value is not an object.
    JSONObjectReader(const QJsonValue &value, const JSONDecoder &decoder);

    const JSONDecoder &decoder() const { return m_decoder; }
    const QJsonObject &object() const { return m_object; }
    bool contains(const QString &key) const { return m_object.contains(key); }

    // Missing key: KeyNotFound; null: ValueNotFound; wrong type or content: the reader's error.
    template<typename T>
    T required(const QString &key) const
    {
        if (!m_object.contains(key)) {
            throw DecodingError::keyNotFound(key);
        }
        return readValue<T>(key);
    }

    // Missing key or null: empty; any other defect still fails.
    template<typename T>
    std::optional<T> ifPresent(const QString &key) const
    {
        if (!m_object.contains(key) || m_object.value(key).isNull()) {
            return std::nullopt;
        }
        return readValue<T>(key);
    }

    // Missing key, null, wrong type or rejected content: empty. Never fails.
    template<typename T>
    std::optional<T> lenient(const QString &key) const
    {
        try {
            return ifPresent<T>(key);
        } catch (const DecodingError &) {
            return std::nullopt;
        }
    }

    // Records: `required<RadioStreamModel>` gives what RadioStreamModel::decode gives.
    template<JSONDecodable T>
    DecodedType<T> requiredRecord(const QString &key) const
    {
        if (!m_object.contains(key)) {
            throw DecodingError::keyNotFound(key);
        }
        return readRecord<T>(m_object.value(key), key);
    }

    // A required array whose elements are records; one bad element fails the whole array.
    template<JSONDecodable T>
    QList<DecodedType<T>> requiredRecordArray(const QString &key) const
    {
        const QJsonArray array = required<QJsonArray>(key);
        QList<DecodedType<T>> records;
        records.reserve(array.size());
        for (qsizetype index = 0; index < array.size(); ++index) {
            auto element = T::decode(array.at(index), m_decoder);
            if (!element) {
                throw element.error().prependingPath(QStringLiteral("[%1]").arg(index)).prependingPath(key);
            }
            records.append(std::move(element).value());
        }
        return records;
    }

private:
    template<typename T>
    T readValue(const QString &key) const
    {
        try {
            return JSONValueReader<T>::read(m_object.value(key), m_decoder);
        } catch (const DecodingError &error) {
            throw error.prependingPath(key);
        }
    }

    template<JSONDecodable T>
    DecodedType<T> readRecord(const QJsonValue &value, const QString &key) const
    {
        auto record = T::decode(value, m_decoder);
        if (!record) {
            throw record.error().prependingPath(key);
        }
        return std::move(record).value();
    }

    QJsonObject m_object;
    const JSONDecoder &m_decoder;
};

template<JSONDecodable T>
DecodeResult<QList<DecodedType<T>>> JSONDecoder::decodeArray(const QJsonValue &value) const
{
    return decodeCatching([&] {
        const QJsonArray array = JSONValueReader<QJsonArray>::read(value, *this);
        QList<DecodedType<T>> records;
        records.reserve(array.size());
        for (qsizetype index = 0; index < array.size(); ++index) {
            auto element = T::decode(array.at(index), *this);
            if (!element) {
                throw element.error().prependingPath(QStringLiteral("[%1]").arg(index));
            }
            records.append(std::move(element).value());
        }
        return records;
    });
}

template<JSONDecodable T, typename Keep>
DecodeResult<QList<DecodedType<T>>> JSONDecoder::decodeArrayKeeping(const QByteArray &bytes, Keep keep) const
{
    QList<DecodedType<T>> records;
    const std::optional<DecodeResult<QList<QByteArrayView>>> elements = arrayElements(bytes);
    if (!elements) {
        // Not an array: parsed whole, so the error names what was found instead.
        const DecodeResult<QJsonValue> parsed = parse(bytes);
        if (!parsed) {
            return parsed.error();
        }
        auto whole = decodeArray<T>(parsed.value());
        if (!whole) {
            return whole.error();
        }
        for (auto &element : whole.value()) {
            if (keep(element)) {
                records.append(std::move(element));
            }
        }
        return records;
    }
    if (!*elements) {
        return elements->error();
    }
    for (qsizetype index = 0; index < elements->value().size(); ++index) {
        const DecodeResult<QJsonValue> parsed = parseElement(elements->value().at(index));
        if (!parsed) {
            return parsed.error();
        }
        auto element = T::decode(parsed.value(), *this);
        if (!element) {
            return element.error().prependingPath(QStringLiteral("[%1]").arg(index));
        }
        if (keep(element.value())) {
            records.append(std::move(element).value());
        }
    }
    return records;
}
