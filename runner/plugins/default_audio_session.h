#pragma once

#include "core/platform/audio_session.h"

// Linux desktops mix every program's audio; there is nothing to configure.
class DefaultAudioSession : public AudioSession {
public:
    void configureForPlayback() override {}
};
