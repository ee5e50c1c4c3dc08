#pragma once

#include "core/torvane_export.h"
#include "core/ui/web/web_surface.h"
#include "features/qbank/presentation/quiz_mark_target.h"
#include "features/qbank/presentation/quiz_tap_handler.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

class ApiClient;
class OfflineMediaReader;
class UrlLauncher;

// What a question page reaches outside itself; tests give their own.
struct QuizPageServices {
    // The service's active base address (no trailing "/").
    std::function<QString()> baseUrl;
    // Installed media of downloaded banks; null: none.
    OfflineMediaReader *media = nullptr;
    // The study service for media the store has no copy of; null: none.
    std::function<ApiClient *()> api;
    // Opens refused addresses in the system's browser; null: nothing opens.
    std::function<UrlLauncher *()> launcher;
    // Milliseconds of a steady clock; none: the process's.
    std::function<qint64()> now;

    static QuizPageServices process();
};

// The state of one question page (QuizHtmlWebView.qml): it builds the page from the zone's HTML and loads it into
// the view's web surface, follows the content's height, swaps content in place when the question changes, hands
// the page's selections, mark clicks and taps on, makes and removes marks for the question's highlights, and gives
// media images their bytes from the installed media or the service.
//
// Inputs that change together (a move to another question changes html and highlights) are compared with the
// inputs applied last on the next turn of the event loop, as one change.
class TORVANE_EXPORT QuizHtmlWebViewState : public QuizMarkTarget, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(WebSurface *surface READ surface WRITE setSurface NOTIFY surfaceChanged)
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QObject *tapHandler READ tapHandlerObject WRITE setTapHandlerObject NOTIFY tapHandlerChanged)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY inputsChanged)
    Q_PROPERTY(QString zone READ zone WRITE setZone NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList highlights READ highlights WRITE setHighlights NOTIFY inputsChanged)
    Q_PROPERTY(int mediaStep READ mediaStep WRITE setMediaStep NOTIFY inputsChanged)
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY inputsChanged)
    Q_PROPERTY(double fontScale READ fontScale WRITE setFontScale NOTIFY inputsChanged)
    Q_PROPERTY(double maxImageHeight READ maxImageHeight WRITE setMaxImageHeight NOTIFY inputsChanged)
    // The device pixel ratio heights snap to while the view is in no window (the window's own once it is).
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY inputsChanged)
    Q_PROPERTY(double height READ height NOTIFY heightChanged)
    Q_PROPERTY(bool pageReady READ pageReady NOTIFY pageReadyChanged)

public:
    explicit QuizHtmlWebViewState(QObject *parent = nullptr);
    ~QuizHtmlWebViewState() override;

    void setServices(QuizPageServices services) { m_services = std::move(services); }

    WebSurface *surface() const { return m_surface; }
    void setSurface(WebSurface *surface);
    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);
    QuizTapHandler *tapHandler() const { return m_tapHandler; }
    void setTapHandler(QuizTapHandler *handler);
    QObject *tapHandlerObject() const { return m_tapHandler; }
    void setTapHandlerObject(QObject *handler) { setTapHandler(qobject_cast<QuizTapHandler *>(handler)); }

    QString html() const { return m_inputs.html; }
    void setHtml(const QString &html);
    QString zone() const { return m_inputs.zone; }
    void setZone(const QString &zone);
    QVariantList highlights() const { return m_inputs.highlights; }
    void setHighlights(const QVariantList &highlights);
    int mediaStep() const { return m_inputs.mediaStep; }
    void setMediaStep(int step);
    bool isDark() const { return m_inputs.isDark; }
    void setIsDark(bool dark);
    double fontScale() const { return m_inputs.fontScale; }
    void setFontScale(double scale);
    double maxImageHeight() const { return m_inputs.maxImageHeight; }
    void setMaxImageHeight(double height);
    double devicePixelRatio() const { return m_devicePixelRatio; }
    void setDevicePixelRatio(double ratio);

    double height() const { return m_height; }
    bool pageReady() const { return m_pageReady; }
    // Grows with every full load and every swap of the content.
    int loadGeneration() const { return m_loadGen; }

    void classBegin() override {}
    void componentComplete() override;

    // QuizMarkTarget. Restoring adds the marks that are missing; it removes none.
    QCoro::Task<> restoreHighlights(QList<PageHighlight> highlights) override;
    QCoro::Task<std::optional<MarkRange>> applyMark(QString id, int start, int end, QString color) override;
    QCoro::Task<> deleteMark(QString id) override;
    QCoro::Task<> renameMark(QString fromId, QString toId) override;

    // A height the page measured: filtered (bounds, device pixels, shrinks right after a load, small changes) and
    // committed at once for large changes, else after 40 ms.
    void _applyHeight(double h);
    // A message the page posted.
    void _onJsMessage(const QString &text);
    // Builds the page from the current inputs and loads it (also without a surface: the state then only starts a
    // new generation).
    void _loadFull();
    // The latest accepted height report that waits for its commit.
    std::optional<double> pendingHeight() const { return m_pendingHeight; }

