// The shared library is made of the static library's objects, all of them (app/CMakeLists.txt); this file only gives
// its target a source of its own.
