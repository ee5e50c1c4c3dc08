#include "features/qbank/presentation/dev_quiz_opener.h"

#ifdef TORVANE_DEV_OVERRIDES
#include "core/my_app.h"
#include "core/ui/navigator.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/presentation/quiz_route.h"
#include "features/qbank/presentation/quiz_screen_args.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
QBankModel demoBank()
{
    QBankModel bank;
    bank.step = 1;
    bank.key = u"step1"_s;
    bank.name = u"Step 1"_s;
    return bank;
}

QCoro::Task<std::optional<QuizScreenArgs>> newBlock(QuizRepository *repository, QStringList parts)
{
    const QString mode = parts.value(1) == QLatin1String("timed") ? u"timed"_s : u"tutor"_s;
    const qsizetype count = std::max(1, parts.value(2).toInt());
    bool hasSeconds = false;
    const double seconds = parts.value(3).toDouble(&hasSeconds);
    const ApiResult<QList<qint64>> ids = co_await repository->getQuestionIds(std::nullopt, 1);
    if (!ids.ok() || !ids.data || ids.data->isEmpty())
        co_return std::nullopt;
    const QList<qint64> chosen = ids.data->mid(0, count);
    QString label = u"Development block"_s;
    QString key = u"step1"_s;
    const std::optional<double> secPerQ = hasSeconds ? std::optional<double>(seconds) : std::nullopt;
    const bool timed = mode == QLatin1String("timed");
    QList<qint64> sent = chosen;
    const ApiResult<QString> started = co_await repository->startBlock(std::move(label), std::move(sent),
                                                                       std::move(key), std::nullopt, timed, secPerQ);
    if (!started.ok() || !started.data)
        co_return std::nullopt;
    QuizScreenArgs args;
    args.bank = demoBank();
    args.blockId = *started.data;
    args.questionIds = chosen;
    args.mode = mode;
    args.secPerQ = secPerQ;
    co_return args;
}

QCoro::Task<std::optional<QuizScreenArgs>> resumedBlock(QuizRepository *repository, QString blockId)
{
    QString key = u"step1"_s;
    const ApiResult<QList<BlockRecord>> blocks = co_await repository->getBlocks(std::move(key));
    if (!blocks.ok() || !blocks.data)
        co_return std::nullopt;
    std::optional<BlockRecord> record;
    for (const BlockRecord &b : *blocks.data) {
        if (b.id == blockId)
            record = b;
    }
    QString id = blockId;
    const ApiResult<BlockDetail> detail = co_await repository->getBlockDetail(std::move(id));
    if (!record || !detail.ok() || !detail.data)
        co_return std::nullopt;
    QuizScreenArgs args;
    args.bank = demoBank();
    args.blockId = blockId;
    args.questionIds = detail.data->questionIds;
    args.mode = record->isExamMode ? u"timed"_s : u"tutor"_s;
    args.secPerQ = record->secPerQuestion;
    args.elapsedSeconds = record->elapsedSeconds.value_or(0);
    InsertionOrderedMap<qint64, qint64> answers;
    InsertionOrderedMap<qint64, bool> correctness;
    for (const BlockResponse &r : detail.data->responses) {
        answers.insert(r.questionId, r.selectedAnswerId.value_or(r.isCorrect ? -1 : 0));
        correctness.insert(r.questionId, r.isCorrect);
    }
    args.initialAnswers = answers;
    args.initialCorrectness = correctness;
    int start = 0;
    while (start < args.questionIds.size() - 1 && answers.contains(args.questionIds.at(start)))
        ++start;
    args.startIndex = start;
    co_return args;
}

QCoro::Task<> openDevQuiz(QPointer<Navigator> navigator, QString request)
{
    MyApp *app = MyApp::instance();
    QuizRepository *repository = app ? app->services().quiz.get() : nullptr;
    if (!repository)
        co_return;
    const QStringList parts = request.split(u':');
    std::optional<QuizScreenArgs> args;
    if (parts.value(0) == QLatin1String("resume")) {
        QString blockId = parts.value(1);
        args = co_await resumedBlock(repository, std::move(blockId));
    } else {
        args = co_await newBlock(repository, parts);
    }
    if (!args || !navigator) {
        logLine("DEV", u"the quiz could not be opened"_s);
        co_return;
    }
    logLine("DEV", u"quiz block "_s + args->blockId);
    const QUrl screen = navigator->screenUrl(u"QuizScreen"_s);
    navigator->push(quizRouteName(), quizRouteProperties(screen, args->toVariantMap()));
}
} // namespace

void watchForDevQuiz(Navigator &navigator)
{
    const QString request = qEnvironmentVariable("TORVANE_DEV_QUIZ");
    if (request.isEmpty())
        return;
    auto opened = std::make_shared<bool>(false);
    QPointer<Navigator> watched(&navigator);
    QObject::connect(&navigator, &Navigator::changed, &navigator, [watched, request, opened] {
        if (*opened || !watched || watched->currentScreen() != QLatin1String("MainShell"))
            return;
        *opened = true;
        spawnDetached(openDevQuiz(watched, request), u"development quiz"_s);
    });
}
#else
void watchForDevQuiz(Navigator &) {}
#endif