Q_SIGNALS:
    void surfaceChanged();
    void itemChanged();
    void tapHandlerChanged();
    void inputsChanged();
    void heightChanged();
    void pageReadyChanged();
    void textSelected(const QString &text, int start, int end);
    void selectionCleared();
    void highlightTap(const QString &id, const QString &color);
    // A tapped link or image when no tap handler is set.
    void tapUrl(const QString &url);
    void imageTapped(const QString &source);
    void saveMedia(const QString &source);
    // Hydration of one generation ended (every image handed in or marked failed).
    void hydrationFinished(int generation);

private:
    struct Inputs {
        QString html;
        QString zone = QStringLiteral("question");
        QVariantList highlights;
        int mediaStep = 0;
        bool isDark = false;
        double fontScale = 1;
        double maxImageHeight = 400;
    };

    void maybeStart();
    void scheduleInputs();
    void applyInputs();
    QString baseUrl() const;
    qint64 now() const;
    void setHeight(double height);
    void acceptHeight(double v, bool windowChecked);
    void setPageReady(bool ready);
    void onPageFinished();
    void onLoadFailed(const QString &description);
    void onNavigationRefused(const QUrl &url);
    void scrollEnclosing(double dy);
    void openExternally(const QString &url);

    void _applyFontScale(double scale);
    static QCoro::Task<> _pageFinished(QPointer<QuizHtmlWebViewState> self, int gen);
    static QCoro::Task<> _softSwapContent(QPointer<QuizHtmlWebViewState> self);
    static QCoro::Task<> _reportHeight(QPointer<QuizHtmlWebViewState> self);
    static QCoro::Task<> _runRestore(QPointer<QuizHtmlWebViewState> self, QList<PageHighlight> list);
    static QCoro::Task<> _hydrateMediaImages(QPointer<QuizHtmlWebViewState> self, int gen, int attempt);
    static QCoro::Task<bool> _hydrateOne(QPointer<QuizHtmlWebViewState> self, int gen, QString url);
    static QCoro::Task<std::optional<QByteArray>> _fetchMediaBytes(QPointer<QuizHtmlWebViewState> self, QString url);
    static QCoro::Task<> _dispatchTap(QPointer<QuizHtmlWebViewState> self, QString url, bool openOnFalse);

    QuizPageServices m_services;
    QPointer<WebSurface> m_surface;
    QPointer<QQuickItem> m_item;
    QPointer<QuizTapHandler> m_tapHandler;
    Inputs m_inputs;
    std::optional<Inputs> m_applied;
    bool m_inputsScheduled = false;
    bool m_complete = false;
    bool m_started = false;
    double m_devicePixelRatio = 1;

    bool m_initialNavPending = false;
    double m_liveScale = 1;
    double m_height = 40;
    int m_loadGen = 0;
    QTimer m_heightTimer;
    std::optional<double> m_pendingHeight;
    // A shrink reported inside the shrink window, applied when the window closes unless a newer report came.
    QTimer m_shrinkTimer;
    std::optional<double> m_deferredShrink;
    bool m_pageReady = false;
    std::optional<double> m_appliedScale;
    bool m_reloadedAfterError = false;
    std::optional<QList<PageHighlight>> m_pendingRestore;
    qint64 m_ignoreShrinkUntil = 0;
    std::optional<double> m_lastCommittedHeight;
};
