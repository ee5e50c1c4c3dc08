#include "core/offline/box_install_call.h"

void BoxInstallCall::complete(int files)
{
    if (m_complete)
        return;
    m_complete = true;
    m_files = files;
    Q_EMIT completed();
}

void BoxInstallCall::fail(std::exception_ptr error)
{
    if (m_complete)
        return;
    m_complete = true;
    m_error = std::move(error);
    Q_EMIT completed();
}
