#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

// A failure of the local store (opening, fetching or saving), with a readable description.
class StoreError
{
public:
    explicit StoreError(QString description)
        : m_description(std::move(description))
    {}

    QString description() const { return m_description; }

private:
    QString m_description;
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
