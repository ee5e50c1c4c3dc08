#pragma once

#include "support/local_sync_rig.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"

#include <gtest/gtest.h>

// The local study service, a fresh local database and a sync service over both, signed in as the demo account:
// the hosts', the client's and the local sync's rigs side by side.
class SyncDbFixture : public ::testing::Test, public StudyRig, public SyncClientRig, public LocalSyncRig {
protected:
    SyncDbFixture()
        : SyncClientRig(static_cast<StudyRig &>(*this))
        , LocalSyncRig(static_cast<SyncClientRig &>(*this))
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
    }

    void TearDown() override { stopSync(); }
};
