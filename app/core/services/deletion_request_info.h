#pragma once

#include <QString>

// A pending request to delete the account: the date after which the account goes, as the service wrote it.
struct DeletionRequestInfo {
    QString deleteAfter;
};
