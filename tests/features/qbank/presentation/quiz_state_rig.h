#pragma once

#include "core/state/quiz_prefs.h"
#include "core/storage/secure_store.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/presentation/quiz_clock.h"
#include "features/qbank/presentation/quiz_screen_state.h"

#include "support/fake_quiz_repository.h"
#include "support/fake_secure_store.h"
#include "support/fakes/recording_clipboard.h"
#include "support/fakes/recording_url_launcher.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QTimer>

#include <memory>

// A quiz repository whose questions answer when the test lets them: every id in `held` waits until it is taken out,
// so a test picks the order in which loads end. Questions not in `bank` fail.
class GatedQuizRepository : public FakeQuizRepository {
public:
    QMap<qint64, QuizQuestion> bank;
    QSet<qint64> held;

    QCoro::Task<ApiResult<QuizQuestion>> getQuestion(qint64 questionId, qint64 step, QString stepKey) override
    {
        record("getQuestion", questionId, step, stepKey);
        questionIdsAsked.append(questionId);
        co_await fake::nextTurn();
        while (held.contains(questionId)) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(std::chrono::milliseconds(2));
            co_await pause;
        }
        if (bank.contains(questionId))
            co_return ApiResult<QuizQuestion>::success(bank.value(questionId));
        co_return fake::notScripted<ApiResult<QuizQuestion>>();
    }
};

// A clock that ticks only when the test says so.
class ManualClock : public QuizClock {
public:
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Q_EMIT ticked();
    }
    bool running = false;
};

// A question with options 1.. (letters A..), single answer `correct` unless `sataCorrect` is given.
inline QuizQuestion makeQuestion(qint64 id,
                                 QList<QString> options = {QStringLiteral("Alpha"), QStringLiteral("Beta"),
                                                           QStringLiteral("Gamma")},
                                 qint64 correct = 2, QList<qint64> sataCorrect = {})
{
    QuizQuestion q;
    q.id = id;
    q.question = QStringLiteral("<p>Stem of %1</p>").arg(id);
    for (qsizetype i = 0; i < options.size(); ++i) {
        QuizAnswer a;
        a.id = i + 1;
        a.letter = QString(QChar(char16_t(u'A' + i)));
        a.answerText = options.at(i);
        q.answers.append(a);
    }
    if (sataCorrect.isEmpty()) {
        q.corrAns = correct;
    } else {
        q.isSATA = true;
        q.corrAns = sataCorrect;
    }
    q.explanation = QStringLiteral("<p>Because %1.</p>").arg(id);
    return q;
}

// The quiz state over fakes: the gated repository, a navigator with the summary's route, the dialog host, a
// recording clipboard and launcher, real quiz preferences over an in-memory store, and a manual clock.
struct QuizStateRig {
    QuizStateRig()
    {
        navigator.registerScreen(QStringLiteral("MainShell"), QUrl(QStringLiteral("qrc:/Shell.qml")));
        navigator.registerScreen(QStringLiteral("QuizScreen"), QUrl(QStringLiteral("qrc:/Quiz.qml")));
        navigator.registerScreen(QuizScreenState::summaryScreen, QUrl(QStringLiteral("qrc:/Summary.qml")));
        navigator.registerScreen(QStringLiteral("InAppBrowserScreen"), QUrl(QStringLiteral("qrc:/Browser.qml")));
        navigator.replaceAll(QStringLiteral("MainShell"));
        navigator.push(QStringLiteral("QuizScreen"));
    }

    // Work the state started without waiting (answers, checkpoints, look-aheads) resumes inside the fakes: it ends
    // before they go.
    ~QuizStateRig()
    {
        repository.held.clear();
        state.reset();
        QDeadlineTimer settle(std::chrono::milliseconds(40));
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    AppServices services()
    {
        AppServices s;
        s.navigator = &navigator;
        s.dialogs = &dialogs;
        s.snackbars = &snackbars;
        s.quizPrefs = &prefs;
        s.clipboard = &clipboard;
        s.urlLauncher = &launcher;
        s.quiz = &repository;
        return s;
    }

    // Arguments of a block of the given ids in bank "step1" (step 1).
    static QuizScreenArgs args(QList<qint64> ids, QString mode = QStringLiteral("tutor"))
    {
        QuizScreenArgs a;
        a.bank.key = QStringLiteral("step1");
        a.bank.name = QStringLiteral("Step 1");
        a.bank.step = 1;
        a.blockId = QStringLiteral("b-1");
        a.questionIds = std::move(ids);
        a.mode = std::move(mode);
        return a;
    }

    // Makes the state with the arguments and starts it, as the screen does after its first frame.
    QuizScreenState &make(QuizScreenArgs a, bool start = true)
    {
        state = std::make_unique<QuizScreenState>(services());
        state->setClock(&clock);
        state->setArgs(std::move(a));
        if (start)
            state->start();
        return *state;
    }

    // Waits until the question at the index shows and nothing loads.
    bool shows(qint64 qid)
    {
        return waitUntil([&] { return state->_currentQ() && state->_currentQ()->id == qid && !state->_loading(); });
    }

    QList<FakeCall> callsOf(const QString &method) const
    {
        QList<FakeCall> out;
        for (const FakeCall &c : repository.received) {
            if (c.method == method)
                out.append(c);
        }
        return out;
    }

    QString topScreen() const { return navigator.routes().constLast().screen; }
    // The newest open dialog's request.
    DialogRequest topDialog() const { return dialogs.openRequests().constLast(); }
    int topDialogId() const { return dialogs.lastId(); }

    FakeSecureStore backend;
    SecureStore store{backend};
    QuizPrefs prefs{store};
    DialogHost dialogs;
    Navigator navigator{&dialogs};
    SnackbarHost snackbars;
    RecordingClipboard clipboard;
    RecordingUrlLauncher launcher;
    GatedQuizRepository repository;
    ManualClock clock;
    std::unique_ptr<QuizScreenState> state;
};
