#pragma once

#include "support/study_rig.h"
#include "support/sync_client_rig.h"

#include <gtest/gtest.h>

// The local study service with the sync and offline-mirror routes on both hosts, and a client signed in as the
// demo account: the hosts' rig and the client's rig side by side.
class SyncStudyFixture : public ::testing::Test, public StudyRig, public SyncClientRig {
protected:
    SyncStudyFixture()
        : SyncClientRig(static_cast<StudyRig &>(*this))
    {
    }

    void SetUp() override
    {
        startHosts();
        if (HasFatalFailure())
            return;
        startClient();
    }
};
