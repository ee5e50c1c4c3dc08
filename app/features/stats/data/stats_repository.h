#pragma once

// What the screens may ask of the StatsService; the application root provides the one implementation.
// TODO(the study tools issue): the operations.
class StatsRepository {
public:
    virtual ~StatsRepository() = default;
};
