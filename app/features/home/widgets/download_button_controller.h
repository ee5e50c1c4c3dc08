#pragma once

#include "core/offline/models/download_state.h"
#include "core/ui/dialog_request.h"
#include "core/ui/screen_controller.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class KeyedState;

// The logic of one bank card's download control: it follows the bank's published state (subscribing before it
// reads the stored one), shows a busy ring until that is read, and turns taps, long presses and the close icon into
// the service's actions and the three dialogs. The card gives it the bank (its key, step and name); a changed bank
// is followed at once, so a reused card never shows one bank while acting on another.
class DownloadButtonController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QString bankKey READ bankKey WRITE setBankKey NOTIFY bankChanged)
    Q_PROPERTY(int bankStep READ bankStep WRITE setBankStep NOTIFY bankChanged)
    Q_PROPERTY(QString bankName READ bankName WRITE setBankName NOTIFY bankChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(BankDownloadState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY stateChanged)
    QML_ELEMENT

public:
    explicit DownloadButtonController(QObject *parent = nullptr);
    explicit DownloadButtonController(AppServices services, QObject *parent = nullptr);
    ~DownloadButtonController() override;

    QString bankKey() const { return m_key; }
    void setBankKey(const QString &key);
    int bankStep() const { return m_step; }
    void setBankStep(int step);
    QString bankName() const { return m_name; }
    void setBankName(const QString &name);

    bool loaded() const { return m_loaded; }
    BankDownloadState state() const { return m_state; }
    // The phase shown: notDownloaded while there is no state.
    QString phase() const { return m_state.phaseText(); }
    bool active() const { return m_loaded && m_state.isActive(); }
    // "Speed: <bandwidth>\nETA: <eta>".
    QString tooltip() const;

    // Space, Enter or a click on the control.
    Q_INVOKABLE void tap();
    // A press held, a right click, the menu key or Shift+F10.
    Q_INVOKABLE void longPress();
    // The close icon of a running download.
    Q_INVOKABLE void closeTapped();

    // The dialogs' texts.
    static QString cancelText(const QString &bankName);
    static QString deleteText(const QString &bankName);

Q_SIGNALS:
    void bankChanged();
    void stateChanged();

private:
    void onStart() override;
    void onServicesChanged() override;
    void subscribe();
    void received();
    void show(const BankDownloadState &s);
    void startAction();
    QString ownerEmail() const;
    static QCoro::Task<> _load(ScreenRun<DownloadButtonController> self, QString key, int step, QString name);
    static QCoro::Task<> _withSize(ScreenRun<DownloadButtonController> self, BankDownloadState s);
    static QCoro::Task<> _cancelDialog(ScreenRun<DownloadButtonController> self, QString key, QString name);
    static QCoro::Task<> _deleteDialog(ScreenRun<DownloadButtonController> self, QString key, QString name);
    static QCoro::Task<> _errorDialog(ScreenRun<DownloadButtonController> self, QString message);
    // Shows the alert; true when its second button was pressed.
    static QCoro::Task<bool> _confirm(ScreenRun<DownloadButtonController> self, DialogRequest request);

    QString m_key;
    int m_step = 0;
    QString m_name;
    bool m_loaded = false;
    BankDownloadState m_state;
    QPointer<KeyedState> m_watched;
    QMetaObject::Connection m_connection;
    quint64 m_generation = 0; // the bank the shown state belongs to
    bool m_dialogOpen = false;
    bool m_sawLive = false; // a published state arrived since the bank was set
};
