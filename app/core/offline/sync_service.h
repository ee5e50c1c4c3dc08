#pragma once

// The replay queue of work done offline. Until it exists it only records that start-up asked it to listen.
// TODO(issue 5): the queue, the replay and the connectivity listener.
class SyncService {
public:
    static SyncService &instance()
    {
        static SyncService service;
        return service;
    }

    void startListening() { m_listening = true; }
    bool isListening() const { return m_listening; }

private:
    bool m_listening = false;
};
