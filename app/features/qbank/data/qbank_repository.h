#pragma once

// What the screens may ask of the QBankService; the application root provides the one implementation.
// TODO(the bank catalogue issue): the operations.
class QBankRepository {
public:
    virtual ~QBankRepository() = default;
};
