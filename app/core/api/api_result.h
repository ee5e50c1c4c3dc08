#pragma once

#include "core/api/api_error.h"

#include <optional>
#include <utility>

// The outcome of every server call: data or an error, never an exception. A success may carry no data (a call that
// returns nothing, or one that found nothing).
template<typename T> class ApiResult {
public:
    static ApiResult success(T value) { return ApiResult(std::optional<T>(std::move(value)), std::nullopt); }
    static ApiResult empty() { return ApiResult(std::nullopt, std::nullopt); }
    static ApiResult failure(ApiError error) { return ApiResult(std::nullopt, std::move(error)); }

    bool ok() const { return !error.has_value(); }
    explicit operator bool() const { return ok(); }

    std::optional<T> data;
    std::optional<ApiError> error;

private:
    ApiResult(std::optional<T> d, std::optional<ApiError> e)
        : data(std::move(d))
        , error(std::move(e))
    {
    }
};

template<> class ApiResult<void> {
public:
    static ApiResult success() { return ApiResult(std::nullopt); }
    static ApiResult failure(ApiError error) { return ApiResult(std::move(error)); }

    bool ok() const { return !error.has_value(); }
    explicit operator bool() const { return ok(); }

    std::optional<ApiError> error;

private:
    explicit ApiResult(std::optional<ApiError> e)
        : error(std::move(e))
    {
    }
};
