/*
 * Drives one web view that shows a piece of quiz HTML and keeps its height, text size, highlights
 * and images in step with the values set from outside. The setters only record inputs; once the
 * component is complete and a surface is set, the first document is loaded, and later changes are
 * compared with what was last applied to choose a full load, a body swap, a mark restore or a font
 * change. The page answers through channel messages and script results, and heights from both pass
 * through the same filter before they are published. Much of the work is coroutines that outlive
 * the call that began them, so each full load or swap raises m_loadGen, and work begun under an
 * older number stops at its next check. When a page or swap has settled, its height is measured
 * first and its pending images are filled in after that.
 */
#include "features/qbank/presentation/quiz_html_web_view_state.h"

#include "core/api/api_client.h"
#include "core/api/env.h"
#include "core/my_app.h"
#include "core/offline/media/encrypted_media_manager.h"
#include "core/platform/url_launcher.h"
#include "core/ui/web/navigation_policy.h"
#include "core/ui/web/web_surface.h"
#include "core/util/log.h"
#include "core/util/run_off_thread.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/models/quiz_zone_html.h"

#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <QCoroTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// 8 MiB, or 8388608 bytes. _hydrateOne counts a larger image as failed; Base64 adds a third, so
// the largest accepted image becomes about 11.2 million characters of script.
constexpr qsizetype kMaxMediaBytes = 8 * 1024 * 1024;
// _applyFontScale spells this name out inside its script as window.FluxkitChannel, so both must
// change together.
constexpr auto kChannel = "FluxkitChannel";

// Measures as the page's reportHeight does; 0 without the content div.
const QString kMeasureScript =
    u"(function(){var c=document.getElementById('content');if(!c)return 0;"
    "var h=Math.max(c.scrollHeight,c.offsetHeight,c.getBoundingClientRect().height);"
    "var cs=window.getComputedStyle(document.body);"
    "h+=(parseFloat(cs.paddingTop)||0)+(parseFloat(cs.paddingBottom)||0);return String(Math.ceil(h));})()"_s;

// Yields a JSON text of the distinct data-media-src values whose image is not yet flagged ready.
// Since it asks the page afresh, a second hydration pass picks up just what the first one left
// open.
const QString kPendingMediaScript =
    u"JSON.stringify(Array.from(new Set(Array.prototype.slice.call(document.querySelectorAll('img[data-media-src]'))"
    ".filter(function(i){return i.getAttribute('data-media-ready')!=='1';})"
    ".map(function(i){return i.getAttribute('data-media-src');}))))"_s;

