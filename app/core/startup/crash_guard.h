#pragma once

class CrashReporter;

// Crash reporting's guard around the running application: an exception that nobody catches (std::terminate) is
// reported before the process ends, and a fatal signal leaves a line on standard error. Failures of detached tasks
// are reported by spawnDetached().
namespace CrashGuard {
void install(CrashReporter *reporter);
}
