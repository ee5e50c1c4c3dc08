#pragma once

#include "core/state/app_theme.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class SecureStore;

// The theme mode the user chose: light or dark, never the system's. Starts light; kept under "dark_mode".
class ThemeProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    enum class Mode { Light, Dark };
    Q_ENUM(Mode)

    static inline const QString storeKey = QStringLiteral("dark_mode");

    static ThemeProvider &instance();

    explicit ThemeProvider(SecureStore &store, QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    bool isDark() const { return m_mode == Mode::Dark; }
    const ThemeData &theme() const { return AppTheme::forDark(isDark()); }

    // Only the stored text "dark" selects dark. Notifies only when the mode changes. False when the read failed (the
    // mode stays).
    QCoro::Task<bool> load();
    // Flips the mode, stores its name, then notifies. A failed write leaves the mode flipped without a notification
    // and gives false.
    QCoro::Task<bool> toggle();

Q_SIGNALS:
    void changed();

private:
    SecureStore &m_store;
    Mode m_mode = Mode::Light;
};