// The timer lives in the coroutine frame, so it stays alive until the wait ends, and the event
// loop keeps running meanwhile.
QCoro::Task<> pause(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

// Gives a value only for a finite JSON number; a missing key, a numeric string such as "12" or a
// null all give nullopt, so callers test once.
std::optional<double> numberOf(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A missing key and a value of another type both read as an empty string, which the message
// handler treats as absent.
QString textOf(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http";
}

// The script that hands one image's bytes into the page, built off the UI thread (a few MB of Base64 text).
QString mediaScript(const QString &url, const QByteArray &bytes)
{
    const QString dataUri =
        u"data:"_s + QuizZonePage::_mimeForUrl(url) + u";base64,"_s + QString::fromLatin1(bytes.toBase64());
    // The && guard makes the script yield undefined instead of throwing when the page does not
    // define the function. jsString turns both values into script literals.
    return u"window._setMediaSrc && window._setMediaSrc("_s + WebSurface::jsString(url) + u", "_s +
           WebSurface::jsString(dataUri) + u");"_s;
}
} // namespace

// The base address, API client and launcher are looked up on each call, so a later change of
// address is seen. The launcher may be null while there is no MyApp; openExternally checks for
// that.
QuizPageServices QuizPageServices::process()
{
    QuizPageServices s;
    s.baseUrl = [] { return Env::instance().activeProdBaseUrl(); };
    s.media = &EncryptedMediaManager::instance();
    s.api = [] { return &ApiClient::instance(); };
    s.launcher = []() -> UrlLauncher * {
        MyApp *app = MyApp::instance();
        return app ? app->services().urlLauncher : nullptr;
    };
    return s;
}

QuizHtmlWebViewState::QuizHtmlWebViewState(QObject *parent)
    : QuizMarkTarget(parent)
{
    m_heightTimer.setSingleShot(true);
    m_shrinkTimer.setSingleShot(true);
    // Runs when the hold on shrinks is over. The value is taken out before use, and passing true
    // skips the time check, so a timer that fires a little early cannot defer the same height
    // again.
    connect(&m_shrinkTimer, &QTimer::timeout, this, [this] {
        if (const std::optional<double> v = std::exchange(m_deferredShrink, std::nullopt))
            acceptHeight(*v, true);
    });
    // Commits the latest height after the short delay set in acceptHeight. Several reports in that
    // time end in one change, and the difference is tested again because the height may have moved
    // since the timer started.
    connect(&m_heightTimer, &QTimer::timeout, this, [this] {
        const std::optional<double> pending = std::exchange(m_pendingHeight, std::nullopt);
        if (pending && std::abs(*pending - m_height) >= 2) {
            m_lastCommittedHeight = *pending;
            setHeight(*pending);
        }
    });
}

QuizHtmlWebViewState::~QuizHtmlWebViewState()
{
    m_heightTimer.stop();
    m_shrinkTimer.stop();
}

// ---- inputs

void QuizHtmlWebViewState::setSurface(WebSurface *surface)
{
    if (m_surface == surface)
        return;
    // Without this, the old surface could still deliver messages here, and setting it again later
    // would connect its signals twice.
    if (m_surface)
        disconnect(m_surface, nullptr, this, nullptr);
    m_surface = surface;
    // Makes maybeStart wire up and load the new surface. With a null surface it stays false, and
    // applyInputs then does nothing.
    m_started = false;
    Q_EMIT surfaceChanged();
    maybeStart();
}

void QuizHtmlWebViewState::setItem(QQuickItem *item)
{
    if (m_item == item)
        return;
    m_item = item;
    Q_EMIT itemChanged();
}

void QuizHtmlWebViewState::setTapHandler(QuizTapHandler *handler)
{
    if (m_tapHandler == handler)
        return;
    m_tapHandler = handler;
    Q_EMIT tapHandlerChanged();
}

void QuizHtmlWebViewState::setHtml(const QString &html)
{
    // Like the other content setters, this leaves early on an equal value, so a binding that is
    // evaluated again with the same result costs no page work.
    if (m_inputs.html == html)
        return;
    m_inputs.html = html;
    scheduleInputs();
}

void QuizHtmlWebViewState::setZone(const QString &zone)
{
    if (m_inputs.zone == zone)
        return;
    m_inputs.zone = zone;
    scheduleInputs();
}

void QuizHtmlWebViewState::setHighlights(const QVariantList &highlights)
{
    if (m_inputs.highlights == highlights)
        return;
    m_inputs.highlights = highlights;
    scheduleInputs();
}

void QuizHtmlWebViewState::setMediaStep(int step)
{
    if (m_inputs.mediaStep == step)
        return;
    m_inputs.mediaStep = step;
    scheduleInputs();
}

void QuizHtmlWebViewState::setIsDark(bool dark)
{
    if (m_inputs.isDark == dark)
        return;
    m_inputs.isDark = dark;
    scheduleInputs();
}

void QuizHtmlWebViewState::setFontScale(double scale)
{
    // NaN never equals itself, so the comparison alone would let it through each time and schedule
    // work. A refused scale leaves the previous one in force.
    if (!std::isfinite(scale) || scale <= 0 || m_inputs.fontScale == scale)
        return;
    m_inputs.fontScale = scale;
    scheduleInputs();
}

void QuizHtmlWebViewState::setMaxImageHeight(double height)
{
    if (!std::isfinite(height) || m_inputs.maxImageHeight == height)
        return;
    m_inputs.maxImageHeight = height;
    scheduleInputs();
}

void QuizHtmlWebViewState::setDevicePixelRatio(double ratio)
{
    if (!std::isfinite(ratio) || m_devicePixelRatio == ratio)
        return;
    // The ratio only affects how the next reported height is rounded, so no page update is
    // scheduled.
    m_devicePixelRatio = ratio;
    Q_EMIT inputsChanged();
}

void QuizHtmlWebViewState::componentComplete()
{
    m_complete = true;
    maybeStart();
}

// Several setters called in a row lead to one applyInputs on the next turn of the event loop. If
// html and mediaStep change together, the page is swapped once, with both new values.
void QuizHtmlWebViewState::scheduleInputs()
{
    Q_EMIT inputsChanged();
    if (!m_applied) {
        // Not created yet: the first height follows the inputs until then.
        setHeight(QuizZonePage::estimateHeight(m_inputs.html, m_inputs.fontScale));
        return;
    }
    if (m_inputsScheduled)
        return;
    m_inputsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_inputsScheduled = false;
        applyInputs();
    });
}

