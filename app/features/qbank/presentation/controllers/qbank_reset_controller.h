#pragma once

#include "core/ui/screen_controller.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

// One open reset dialog of a bank: step 1 lists what is deleted, step 2 asks for the account password and runs
// doReset(). Only a 200 answer with "ok" true is a success: the bank's local progress and its blocks' entries of
// the block filter file go, succeeded() closes the dialog, a 3 s snack bar says so and the reload hook runs (the
// setup screen reloads its metadata). The password is never logged nor kept: it lives in the run that sends it.
class QbankResetController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString bankName READ bankName CONSTANT)
    QML_ELEMENT
    QML_UNCREATABLE("made by the block setup screen's controller")

public:
    static inline const QString kEmptyPassword = QStringLiteral("Please enter your password.");
    static inline const QString kFailed = QStringLiteral("Reset failed. Please try again.");
    static inline const QString kNetworkError = QStringLiteral("Network error — please try again.");
    static inline const QString kDone = QStringLiteral("QBank reset — you're starting fresh!");

    QbankResetController(AppServices services, QString bankKey, QString bankName, QObject *parent = nullptr);

    int step() const { return m_step; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString bankName() const { return m_bankName; }

    // Runs after a successful reset, while the controller still exists.
    void setReloadHook(std::function<void()> hook) { m_reload = std::move(hook); }

    // Step 2, error cleared.
    Q_INVOKABLE void proceed();
    // Step 1, error cleared (the dialog empties its field); ignored while busy.
    Q_INVOKABLE void back();
    // Trims the password; an empty one only shows its error. Ignored while a reset runs.
    Q_INVOKABLE void doReset(const QString &password);
    // The run of doReset, for tests to await.
    QCoro::Task<> reset(QString password);

Q_SIGNALS:
    void changed();
    // The reset succeeded: the dialog closes.
    void succeeded();

private:
    static QCoro::Task<> _doReset(ScreenRun<QbankResetController> self, QString password);
    void _setState(int step, bool busy, QString error);

    QString m_bankKey;
    QString m_bankName;
    int m_step = 1;
    bool m_busy = false;
    QString m_error;
    std::function<void()> m_reload;
};
