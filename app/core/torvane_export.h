#pragma once

// The library's code is built with hidden symbols: the shared library that the program loads shows only what
// carries this mark, which is what the runner calls or derives from (the entry, the platform services and their
// interfaces, the application folders, the log). Tests link the static build and see everything.
#define TORVANE_EXPORT __attribute__((visibility("default")))
