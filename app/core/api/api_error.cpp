/*
 * Formats a failed call as one line of text; retryAfter is left out.
 */
#include "core/api/api_error.h"

QString ApiError::toString() const
{
    return u"ApiError(" + QString::number(statusCode) + u", " + code + u"): " + message;
}
