#pragma once

#include <QString>

#include <optional>
#include <utility>

// The view state a controller publishes to its screen: the loaded data, the error text of a failed load and
// whether a load runs. A value never changes; a controller replaces its state with a new one and notifies the
// screen.
//
// Every load must clear `loading` on every exit path, the failing ones included: publish succeeded() or failed()
// from each branch after reloading(), or the screen spins for ever.
template<typename T> class AsyncState {
public:
    // Nothing loaded yet, no error, not loading.
    static AsyncState initial() { return AsyncState(); }
    static AsyncState success(T data) { return AsyncState(std::move(data), std::nullopt, false); }
    // A failure with nothing to show.
    static AsyncState failure(QString error) { return AsyncState(std::nullopt, std::move(error), false); }

    // A (re)load starts: the previous data stays on screen, the old error goes.
    AsyncState reloading() const { return AsyncState(m_data, std::nullopt, true); }
    // A load failed: the previous data stays on screen beside the error.
    AsyncState failed(QString error) const { return AsyncState(m_data, std::move(error), false); }
    AsyncState succeeded(T data) const { return success(std::move(data)); }

    const std::optional<T> &data() const { return m_data; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }

    bool hasData() const { return m_data.has_value(); }
    bool hasError() const { return m_error.has_value(); }

    bool operator==(const AsyncState &) const = default;

private:
    AsyncState() = default;
    AsyncState(std::optional<T> data, std::optional<QString> error, bool loading)
        : m_data(std::move(data))
        , m_error(std::move(error))
        , m_loading(loading)
    {
    }

    std::optional<T> m_data;
    std::optional<QString> m_error;
    bool m_loading = false;
};
