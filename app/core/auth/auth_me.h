#pragma once

#include <QString>

// The account as the study service reports it.
struct AuthMe {
    QString email;
};
