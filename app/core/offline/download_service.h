#pragma once

// The bank download service. Creating it starts nothing and cannot fail.
// TODO(the bank download issue): the three-phase download and its state per bank.
class DownloadService {
public:
    static DownloadService &instance()
    {
        static DownloadService service;
        return service;
    }
};
