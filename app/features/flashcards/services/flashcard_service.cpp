#include "features/flashcards/services/flashcard_service.h"

#include "core/api/api_client.h"

using namespace Qt::StringLiterals;

FlashcardService::FlashcardService(Dependencies deps)
    : m_deps(deps)
{
}

FlashcardService &FlashcardService::instance()
{
    static FlashcardService service(Dependencies{&ApiClient::instance()});
    return service;
}

QCoro::Task<std::optional<AnkingStats>> FlashcardService::getStats(int dailyLimit, QString step, QString subject)
{
    if (!m_deps.api)
        co_return std::nullopt;
    RequestOptions options;
    options.query = {{u"step"_s, step}, {u"subject"_s, subject}, {u"daily_limit"_s, QString::number(dailyLimit)}};
    const QString path = u"/api/anking/stats"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, std::move(options));
    if (!answer)
        co_return std::nullopt;
    const nlohmann::ordered_json body = ApiClient::jsonOf(*answer.data);
    if (!body.is_object())
        co_return std::nullopt;
    co_return AnkingStats::fromJson(body);
}
