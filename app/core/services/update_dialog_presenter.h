#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// One dialog of the update check.
struct UpdateDialog {
    QString title;
    QString text;
    QStringList buttons;
};

// Where the update check shows its dialog: the screen that started it.
class UpdateDialogPresenter {
public:
    virtual ~UpdateDialogPresenter() = default;
    // False once the screen is no longer shown.
    virtual bool isShown() const = 0;
    // Completes when the dialog closes: the index of the pressed button, none for a click outside.
    virtual QCoro::Task<std::optional<int>> show(UpdateDialog dialog) = 0;
};
