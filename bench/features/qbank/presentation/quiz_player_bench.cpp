// The quiz player's two paths a user waits on.
// - An answer given offline: from the click (tapOption) until its local row and its queued operation are committed
//   in one transaction of the real SQLCipher file. Target: at most 20 ms.
// - A move to a question that was looked ahead: from the click (Next) until the question column shows it laid out
//   and drawn, with the placeholder page view. Target: at most 150 ms.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include "core/my_app.h"
#include "core/offline/db/sql/sql_connection.h"
#include "core/offline/offline_db.h"
#include "core/services/connectivity.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"
#include "core/ui/images/media_image_provider.h"
#include "features/qbank/data/repositories/quiz_repository_impl.h"
#include "features/qbank/presentation/quiz_screen_state.h"
#include "features/qbank/services/quiz_service.h"
#include "support/memory_secure_store.h"

#include <memory>

namespace {
// Larger than the fixed iteration counts of both benchmarks, 300 and 200, so neither comes back to
// a question it has already used.
constexpr int kQuestions = 4000;

class OfflineBackend : public ConnectivityBackend {
public:
    QList<ConnectionType> currentTypes() const override { return {ConnectionType::None}; }
};

// The repository of the app, counting the answers whose local write has ended.
class CountingRepository : public QuizRepositoryImpl {
public:
    using QuizRepositoryImpl::QuizRepositoryImpl;
    // Passes the call on and counts only after the base class has finished, so a change in the
    // counters means that the write has ended. Failures are counted too; otherwise the benchmark
    // would wait for good after one.
    QCoro::Task<ApiResult<bool>> submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                              QString selectedAnswer, QString stepKey,
                                              std::optional<qint64> selectedAnswerId) override
    {
        QCoro::Task<ApiResult<bool>> inner = QuizRepositoryImpl::submitAnswer(
            std::move(blockId), isCorrect, questionId, std::move(selectedAnswer), std::move(stepKey), selectedAnswerId);
        const ApiResult<bool> result = co_await std::move(inner);
        if (result.ok())
            ++written;
        else
            ++failed;
        co_return result;
    }
    int written = 0;
    int failed = 0;
};

// The id is part of the text, so no two questions read the same. One option and the explanation
// carry markup, so formatted text is covered as well.
QuizQuestion question(qint64 id)
{
    QuizQuestion q;
    q.id = id;
    q.question = QStringLiteral("<p>A 54-year-old man presents with chest pain radiating to the left arm after "
                                "climbing stairs. Which of the following is the most likely cause? (%1)</p>")
                     .arg(id);
    const QStringList options{QStringLiteral("Stable angina"), QStringLiteral("Aortic dissection"),
                              QStringLiteral("Pericarditis"), QStringLiteral("Pulmonary embolism"),
                              QStringLiteral("<b>Costochondritis</b>")};
    for (qsizetype i = 0; i < options.size(); ++i) {
        QuizAnswer a;
        // Ids run from 1 to 5 beside the letters A to E. corrAns below holds such an id, not a
        // position, so 1 means the first option.
        a.id = i + 1;
        a.letter = QString(QChar(char16_t(u'A' + i)));
        a.answerText = options.at(i);
        q.answers.append(a);
    }
    q.corrAns = qint64(1);
    q.explanation = QStringLiteral("<p>Exertional pain relieved by rest is <strong>stable angina</strong>.</p>");
    return q;
}

// Ids run from 100000 to 103999, and the prefetched questions have the same order and length. With
// all of them supplied here, ColumnView can do without a quiz service.
QuizScreenArgs blockArgs(const QString &mode)
{
    QuizScreenArgs a;
    a.bank.key = QStringLiteral("step1");
    a.bank.name = QStringLiteral("Step 1");
    a.bank.step = 1;
    a.blockId = QStringLiteral("5f0c7a2e-3b1d-4c8e-9a6f-000000000001");
    a.mode = mode;
    QList<QuizQuestion> cached;
    for (qint64 i = 0; i < kQuestions; ++i) {
        a.questionIds.append(100000 + i);
        cached.append(question(100000 + i));
    }
    a.prefetched = cached;
    return a;
}

// The real question service offline over a real database file, and the quiz state over it.
struct OfflinePlayer {
    // The order of the members matters: the state is declared last and so is destroyed first,
    // while the repository, the service, the database and the preferences it was given still
    // exist.
    QTemporaryDir dir;
    MemorySecureStore backend;
    SecureStore store{backend};
    std::unique_ptr<OfflineDb> db;
    OfflineBackend offline;
    Connectivity connectivity{&offline};
    std::unique_ptr<QuizService> service;
    std::unique_ptr<CountingRepository> repository;
    QuizPrefs prefs{store};
    std::unique_ptr<QuizScreenState> state;

    OfflinePlayer()
    {
        auto opened = QCoro::waitFor(OfflineDb::openIn(&store, dir.path()));
        if (!opened.ok())
            qFatal("open failed");
        db = std::move(opened).value();
        QuizService::Dependencies deps;
        deps.db = [this] { return db.get(); };
        deps.connectivity = &connectivity;
        deps.now = [] { return std::chrono::steady_clock::now(); };
        // Does nothing, so a queued operation starts no processing through this callback during
        // the measurement.
        deps.processNow = [] {};
        deps.ownerEmail = [] { return QStringLiteral("student@example.com"); };
        deps.secureStore = &store;
        service = std::make_unique<QuizService>(std::move(deps));
        repository = std::make_unique<CountingRepository>(*service);
        AppServices services;
        services.quiz = repository.get();
        services.connectivity = &connectivity;
        services.quizPrefs = &prefs;
        state = std::make_unique<QuizScreenState>(services);
        state->setArgs(blockArgs(QStringLiteral("timed")));
    }
};

