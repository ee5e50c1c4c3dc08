#pragma once

#include "support/local_sync_rig.h"
#include "support/quiz_service_rig.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"

#include <gtest/gtest.h>

// The local study service with the question, sync and mirror routes, a fresh database, a sync service and a
// question service over them with a clock the test moves, signed in as the demo account: four rigs side by side.
class QuizServiceFixture : public ::testing::Test,
                           public StudyRig,
                           public SyncClientRig,
                           public LocalSyncRig,
                           public QuizServiceRig {
protected:
    QuizServiceFixture()
        : SyncClientRig(static_cast<StudyRig &>(*this))
        , LocalSyncRig(static_cast<SyncClientRig &>(*this))
        , QuizServiceRig(static_cast<StudyRig &>(*this), static_cast<SyncClientRig &>(*this),
                         static_cast<LocalSyncRig &>(*this))
    {
    }

    void SetUp() override
    {
        startHosts();
        if (HasFatalFailure())
            return;
        startClient();
        if (HasFatalFailure())
            return;
        startSync();
        if (HasFatalFailure())
            return;
        startQuizService();
    }

    void TearDown() override
    {
        stopQuizService();
        stopSync();
    }
};
