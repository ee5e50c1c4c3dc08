// The app bar's tools (note, text size, dictionary, lab values, Ask-AI), taps on links, and the text zoom.
#include "features/qbank/presentation/quiz_screen_state.h"

#include "core/config/build_info.h"
#include "core/platform/clipboard.h"
#include "core/platform/url_launcher.h"
#include "core/state/quiz_prefs.h"
#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/html_text.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/widgets/quiz_sheets.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
QUrl sheet(const QString &file)
{
    return Navigator::moduleUrl(u"features/qbank/widgets/"_s + file);
}

// The ids of corrAns as a list of integers, duplicates removed, first occurrence first.
QList<qint64> correctList(const QuizQuestion &q)
{
    QList<qint64> ids;
    if (const auto *one = std::get_if<qint64>(&q.corrAns))
        ids.append(*one);
    if (const auto *list = std::get_if<QList<qint64>>(&q.corrAns)) {
        for (qint64 id : *list) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}
} // namespace

QString QuizScreenState::optionTextOf(const QuizQuestion &question, qint64 id) const
{
    for (const QuizAnswer &a : question.answers) {
        if (a.id == id)
            return HtmlText::toPlain(a.answerText);
    }
    return QString::number(id);
}

QString QuizScreenState::_buildAskAiPrompt(const QuizQuestion &q) const
{
    QStringList choices;
    for (const QuizAnswer &a : q.answers)
        choices.append(a.letter + u". "_s + HtmlText::toPlain(a.answerText));

    QString correctText;
    QString mine;
    bool wrong = true;
    const qint64 *stored = m_answers.find(q.id);
    if (q.isSATA) {
        QStringList texts;
        for (qint64 id : correctList(q))
            texts.append(optionTextOf(q, id));
        correctText = texts.join(u"; "_s);
        const InsertionOrderedSet<qint64> *picks = m_sataPicks.find(q.id);
        if (!picks || picks->isEmpty()) {
            mine = u"Not answered"_s;
        } else {
            QStringList picked;
            for (qint64 id : *picks)
                picked.append(optionTextOf(q, id));
            mine = picked.join(u"; "_s);
        }
    } else {
        const auto *single = std::get_if<qint64>(&q.corrAns);
        const qint64 correctId = single ? *single : 0;
        correctText = u"Unknown"_s;
        for (const QuizAnswer &a : q.answers) {
            if (a.id == correctId) {
                correctText = HtmlText::toPlain(a.answerText);
                break;
            }
        }
        if (!stored)
            mine = u"Not answered"_s;
        else if (*stored == -1)
            mine = correctText;
        else
            mine = optionTextOf(q, *stored);
    }
    if (stored)
        wrong = !_verdictFor(q.id);

    const QString explanation = HtmlText::toPlain(q.explanation);
    QString prompt =
        u"You are a USMLE tutor. Here is a question I just answered. Please explain the concept deeply, clarify why "
        "the correct answer is right, and specifically explain why the other choices (especially mine if wrong) "
        "are incorrect. Be concise but thorough.\n\n---\nQUESTION:\n"_s;
    prompt += HtmlText::toPlain(q.question);
    prompt += u"\n\nANSWER CHOICES:\n"_s;
    prompt += choices.join(u'\n');
    prompt += u"\n\nCORRECT ANSWER: "_s + correctText;
    prompt += u"\nMY ANSWER: "_s + mine;
    prompt += u"\n"_s + (wrong ? u"(I got this wrong)"_s : u"(I got this right)"_s);
    prompt += u"\n\nOFFICIAL EXPLANATION:\n"_s + (explanation.isEmpty() ? u"No explanation provided."_s : explanation);
    prompt += u"\n---\n\nPlease explain: why is the correct answer right? Why are the distractors wrong? What is the "
              "key concept to remember for USMLE? If relevant, relate to First Aid or Pathoma."_s;
    return prompt;
}

void QuizScreenState::askAi()
{
    const QuizQuestion *q = displayed();
    if (q && contentTouchable())
        (void)_onAskAI(q->id);
}

QCoro::Task<> QuizScreenState::_onAskAI(qint64 qid)
{
    return launch(u"quiz ask ai"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::askAiRun, qid);
}