void BM_OfflineAnswerUntilCommitted(benchmark::State &s)
{
    OfflinePlayer player;
    int index = 0;
    for (auto _ : s) {
        // Moving to the next question is preparation and stays untimed. Each iteration answers a
        // fresh question, 0 to 299 in the fixed run; the modulo only matters above 4,000
        // iterations.
        s.PauseTiming();
        player.state->goToIndex(index % kQuestions);
        ++index;
        // Read before the tap, so that a write that ends while tapOption is still running is not
        // missed by the loop below.
        const int before = player.repository->written + player.repository->failed;
        s.ResumeTiming();
        player.state->tapOption(2);
        while (player.repository->written + player.repository->failed == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (player.repository->failed > 0)
        s.SkipWithError("an answer was not written");
    // Reads the queue back from the database as a check on the timed work. The value -1 stands for
    // a count that could not be read, which keeps it apart from a true 0.
    const auto rows = QCoro::waitFor(player.db->job<qint64>(
        [](SqlConnection &c) {
            const nlohmann::ordered_json n =
                c.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_queue WHERE op_type = 'block_answer'"));
            return n.is_number_integer() ? n.get<qint64>() : qint64(-1);
        },
        "bench count"));
    s.counters["queued"] = double(rows.ok() ? *rows : -1);
}
BENCHMARK(BM_OfflineAnswerUntilCommitted)->Unit(benchmark::kMillisecond)->Iterations(300);

// The application root for QML (App), without a session, and the question column in a window.
struct ColumnView {
    MemorySecureStore backend;
    SecureStore store{backend};
    ThemeProvider theme{store};
    QuizPrefs prefs{store};
    UserPrefs userPrefs{store};
    std::unique_ptr<MyApp> app;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QuizScreenState> state;
    std::unique_ptr<QQuickItem> column;

    ColumnView()
    {
        MyApp::Deps deps;
        deps.themeProvider = &theme;
        deps.quizPrefs = &prefs;
        deps.userPrefs = &userPrefs;
        deps.store = &store;
        // The callback has to return a reference to a session, and there is none here, so it
        // throws instead.
        deps.initializeSession = []() -> SessionManager & { throw std::runtime_error("no session in the bench"); };
        app = std::make_unique<MyApp>(std::move(deps));
        // The instance, the import path and the image provider are all in place before the
        // component is created, since QML may use them while it loads.
        MyApp::setInstance(app.get());
        app->start();
        engine.addImportPath(QStringLiteral("qrc:/"));
        MediaImageProvider::install(engine);

        AppServices services;
        services.quizPrefs = &prefs;
        state = std::make_unique<QuizScreenState>(services);
        state->setArgs(blockArgs(QStringLiteral("tutor")));

        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Torvane/features/qbank/widgets/QuizQuestionColumn.qml")),
                                QQmlComponent::PreferSynchronous);
        // The state is passed as an initial property, so the first evaluation of the bindings
        // already sees it.
        QObject *created = component.createWithInitialProperties(
            {{QStringLiteral("quiz"), QVariant::fromValue<QObject *>(state.get())}});
        // The cast gives null both when creation failed and when the root is not a visual item;
        // either ends the program with the component's errors.
        column.reset(qobject_cast<QQuickItem *>(created));
        if (!column)
            qFatal("%s", qPrintable(component.errorString()));
        window.resize(900, 1200);
        // Sets only the visual parent. The unique pointer keeps the ownership, so the column must
        // be destroyed before the window.
        column->setParentItem(window.contentItem());
        column->setWidth(900);
        // Drawing one frame here keeps the cost of the first rendering out of the first timed
        // move.
        window.show();
        (void)window.grabWindow();
    }
    // The column goes first because it is bound to the state. The global instance is cleared last,
    // while the app itself still exists, so nothing finds a dangling pointer afterwards.
    ~ColumnView()
    {
        column.reset();
        state.reset();
        MyApp::setInstance(nullptr);
    }
};

void BM_MoveToLookedAheadQuestionUntilDrawn(benchmark::State &s)
{
    ColumnView view;
    int index = 0;
    for (auto _ : s) {
        ++index;
        view.state->next();
        // Laid out and drawn: the scene graph is synchronised and rendered into an image.
        const QImage frame = view.window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        // After 3,999 moves the last question is reached and next has nowhere to go, so the player
        // returns to the first one, untimed. The fixed 200 iterations stay below that.
        if (index % (kQuestions - 1) == 0) {
            s.PauseTiming();
            view.state->goToIndex(0);
            s.ResumeTiming();
        }
    }
    // The column shows the question moved to.
    auto *title = view.column->findChild<QQuickItem *>(QStringLiteral("quizQuestionTitle"));
    // Titles count from 1: after 200 moves the index is 200 and the title reads "Question 201".
    // The test for index 0 catches a player that never moved, whose title would match as well.
    const QString expected = QStringLiteral("Question %1").arg(view.state->currentIndex() + 1);
    if (!title || title->property("text").toString() != expected || view.state->currentIndex() == 0)
        s.SkipWithError("the column does not show the question moved to");
}
BENCHMARK(BM_MoveToLookedAheadQuestionUntilDrawn)->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace

int main(int argc, char **argv)
{
    // The platform and the attribute take effect when the application object is constructed, so
    // both are set before it. A QGuiApplication serves both benchmarks, as the second one needs a
    // window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