// Called from both setSurface and componentComplete, since either may come last. Waiting for
// completion lets the initial property values arrive before the first document is built.
void QuizHtmlWebViewState::maybeStart()
{
    if (m_started || !m_complete || !m_surface)
        return;
    m_started = true;
    // Services that were supplied beforehand are kept as long as they have a base address;
    // otherwise the whole set is replaced by the process-wide one.
    if (!m_services.baseUrl)
        m_services = QuizPageServices::process();
    m_surface->setNavigationRule(QuizZonePage::navigationRule());
    // The session cookies go into the profile before each load of the page, so its media requests carry them.
    m_surface->setCopiesSessionCookies(true);
    m_surface->addChannel(QString::fromLatin1(kChannel));
    connect(m_surface, &WebSurface::messageReceived, this, [this](const QString &channel, const QString &text) {
        if (channel == QLatin1String(kChannel))
            _onJsMessage(text);
    });
    connect(m_surface, &WebSurface::pageFinished, this, &QuizHtmlWebViewState::onPageFinished);
    connect(m_surface, &WebSurface::loadFailed, this, &QuizHtmlWebViewState::onLoadFailed);
    connect(m_surface, &WebSurface::navigationRefused, this, &QuizHtmlWebViewState::onNavigationRefused);

    // From here on scheduleInputs sends changes to applyInputs instead of only adjusting the
    // estimate. It has to match what _loadFull is about to build, or the next comparison would
    // miss or repeat a change.
    m_applied = m_inputs;
    m_liveScale = m_inputs.fontScale;
    setHeight(QuizZonePage::estimateHeight(m_inputs.html, m_inputs.fontScale));
    _loadFull();
}

void QuizHtmlWebViewState::applyInputs()
{
    if (!m_applied || !m_started)
        return;
    // A copy, because m_applied is overwritten on the next line and the checks below need the
    // earlier values.
    const Inputs old = *m_applied;
    m_applied = m_inputs;
    // Inside this method the name now means the current inputs and hides the clock method of the
    // same name.
    const Inputs &now = m_inputs;
    m_liveScale = now.fontScale;
    // The checks run from the costliest update to the cheapest. A theme change needs a new
    // document, because the body swap carries only the body and the highlights; the full load also
    // takes in the other inputs, so nothing further has to be compared.
    if (old.isDark != now.isDark) {
        m_reloadedAfterError = false;
        _loadFull();
        return;
    }
    if (old.html != now.html || old.mediaStep != now.mediaStep) {
        // New content gets its own single reload after a failed load.
        m_reloadedAfterError = false;
        const double e = QuizZonePage::estimateHeight(now.html, m_liveScale);
        if (std::abs(e - m_height) > 8) {
            // The last committed value must go when an estimate replaces the height. Say 500 was
            // committed and the estimate sets 300: if the page then reports 500 again,
            // acceptHeight would take it as already committed and the view would stay at 300.
            m_lastCommittedHeight.reset();
            setHeight(e);
        }
        // A swap needs the script functions of a finished page. While a load is still under way, a
        // new full load replaces it.
        if (m_pageReady)
            spawnDetached(_softSwapContent(QPointer(this)), u"quiz page swap"_s);
        else
            _loadFull();
        return;
    }
    if (!QuizZonePage::_sameHighlights(old.highlights, now.highlights) && m_pageReady) {
        spawnDetached(restoreHighlights(QuizZonePage::pageHighlights(now.highlights)), u"quiz page restore"_s);
        return;
    }
    // A scale change during loading is not lost: m_liveScale already holds it, and _pageFinished
    // compares it with the scale the document was built with.
    if (std::abs(old.fontScale - now.fontScale) > 0.001 && m_pageReady)
        _applyFontScale(m_liveScale);
}

