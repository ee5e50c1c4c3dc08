#pragma once

class MainFluxkitWindow;

// Loads the library's root offscreen and ends: 0 when it was created and shown without any QML warning,
// 1 otherwise. Used by CTest and by anyone checking an installation.
namespace SelfTest {
int run(MainFluxkitWindow &window);
}