QCoro::Task<> QuizScreenState::askAiRun(ScreenRun<QuizScreenState> self, qint64 qid)
{
    const QuizQuestion *q = self->m_questions.find(qid);
    if (!q)
        co_return;
    const QString prompt = self->_buildAskAiPrompt(*q);
    // The clipboard takes the text at once.
    if (Clipboard *clipboard = self->services().clipboard)
        clipboard->setText(prompt);
    if (SnackbarHost *snackbars = self->services().snackbars)
        snackbars->show(
            u"Prompt copied. Paste it into the message box of %1, which opens now."_s.arg(BuildInfo::aiChatName()),
            std::chrono::seconds(5));
    if (UrlLauncher *launcher = self->services().urlLauncher)
        launcher->openUrl(chatUrl(), UrlLauncher::Mode::SystemBrowser);
    co_return;
}

QUrl QuizScreenState::chatUrl()
{
    return QUrl(BuildInfo::aiChatUrl());
}

QUrl QuizScreenState::dictionaryUrl(const QString &term)
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        return {};
    // One URI component: spaces, slashes and everything else outside the unreserved set are encoded.
    return QUrl(BuildInfo::dictionaryUrl() + QString::fromLatin1(QUrl::toPercentEncoding(trimmed)), QUrl::StrictMode);
}

void QuizScreenState::_launchDict(const QString &term)
{
    const QUrl url = dictionaryUrl(term);
    // Only a page the in-application browser can open.
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return;
    if (Navigator *navigator = services().navigator)
        navigator->push(u"InAppBrowserScreen"_s, {{u"url"_s, url}});
}

void QuizScreenState::showNoteSheet()
{
    if (const std::optional<qint64> qid = _currentQid())
        (void)_showNoteSheet(*qid);
}

QCoro::Task<> QuizScreenState::_showNoteSheet(qint64 qid)
{
    return launch(u"quiz note sheet"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::noteSheetRun, qid);
}

QCoro::Task<> QuizScreenState::noteSheetRun(ScreenRun<QuizScreenState> self, qint64 qid)
{
    DialogRequest request;
    request.kind = DialogRequest::Kind::Sheet;
    request.content = sheet(u"QuizNoteSheet.qml"_s);
    // The title takes the position the sheet opened at; the sheet edits the question it was opened for.
    const QString title = u"Note — Q "_s + QString::number(self->m_currentIndex + 1);
    request.properties.insert(u"title"_s, title);
    request.properties.insert(u"text"_s, self->m_notes.value(qid));
    QPointer<NavResult> shown = self->openPopup(std::move(request));
    const std::optional<QVariant> result = co_await NavResult::wait(shown);
    if (!self || !result || result->metaType().id() != QMetaType::QString)
        co_return;
    QCoro::Task<> saving = self->_saveNote(qid, result->toString());
    co_await std::move(saving);
}

void QuizScreenState::showDictionarySheet()
{
    (void)_showDictSheet();
}

QCoro::Task<> QuizScreenState::_showDictSheet()
{
    return launch(u"quiz dictionary"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::dictSheetRun);
}

QCoro::Task<> QuizScreenState::dictSheetRun(ScreenRun<QuizScreenState> self)
{
    DialogRequest request;
    request.kind = DialogRequest::Kind::Sheet;
    request.content = sheet(u"DictionarySheet.qml"_s);
    request.properties.insert(u"subtitle"_s, u"Looks the term up in %1"_s.arg(dictionaryName()));
    QPointer<NavResult> shown = self->openPopup(std::move(request));
    const std::optional<QVariant> result = co_await NavResult::wait(shown);
    if (!self || !result)
        co_return;
    self->_launchDict(result->toString());
}

void QuizScreenState::showTextSizeSheet()
{
    (void)_showTextSizeSheet();
}

QCoro::Task<> QuizScreenState::_showTextSizeSheet()
{
    return launch(u"quiz text size"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::textSizeSheetRun);
}

