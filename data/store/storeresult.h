#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

// A failure of the local store (opening, fetching or saving), with a readable description.
class StoreError
{
public:
    // What the failure says about the store file: its content is damaged (or it is no store at
    // all), or it cannot be written (a read-only or full disk, no permission), or another program
    // holds a lock on it (inUse: the file is whole and free again later), or what stands at its
    // path is not a file (notAFile: a named pipe, a socket, a device, never opened), or none of these.
    enum class Kind { other, damaged, notWritable, inUse, notAFile };

    explicit StoreError(QString description, Kind kind = Kind::other)
        : m_description(std::move(description))
        , m_kind(kind)
    {}

    QString description() const { return m_description; }
    Kind kind() const { return m_kind; }

private:
    QString m_description;
    Kind m_kind = Kind::other;
};

// The value of a store operation, or the error that stopped it.
template<typename T>
class StoreResult
{
public:
    StoreResult(T value)
        : m_state(std::move(value))
    {}
    StoreResult(StoreError error)
        : m_state(std::move(error))
    {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T &value() const { return std::get<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    // The value, or the fallback when the operation failed ("a failed fetch counts as no records").
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }
    const StoreError &error() const { return std::get<StoreError>(m_state); }

private:
    std::variant<T, StoreError> m_state;
};

template<>
class StoreResult<void>
{
public:
    StoreResult() = default;
    StoreResult(StoreError error)
        : m_error(std::move(error))
    {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const StoreError &error() const { return *m_error; }

private:
    std::optional<StoreError> m_error;
};