QString QuizHtmlWebViewState::baseUrl() const
{
    QString base = m_services.baseUrl ? m_services.baseUrl() : QString();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

qint64 QuizHtmlWebViewState::now() const
{
    if (m_services.now)
        return m_services.now();
    // A monotonic clock in milliseconds, started on first use and shared by all instances. Only
    // differences between readings matter, so changes to the system time do not disturb the shrink
    // hold.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void QuizHtmlWebViewState::setHeight(double height)
{
    if (m_height == height)
        return;
    m_height = height;
    Q_EMIT heightChanged();
}

void QuizHtmlWebViewState::setPageReady(bool ready)
{
    if (m_pageReady == ready)
        return;
    m_pageReady = ready;
    Q_EMIT pageReadyChanged();
}

// ---- loading

void QuizHtmlWebViewState::_loadFull()
{
    // Raising the number first makes work still waiting on the previous document give up at its
    // next check.
    ++m_loadGen;
    setPageReady(false);
    // The document built below already contains the current highlights, so an older waiting
    // restore has nothing to add.
    m_pendingRestore.reset();
    m_lastCommittedHeight.reset();
    // For 120 ms a smaller height is deferred while growth still passes, which avoids a visible
    // collapse while the page is laid out.
    m_ignoreShrinkUntil = now() + 120;
    const QString base = baseUrl();
    const QString doc = QuizZonePage::_buildDocument(m_inputs.html, QuizZonePage::pageHighlights(m_inputs.highlights),
                                                     m_inputs.isDark, m_inputs.mediaStep, m_liveScale,
                                                     m_inputs.maxImageHeight, base, QuizZonePage::pageScript());
    m_appliedScale = m_liveScale;
    if (!m_surface)
        return;
    m_initialNavPending = true;
    m_surface->loadHtml(doc, QUrl(base + u'/'));
}

void QuizHtmlWebViewState::onPageFinished()
{
    m_initialNavPending = false;
    spawnDetached(_pageFinished(QPointer(this), m_loadGen), u"quiz page finished"_s);
}

// Static, with a QPointer and parameters held by value, because the object may be destroyed while
// the coroutine is suspended; self has to be tested again after each wait. A QCoro::Task starts
// running when it is called, so the lines before the first wait run within onPageFinished, where
// the object is alive.
QCoro::Task<> QuizHtmlWebViewState::_pageFinished(QPointer<QuizHtmlWebViewState> self, int gen)
{
    self->setPageReady(true);
    if (!self->m_appliedScale || std::abs(*self->m_appliedScale - self->m_liveScale) > 0.001)
        self->_applyFontScale(self->m_liveScale);
    // Marks requested before the page was ready were parked by restoreHighlights. They are taken
    // out before the wait, so a request that arrives during it is not overwritten.
    std::optional<QList<PageHighlight>> pending = std::exchange(self->m_pendingRestore, std::nullopt);
    if (pending && !pending->isEmpty()) {
        QCoro::Task<> restoring = _runRestore(self, *pending);
        co_await std::move(restoring);
        if (!self)
            co_return;
    }
    if (self->m_loadGen != gen)
        co_return;
    QCoro::Task<> probing = _reportHeight(self);
    co_await std::move(probing);
    if (!self || self->m_loadGen != gen)
        co_return;
    // Started detached and last, so that slow image fetches do not delay the first measured
    // height.
    spawnDetached(_hydrateMediaImages(self, gen, 0), u"quiz page media"_s);
}

void QuizHtmlWebViewState::onLoadFailed(const QString &description)
{
    logLine("QHW", m_inputs.zone + u" main-frame load failed: "_s + description);
    // One automatic reload per content: the flag stays set until the content or theme changes, so
    // a page that keeps failing cannot loop. A failure after the page became ready does not
    // trigger a reload.
    if (!m_pageReady && !m_reloadedAfterError) {
        m_reloadedAfterError = true;
        _loadFull();
    }
}

// Replaces the body inside the living page, which keeps its scripts and styles. Raising the load
// number also stops hydration begun for the old body, whose images would no longer be there.
QCoro::Task<> QuizHtmlWebViewState::_softSwapContent(QPointer<QuizHtmlWebViewState> self)
{
    const int gen = ++self->m_loadGen;
    self->m_pendingRestore.reset();
    self->m_ignoreShrinkUntil = self->now() + 80;
    const QString body = QuizZonePage::_prepareBodyHtml(self->m_inputs.html, self->m_inputs.mediaStep, self->baseUrl());
    const QString list = QuizZonePage::highlightsJson(QuizZonePage::pageHighlights(self->m_inputs.highlights));
    const QString script =
        u"window._swapContent && window._swapContent("_s + WebSurface::jsString(body) + u", "_s + list + u");"_s;
    QPointer<WebSurface> surface = self->m_surface;
    if (!surface)
        co_return;
    const WebScriptResult result = co_await surface->runScript(script);
    if (!self || !self->m_surface || self->m_loadGen != gen)
        co_return;
    // A page without _swapContent yields undefined, which reads as false. That case, a script
    // error and a refused swap all fall back to a full load.
    if (!result.ok || !result.value.toBool()) {
        self->_loadFull();
        co_return;
    }
    self->setPageReady(true);
    QCoro::Task<> probing = _reportHeight(self);
    co_await std::move(probing);
    if (!self || self->m_loadGen != gen)
        co_return;
    spawnDetached(_hydrateMediaImages(self, gen, 0), u"quiz page media"_s);
}

// ---- height and text scale

QCoro::Task<> QuizHtmlWebViewState::_reportHeight(QPointer<QuizHtmlWebViewState> self)
{
    QPointer<WebSurface> surface = self ? self->m_surface : nullptr;
    if (!surface)
        co_return;
    const WebScriptResult result = co_await surface->runScript(kMeasureScript);
    if (!self || !result.ok)
        co_return;
    bool ok = false;
    const double h = result.value.toString().toDouble(&ok);
    if (ok && h >= 8)
        self->_applyHeight(h);
}

void QuizHtmlWebViewState::_applyHeight(double h)
{
    if (!std::isfinite(h))
        return;
    // The limits keep a broken report from hiding the view or making it enormous: 5 becomes 32 and
    // 50000 becomes 20000.
    double v = std::clamp(h, 32.0, 20000.0);
    // The window's ratio once the view is in one; the set ratio before that.
    const double r = m_item && m_item->window() ? m_item->window()->effectiveDevicePixelRatio() : m_devicePixelRatio;
    if (r > 0)
        v = std::round(v * r) / r;
    acceptHeight(v, false);
}

// Decides whether a height is worth publishing; the change itself happens in the m_heightTimer
// handler. windowChecked is true only for a shrink that has already waited out its hold.
void QuizHtmlWebViewState::acceptHeight(double v, bool windowChecked)
{
    if (!windowChecked && now() < m_ignoreShrinkUntil && v < m_height - 2) {
        // A shrink right after a load, swap or hydration start is held back, not lost: the page may report no more
        // once its content settled, and the view would keep the old, larger height.
        m_deferredShrink = v;
        // Waits for the rest of the hold plus one millisecond. With the hold ending at 1080 and
        // the clock at 1030, that is 51 ms. A newer shrink replaces the stored one and restarts
        // the timer.
        m_shrinkTimer.start(std::chrono::milliseconds(std::max<qint64>(1, m_ignoreShrinkUntil - now() + 1)));
        return;
    }
    // A height that gets this far is newer than any shrink being held, so the held one must not be
    // applied after it.
    m_deferredShrink.reset();
    m_shrinkTimer.stop();
    // Differences under 2 are ignored, because resizing the view can itself make the page report a
    // slightly different height, and the two could then chase each other.
    if (std::abs(v - m_height) < 2)
        return;
    if (m_lastCommittedHeight && std::abs(v - *m_lastCommittedHeight) < 2)
        return;
    m_pendingHeight = v;
    m_heightTimer.stop();
    // Jumps of more than 24 are committed on the next event loop turn; smaller ones wait 40 ms and
    // are merged. From 300, a report of 330 goes at once and 310 waits.
    m_heightTimer.start(std::abs(v - m_height) > 24 ? 0ms : 40ms);
}

// Restyles the live page without reloading it. Cells and headers are set one by one because they
// have their own sizes. The script makes the page report its height, and the probe afterwards
// covers the case where that message does not come.
void QuizHtmlWebViewState::_applyFontScale(double scale)
{
    m_appliedScale = scale;
    if (!m_surface)
        return;
    const QuizZonePage::FontSizes f = QuizZonePage::fontSizes(scale);
    const QString script =
        u"(function(){var n='%1px',m='%2px',k='%3px';document.documentElement.style.fontSize=n;"
        "if(document.body)document.body.style.fontSize=n;"
        "Array.prototype.forEach.call(document.querySelectorAll('td'),function(e){e.style.fontSize=m;});"
        "Array.prototype.forEach.call(document.querySelectorAll('th'),function(e){e.style.fontSize=k;});"
        "if(window.reportHeight){window.reportHeight();}else{var b=document.body,d=document.documentElement;"
        "window.FluxkitChannel.postMessage(JSON.stringify({type:'height',h:Math.ceil(Math.max(b?b.scrollHeight:0,"
        "d.scrollHeight))}));}})();"_s.arg(f.body)
            .arg(f.cell)
            .arg(f.header);
    m_surface->evaluate(script);
    spawnDetached(_reportHeight(QPointer(this)), u"quiz page height"_s);
}

// ---- messages from the page

void QuizHtmlWebViewState::_onJsMessage(const QString &text)
{
    // With exceptions turned off, malformed text gives a discarded value, so a bad message is
    // dropped instead of throwing through the signal handler.
    const nlohmann::ordered_json msg = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (msg.is_discarded() || !msg.is_object())
        return;
    const QString type = textOf(msg, "type");
    if (type == u"selected") {
        const QString selected = textOf(msg, "text").trimmed();
        const std::optional<double> start = numberOf(msg, "start");
        const std::optional<double> end = numberOf(msg, "end");
        // A selection counts only with two characters left after trimming and a range that is not
        // empty: "a " trims to one character and is ignored.
        if (selected.size() >= 2 && start && end && *start < *end && std::abs(*end) < 1e9)
            Q_EMIT textSelected(selected, int(*start), int(*end));
    } else if (type == u"selClear") {
        Q_EMIT selectionCleared();
    } else if (type == u"hlClick") {
        const QString id = textOf(msg, "id");
        QString color = textOf(msg, "color");
        if (color.isEmpty())
            color = u"yellow"_s;
        if (!id.isEmpty())
            Q_EMIT highlightTap(id, color);
    } else if (type == u"height") {
        if (const std::optional<double> h = numberOf(msg, "h"))
            _applyHeight(*h);
    } else if (type == u"wheel") {
        const std::optional<double> dy = numberOf(msg, "dy");
        if (dy && *dy != 0)
            scrollEnclosing(*dy);
    } else if (type == u"openImage") {
        const QString url = textOf(msg, "url");
        // A data: address holds the image itself, so there is no location to open; the same test
        // guards saveMedia below.
        if (url.isEmpty() || url.startsWith(u"data:"))
            return;
        // Either the handler or the signal gets the tap, not both. The false argument means that a
        // handler which declines ends the matter, with no external browser.
        if (m_tapHandler)
            spawnDetached(_dispatchTap(QPointer(this), url, false), u"quiz page tap"_s);
        else
            Q_EMIT imageTapped(url);
    } else if (type == u"saveMedia") {
        const QString url = textOf(msg, "url");
        if (url.isEmpty() || url.startsWith(u"data:"))
            return;
        // Unlike taps, a save request goes to the signal and also to the handler when one is set.
        Q_EMIT saveMedia(url);
        if (m_tapHandler)
            m_tapHandler->onSaveMedia(url);
    } else if (type == u"openUrl") {
        const QString url = textOf(msg, "url");
        if (url.isEmpty())
            return;
        if (m_tapHandler)
            spawnDetached(_dispatchTap(QPointer(this), url, false), u"quiz page tap"_s);
        else
            Q_EMIT tapUrl(url);
    }
}

// The page receives the wheel events, so this passes the movement on to the nearest Flickable
// above the view, which includes list views as they derive from it. The search stops there even if
// that one is already at its end.
void QuizHtmlWebViewState::scrollEnclosing(double dy)
{
    for (QQuickItem *p = m_item ? m_item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        const double y = p->property("contentY").toDouble();
        const double origin = p->property("originY").toDouble();
        const double top = p->property("topMargin").toDouble();
        const double bottom = p->property("bottomMargin").toDouble();
        const double low = origin - top;
        // With origin 0, margins 10 and 20, content 1000 and a view of 400, the range is -10 to
        // 620, so a move of 50 from 600 stops at 620. Content shorter than the view makes both
        // limits equal.
        const double high = std::max(low, origin + p->property("contentHeight").toDouble() + bottom - p->height());
        const double target = std::clamp(y + dy, low, high);
        if (target != y)
            p->setProperty("contentY", target);
        return;
    }
}

// ---- taps and refused navigations

void QuizHtmlWebViewState::onNavigationRefused(const QUrl &url)
{
    // Only web addresses of the main frame reach the screen; anything else is refused without a word.
    if (!isWeb(url))
        return;
    spawnDetached(_dispatchTap(QPointer(this), url.toString(), true), u"quiz page navigation"_s);
}

// Lets the tap handler decide first. Without a handler the tap counts as not handled, so a refused
// navigation, which passes true, still opens in the system browser.
QCoro::Task<> QuizHtmlWebViewState::_dispatchTap(QPointer<QuizHtmlWebViewState> self, QString url, bool openOnFalse)
{
    QPointer<QuizTapHandler> handler = self ? self->m_tapHandler : nullptr;
    bool handled = false;
    if (handler) {
        QCoro::Task<bool> tapping = handler->onTapUrl(url);
        handled = co_await std::move(tapping);
    }
    if (handled || !openOnFalse || !self)
        co_return;
    self->openExternally(url);
}

void QuizHtmlWebViewState::openExternally(const QString &url)
{
    // Checked again here because the address arrives as plain text: strict parsing refuses
    // malformed addresses, and other schemes than http and https are not handed to the launcher.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || !isWeb(address))
        return;
    UrlLauncher *launcher = m_services.launcher ? m_services.launcher() : nullptr;
    if (!launcher || !launcher->openUrl(address, UrlLauncher::Mode::SystemBrowser))
        logLine("QHW", u"could not open "_s + url + u" externally"_s);
}

// ---- marks

QCoro::Task<> QuizHtmlWebViewState::restoreHighlights(QList<PageHighlight> highlights)
{
    QList<PageHighlight> list;
    // Marks without an id or with less than two characters of text are left out, and colours are
    // made uniform: "Yellow" becomes "yellow", and an empty one also becomes "yellow".
    for (const PageHighlight &h : highlights) {
        if (!h.id.isEmpty() && h.text.trimmed().size() >= 2)
            list.append(PageHighlight{h.id, h.text, h.color.isEmpty() ? u"yellow"_s : h.color.toLower()});
    }
    if (list.isEmpty())
        co_return;
    if (!m_pageReady) {
        // Kept until _pageFinished picks it up. A later call replaces the list instead of adding
        // to it, so callers pass the complete set.
        m_pendingRestore = list;
        co_return;
    }
    QCoro::Task<> restoring = _runRestore(QPointer(this), list);
    co_await std::move(restoring);
}

QCoro::Task<> QuizHtmlWebViewState::_runRestore(QPointer<QuizHtmlWebViewState> self, QList<PageHighlight> list)
{
    QPointer<WebSurface> surface = self ? self->m_surface : nullptr;
    if (!surface)
        co_return;
    const QString script =
        u"window._restoreHighlights && window._restoreHighlights("_s + QuizZonePage::highlightsJson(list) + u");"_s;
    const WebScriptResult done = co_await surface->runScript(script);
    Q_UNUSED(done);
    if (!self)
        co_return;
    QCoro::Task<> probing = _reportHeight(self);
    co_await std::move(probing);
}

// Draws a mark and returns the range it really covers, or nullopt if it could not be drawn. The
// page may settle on another range than the one asked for, so callers should store the returned
// one.
QCoro::Task<std::optional<MarkRange>> QuizHtmlWebViewState::applyMark(QString id, int start, int end, QString color)
{
    QPointer<QuizHtmlWebViewState> self(this);
    QPointer<WebSurface> surface = m_surface;
    if (!surface)
        co_return std::nullopt;
    const QString args = WebSurface::jsString(id) + u", "_s + QString::number(start) + u", "_s + QString::number(end) +
                         u", "_s + WebSurface::jsString(color);
    const QString preferred = u"window._applyMarkPreferSelection("_s + args + u");"_s;
    const WebScriptResult marked = co_await surface->runScript(preferred);
    if (!self || !surface)
        co_return std::nullopt;
    // The preferred call failed, so the mark is tried once more from the offsets alone. That path
    // reads back no range, and the requested one is returned.
    if (!marked.ok) {
        const QString plain = u"window._applyMark("_s + args + u");"_s;
        const WebScriptResult fallback = co_await surface->runScript(plain);
        if (!self || !fallback.ok)
            co_return std::nullopt;
        spawnDetached(_reportHeight(self), u"quiz page height"_s);
        co_return MarkRange{start, end};
    }
    surface->evaluate(u"window._clearSelection && window._clearSelection();"_s);
    spawnDetached(_reportHeight(self), u"quiz page height"_s);
    // If 10 to 20 was asked and the page answers start 12 and end 20, the result is 12 to 20. An
    // unreadable or empty answer falls through to the requested range, since the mark itself was
    // drawn.
    const std::optional<QVariantMap> used = QuizZonePage::_decodeJsMap(marked.value);
    if (used) {
        bool okStart = false;
        bool okEnd = false;
        const double s = used->value(u"start"_s).toDouble(&okStart);
        const double e = used->value(u"end"_s).toDouble(&okEnd);
        if (okStart && okEnd && std::isfinite(s) && std::isfinite(e) && e > s && std::abs(e) < 1e9)
            co_return MarkRange{int(s), int(e)};
    }
    co_return MarkRange{start, end};
}

QCoro::Task<> QuizHtmlWebViewState::deleteMark(QString id)
{
    QPointer<QuizHtmlWebViewState> self(this);
    QPointer<WebSurface> surface = m_surface;
    if (!surface)
        co_return;
    const QString script = u"window._deleteHlMark("_s + WebSurface::jsString(id) + u");"_s;
    const WebScriptResult done = co_await surface->runScript(script);
    Q_UNUSED(done);
    if (!self)
        co_return;
    // Removing a mark can change how the text wraps, so the height is measured again.
    QCoro::Task<> probing = _reportHeight(self);
    co_await std::move(probing);
}

// Only ids change, so no new measurement follows. Nothing of this object is used after the wait,
// so no guard pointer to it is needed.
QCoro::Task<> QuizHtmlWebViewState::renameMark(QString fromId, QString toId)
{
    QPointer<WebSurface> surface = m_surface;
    if (!surface)
        co_return;
    const QString script =
        u"window._renameHlMark("_s + WebSurface::jsString(fromId) + u", "_s + WebSurface::jsString(toId) + u");"_s;
    const WebScriptResult done = co_await surface->runScript(script);
    Q_UNUSED(done);
}

// ---- media

QCoro::Task<> QuizHtmlWebViewState::_hydrateMediaImages(QPointer<QuizHtmlWebViewState> self, int gen, int attempt)
{
    QPointer<WebSurface> surface = self ? self->m_surface : nullptr;
    if (!surface)
        co_return;
    const WebScriptResult pending = co_await surface->runScript(kPendingMediaScript);
    if (!self || !self->m_surface || self->m_loadGen != gen || !pending.ok)
        co_return;
    nlohmann::ordered_json list = pending.value.toString().toStdString();
    // The result may be JSON text wrapped in another JSON string, so it is decoded until it is no
    // longer a string, at most three times. A quoted "[...]" becomes a string on the first pass
    // and an array on the second.
    for (int pass = 0; pass < 3 && list.is_string(); ++pass) {
        nlohmann::ordered_json decoded = nlohmann::ordered_json::parse(list.get<std::string>(), nullptr, false);
        if (decoded.is_discarded())
            break;
        list = std::move(decoded);
    }
    if (!list.is_array())
        co_return;
    QStringList urls;
    for (const auto &item : list) {
        if (item.is_string()) {
            const QString url = QString::fromStdString(item.get<std::string>());
            if (url.contains(u"/media/") && !urls.contains(url))
                urls.append(url);
        }
    }
    if (urls.isEmpty()) {
        Q_EMIT self->hydrationFinished(gen);
        co_return;
    }
    // Images change the layout, so heights are judged afresh, and shrinks are held for 80 ms while
    // the first ones arrive.
    self->m_lastCommittedHeight.reset();
    self->m_ignoreShrinkUntil = self->now() + 80;

    // Every fetch runs at once and hands its image in on its own completion; the failures are read after all ended.
    std::vector<QCoro::Task<bool>> fetches;
    fetches.reserve(urls.size());
    for (const QString &url : std::as_const(urls))
        fetches.push_back(_hydrateOne(self, gen, url));
    QStringList failed;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        // Waiting in list order does not slow the others, since each task began when it was
        // created. The order ties each result to the address at the same index.
        const bool ok = co_await std::move(fetches[size_t(i)]);
        if (!ok)
            failed.append(urls.at(i));
    }
    if (!self || !self->m_surface || self->m_loadGen != gen)
        co_return;
    // Only attempt 0 may retry. The second pass asks the page again for its open images and also
    // does the final measuring and signalling, so this one returns right after it.
    if (!failed.isEmpty() && attempt < 1) {
        const std::chrono::milliseconds retryAfter = 400ms;
        QCoro::Task<> waiting = pause(retryAfter);
        co_await std::move(waiting);
        if (!self || !self->m_surface || self->m_loadGen != gen)
            co_return;
        QCoro::Task<> again = _hydrateMediaImages(self, gen, attempt + 1);
        co_await std::move(again);
        co_return;
    }
    if (!failed.isEmpty()) {
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const QString &url : std::as_const(failed))
            names.push_back(url.toStdString());
        QString json = QString::fromStdString(names.dump());
        json.replace(u'<', u"\\u003c"_s);
        self->m_surface->evaluate(u"window._markMediaFailed && window._markMediaFailed("_s + json + u");"_s);
    }
    QCoro::Task<> probing = _reportHeight(self);
    co_await std::move(probing);
    if (self)
        Q_EMIT self->hydrationFinished(gen);
}