QCoro::Task<> QuizScreenState::textSizeSheetRun(ScreenRun<QuizScreenState> self)
{
    DialogRequest request;
    request.kind = DialogRequest::Kind::Sheet;
    request.content = sheet(u"TextSizeSheet.qml"_s);
    QObject *controller = self.get();
    request.properties.insert(u"controller"_s, QVariant::fromValue(controller));
    QPointer<NavResult> shown = self->openPopup(std::move(request));
    const std::optional<QVariant> closed = co_await NavResult::wait(shown);
    Q_UNUSED(closed);
}

void QuizScreenState::showLabValues()
{
    (void)launch(u"quiz lab values"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::labValuesRun);
}

QCoro::Task<> QuizScreenState::labValuesRun(ScreenRun<QuizScreenState> self)
{
    // Opened as the quiz's own popup, so that time-up closes it too.
    DialogRequest request = LabValuesSheet::request(self->m_args.bank.key);
    QPointer<NavResult> shown = self->openPopup(std::move(request));
    const std::optional<QVariant> closed = co_await NavResult::wait(shown);
    Q_UNUSED(closed);
}

void QuizScreenState::openLink(const QString &url)
{
    m_media->tapUrl(url);
}

void QuizScreenState::openExternally(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    UrlLauncher *launcher = services().urlLauncher;
    if (!launcher || !address.isValid())
        return;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        launcher->openUrl(address, UrlLauncher::Mode::SystemBrowser);
    else if (scheme == QLatin1String("mailto") || scheme == QLatin1String("tel"))
        launcher->openUrl(address, UrlLauncher::Mode::Mail);
}

void QuizScreenState::toggleHint()
{
    const QuizQuestion *q = _currentQ();
    if (!q || q->hint.isEmpty())
        return;
    m_hintShown.toggle(q->id);
    rebuild();
}

void QuizScreenState::crossOutOption(qint64 answerId)
{
    const QuizQuestion *q = _currentQ();
    if (!q || _isRevealed())
        return;
    m_struckOut[q->id].toggle(answerId);
    rebuild();
}

// ---- text size

void QuizScreenState::enlargeFont()
{
    if (QuizPrefs *prefs = services().quizPrefs)
        spawnDetached(prefs->enlargeFont(), u"quiz text size"_s);
}

void QuizScreenState::shrinkFont()
{
    if (QuizPrefs *prefs = services().quizPrefs)
        spawnDetached(prefs->shrinkFont(), u"quiz text size"_s);
}

void QuizScreenState::resetFontScale()
{
    if (QuizPrefs *prefs = services().quizPrefs)
        spawnDetached(prefs->resetFontScale(), u"quiz text size"_s);
}

