#pragma once

#include <QString>

// Each test case runs with a fresh temporary root for the application's folders and a clean set of platform
// services. This gives the current case's root.
namespace TestEnvironment {
QString root();
}
