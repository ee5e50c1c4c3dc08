#pragma once

#include <gtest/gtest.h>

#include "support/study_rig.h"

// A test against the two hosts of the local study service (StudyRig), started before each test.
class StudyServiceFixture : public ::testing::Test, public StudyRig {
protected:
    void SetUp() override { startHosts(); }
};
