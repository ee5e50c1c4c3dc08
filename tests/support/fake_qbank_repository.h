#pragma once

#include "features/qbank/domain/repositories/qbank_repository.h"

#include "support/fakes/fake_calls.h"

#include <functional>

// A bank catalogue repository in the fakes' one shape (FakeCalls): each method records its call and answers on the
// next event-loop turn with what the test put into the matching member.
class FakeQBankRepository : public QBankRepository, public FakeCalls {
    struct Pending {
        explicit Pending(int &n)
            : count(n)
        {
            ++count;
        }
        ~Pending() { --count; }
        Pending(const Pending &) = delete;
        Pending &operator=(const Pending &) = delete;
        int &count;
    };

public:
    std::function<ApiResult<QList<QBankCategory>>()> fetchCategoriesResult;
    std::function<std::optional<QList<QBankCategory>>()> loadCachedCategoriesResult;
    std::function<QMap<qint64, qint64>()> getOfflineSizesResult;
    std::function<ApiResult<QBankMeta>()> getMetaResult;
    std::function<QbankReset()> resetQbankResult;
    // Calls not answered yet: a test waits for none before the fake goes.
    int pending = 0;

    QCoro::Task<ApiResult<QList<QBankCategory>>> fetchCategories(bool forceRefresh) override
    {
        record("fetchCategories", forceRefresh);
        const Pending counting{pending};
        co_await fake::nextTurn();
        co_return fake::answer(fetchCategoriesResult);
    }
    QCoro::Task<std::optional<QList<QBankCategory>>> loadCachedCategories() override
    {
        record("loadCachedCategories");
        const Pending counting{pending};
        co_await fake::nextTurn();
        co_return fake::answer(loadCachedCategoriesResult);
    }
    QCoro::Task<QMap<qint64, qint64>> getOfflineSizes() override
    {
        record("getOfflineSizes");
        const Pending counting{pending};
        co_await fake::nextTurn();
        co_return fake::answer(getOfflineSizesResult);
    }
    QCoro::Task<ApiResult<QBankMeta>> getMeta(qint64 step) override
    {
        record("getMeta", step);
        const Pending counting{pending};
        co_await fake::nextTurn();
        co_return fake::answer(getMetaResult);
    }
    QCoro::Task<QbankReset> resetQbank(QString bankKey, QString password) override
    {
        // The password is not recorded: tests look at what reached the service instead.
        record("resetQbank", bankKey, password.size());
        const Pending counting{pending};
        co_await fake::nextTurn();
        co_return fake::answer(resetQbankResult);
    }
};
