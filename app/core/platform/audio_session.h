#pragma once

// How the application's audio mixes with other programs. Desktop platforms have nothing to configure.
class AudioSession {
public:
    virtual ~AudioSession() = default;
    virtual void configureForPlayback() = 0;
};