// Returns false only for a real failure. If the load was overtaken or the object is gone it
// returns true, so no retry is counted; the caller makes the same check and stops.
QCoro::Task<bool> QuizHtmlWebViewState::_hydrateOne(QPointer<QuizHtmlWebViewState> self, int gen, QString url)
{
    QCoro::Task<std::optional<QByteArray>> fetching = _fetchMediaBytes(self, url);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (!self || !self->m_surface || self->m_loadGen != gen)
        co_return true;
    if (!bytes || bytes->isEmpty() || bytes->size() > kMaxMediaBytes)
        co_return false;
    const QByteArray data = *bytes;
    const QString target = url;
    // Base64 of a few MB and its script text are made off the UI thread.
    auto work = [data, target] { return mediaScript(target, data); };
    QString script;
    try {
        QCoro::Task<QString> building = run_off_thread(std::move(work));
        script = co_await std::move(building);
    } catch (const std::exception &) {
        // An error while building the script counts as a failed image, so it joins the retry
        // instead of ending the whole pass.
        co_return false;
    }
    if (!self || !self->m_surface || self->m_loadGen != gen)
        co_return true;
    QPointer<WebSurface> surface = self->m_surface;
    const WebScriptResult handed = co_await surface->runScript(script);
    co_return handed.ok;
}

