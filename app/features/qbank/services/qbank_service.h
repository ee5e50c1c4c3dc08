#pragma once

// The process's QBankService. It holds no state yet and creating it cannot fail.
// TODO(the bank catalogue issue): the service's operations.
class QBankService {
public:
    static QBankService &instance()
    {
        static QBankService service;
        return service;
    }
};
