#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// Why a cryptographic operation gave no result. The crypto functions never throw: each caller turns the kind into
// its own text or error type, or passes the message on.
struct CryptoError {
    enum class Kind {
        BadKey,   // a key that is not 32 bytes
        BadInput, // a nonce, counter block or sealed box of the wrong size
        Tampered, // the tag did not verify: the data was altered or the key is wrong
        NoRandom, // the system's random source gave no bytes
        Failed,   // the cipher refused (an allocation or set-up failure)
    };
    Kind kind = Kind::Failed;
    QString message;
};

// The outcome of one cryptographic operation: a value or a CryptoError.
template<typename T> class CryptoResult {
public:
    CryptoResult(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    CryptoResult(CryptoError error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    const CryptoError &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, CryptoError> m_state;
};

template<> class CryptoResult<void> {
public:
    CryptoResult() = default;
    CryptoResult(CryptoError error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error; }
    const CryptoError &error() const { return *m_error; }

private:
    std::optional<CryptoError> m_error;
};