std::optional<double> QuizScreenState::_pinchGap() const
{
    const QList<int> &ids = m_pointers.keys();
    if (ids.size() < 2)
        return std::nullopt;
    const QPointF a = m_pointers.value(ids.at(0));
    const QPointF b = m_pointers.value(ids.at(1));
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

void QuizScreenState::_onPinchPointerDown(int id, QPointF position)
{
    const bool wasPinching = _isPinching();
    m_pointers.insert(id, position);
    if (m_pointers.size() == 2) {
        m_pinchStartGap = _pinchGap();
        m_pinchStartScale = textScale();
    }
    if (wasPinching != _isPinching())
        Q_EMIT pinchingChanged();
}

void QuizScreenState::_onPinchPointerMove(int id, QPointF position)
{
    if (!m_pointers.contains(id))
        return;
    m_pointers.insert(id, position);
    if (m_pointers.size() < 2 || !m_pinchStartGap || *m_pinchStartGap <= 0)
        return;
    const std::optional<double> gap = _pinchGap();
    if (!gap || *gap <= 0)
        return;
    if (QuizPrefs *prefs = services().quizPrefs)
        spawnDetached(prefs->setFontScale(m_pinchStartScale * *gap / *m_pinchStartGap, false), u"quiz pinch"_s);
}

void QuizScreenState::_onPinchPointerEnd(int id)
{
    const bool wasPinching = _isPinching();
    const bool was = m_pointers.remove(id);
    if (was && m_pointers.size() < 2 && m_pinchStartGap) {
        m_pinchStartGap.reset();
        // Stored once per pinch, when it ends.
        if (QuizPrefs *prefs = services().quizPrefs)
            spawnDetached(prefs->persistFontScale(), u"quiz pinch"_s);
    }
    if (wasPinching != _isPinching())
        Q_EMIT pinchingChanged();
}

void QuizScreenState::wheelZoom(qreal angleDelta)
{
    QuizPrefs *prefs = services().quizPrefs;
    if (!prefs || angleDelta == 0)
        return;
    if (!m_wheelStartScale) {
        m_wheelStartScale = prefs->fontScale();
        m_wheelNotches = 0;
    }
    // Notches past either end are not counted, so turning back takes effect at once.
    const double step = std::log(1.1);
    const double lowest = std::log(QuizPrefs::minScale / *m_wheelStartScale) / step;
    const double highest = std::log(QuizPrefs::maxScale / *m_wheelStartScale) / step;
    m_wheelNotches = std::clamp(m_wheelNotches + angleDelta / 120.0, lowest, highest);
    spawnDetached(prefs->setFontScale(*m_wheelStartScale * std::pow(1.1, m_wheelNotches), false), u"quiz zoom"_s);
    m_wheelRest.start();
}

void QuizScreenState::pinchGesture(qreal scale, bool active)
{
    QuizPrefs *prefs = services().quizPrefs;
    if (!prefs)
        return;
    if (!active) {
        if (m_gestureStartScale) {
            m_gestureStartScale.reset();
            spawnDetached(prefs->persistFontScale(), u"quiz pinch"_s);
        }
        return;
    }
    if (!m_gestureStartScale)
        m_gestureStartScale = prefs->fontScale();
    if (scale > 0)
        spawnDetached(prefs->setFontScale(*m_gestureStartScale * scale, false), u"quiz pinch"_s);
}

void QuizScreenState::persistSoon()
{
    m_wheelStartScale.reset();
    m_wheelNotches = 0;
    if (QuizPrefs *prefs = services().quizPrefs)
        spawnDetached(prefs->persistFontScale(), u"quiz zoom"_s);
}

// ---- highlights

void QuizScreenState::makeHighlights()
{
    QuizHighlights::Hooks hooks;
    hooks.repository = [this] { return repository(); };
    hooks.bankKey = [this] { return m_args.bank.key; };
    hooks.currentQid = [this] { return _currentQid(); };
    hooks.snackbar = [this](const QString &text, std::chrono::milliseconds duration) {
        if (SnackbarHost *snackbars = services().snackbars)
            snackbars->show(text, duration);
    };
    hooks.openPanel = [this](qint64 qid) {
        (void)launch(u"quiz highlights panel"_s, LaunchOptions{.showsLoading = false},
                     &QuizScreenState::highlightsPanelRun, qid);
    };
    m_highlights = new QuizHighlights(std::move(hooks), this);
    connect(m_highlights, &QuizHighlights::changed, this, &QuizScreenState::changed);
}

int QuizScreenState::highlightCount() const
{
    return m_highlights->countFor(shownQuestionId());
}

QVariantList QuizScreenState::questionHighlights() const
{
    return m_highlights->zoneHighlights(shownQuestionId(), u"question"_s);
}

QVariantList QuizScreenState::explanationHighlights() const
{
    return m_highlights->zoneHighlights(shownQuestionId(), u"explanation"_s);
}

QCoro::Task<> QuizScreenState::highlightsPanelRun(ScreenRun<QuizScreenState> self, qint64 qid)
{
    DialogRequest request;
    request.kind = DialogRequest::Kind::Sheet;
    request.content = sheet(u"QuizHighlightsSheet.qml"_s);
    QObject *highlights = self->m_highlights;
    request.properties.insert(u"highlights"_s, QVariant::fromValue(highlights));
    QPointer<NavResult> shown = self->openPopup(std::move(request));
    const std::optional<QVariant> result = co_await NavResult::wait(shown);
    // A row's "Remove" closes the sheet with that row's id.
    if (!self || !result || result->metaType().id() != QMetaType::QString)
        co_return;
    self->m_highlights->removeFromPanel(qid, result->toString());
}