// Tries the offline store first and the network second; nullopt means neither gave any bytes.
QCoro::Task<std::optional<QByteArray>> QuizHtmlWebViewState::_fetchMediaBytes(QPointer<QuizHtmlWebViewState> self,
                                                                              QString url)
{
    if (!self)
        co_return std::nullopt;
    static const QRegularExpression media(u"/media/(\\d+)/([^?#]+)"_s);
    const QRegularExpressionMatch m = media.match(url);
    OfflineMediaReader *reader = self->m_services.media;
    bool stepOk = false;
    // For "/media/12/ab.png?x=1" the step is 12 and the name is "ab.png", with query and fragment
    // cut off. A number too large for int leaves stepOk false, and the offline lookup is skipped.
    const int step = m.hasMatch() ? m.captured(1).toInt(&stepOk) : 0;
    if (reader && stepOk) {
        const QString name = m.captured(2);
        const std::optional<QByteArray> offline = co_await reader->getOfflineMedia(step, name);
        // An empty offline result counts as a miss, so the network still gets a chance.
        if (offline && !offline->isEmpty())
            co_return offline;
        if (!self)
            co_return std::nullopt;
    }
    // Only the service's own origin is asked, with the session: a stem's foreign address never gets it.
    const QUrl address(url);
    if (!(WebOrigin::of(address) == WebOrigin::of(QUrl(self->baseUrl() + u'/'))))
        co_return std::nullopt;
    ApiClient *api = self->m_services.api ? self->m_services.api() : nullptr;
    if (!api)
        co_return std::nullopt;
    RequestOptions options;
    options.responseType = RequestOptions::ResponseType::Bytes;
    const ApiResult<ApiResponse> answer = co_await api->get(url, options);
    if (!answer) {
        logLine("QHW", u"media fetch failed for "_s + url + u": "_s + answer.error->message);
        co_return std::nullopt;
    }
    // An answer without content is a failure here too, so the image is retried and at last marked
    // as failed instead of being shown blank.
    if (answer.data->body.isEmpty())
        co_return std::nullopt;
    co_return answer.data->body;
}
