#pragma once

#include "features/qbank/presentation/quiz_mark_target.h"

#include "support/fakes/fake_calls.h"

#include <functional>

// A question page's mark target in the fakes' one shape: each call is recorded with its arguments and answered on
// the next event-loop turn. applyMark marks the offsets asked for unless the test scripts another answer; the
// highlights of each restore are kept in call order.
class FakeMarkTarget : public QuizMarkTarget, public FakeCalls {
public:
    std::function<std::optional<MarkRange>()> applyMarkResult;
    QList<QList<PageHighlight>> restored;

    QCoro::Task<> restoreHighlights(QList<PageHighlight> highlights) override
    {
        record("restoreHighlights", int(highlights.size()));
        restored.append(highlights);
        co_await fake::nextTurn();
    }
    QCoro::Task<std::optional<MarkRange>> applyMark(QString id, int start, int end, QString color) override
    {
        record("applyMark", id, start, end, color);
        co_await fake::nextTurn();
        if (applyMarkResult)
            co_return applyMarkResult();
        co_return MarkRange{start, end};
    }
    QCoro::Task<> deleteMark(QString id) override
    {
        record("deleteMark", id);
        co_await fake::nextTurn();
    }
    QCoro::Task<> renameMark(QString fromId, QString toId) override
    {
        record("renameMark", fromId, toId);
        co_await fake::nextTurn();
    }
};
