#pragma once

#include <QObject>

#include <exception>
#include <optional>

// The UI-thread end of one install: completed exactly once, with a file count or an error.
class BoxInstallCall : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isComplete() const { return m_complete; }
    void complete(int files);
    void fail(std::exception_ptr error);

    int files() const { return m_files; }
    std::exception_ptr error() const { return m_error; }

Q_SIGNALS:
    void completed();

private:
    bool m_complete = false;
    int m_files = 0;
    std::exception_ptr m_error;
};
