#pragma once

// What the screens may ask of the DrugService; the application root provides the one implementation.
// TODO(the clinical references issue): the operations.
class DrugRepository {
public:
    virtual ~DrugRepository() = default;
};
