// Linked into the window tests of sanitizer builds only: the address sanitizer reads its defaults here, and an
// ASAN_OPTIONS variable still overrides what it names.
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
