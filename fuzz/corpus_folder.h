#pragma once

// libFuzzer writes every input it finds into the first corpus folder on its command line. A run started by hand on
// the committed seeds (build/fuzz/fuzz/<target> fuzz/corpus-seeds/<target>) would fill the source tree with them, so
// each target calls this from LLVMFuzzerInitialize: when the first folder named lies in the seeds
// (TORVANE_FUZZ_SEEDS), the target's corpus folder in the build (TORVANE_FUZZ_CORPUS, made when missing) is put in
// front of it. The seeds are then read and never written; any other first folder, and a run on single files (a
// finding replayed), are left as they are.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace FuzzCorpus {
inline bool isWithin(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    std::error_code error;
    const std::filesystem::path inner = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const std::filesystem::path outer = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    auto [end, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    (void)rest;
    return end == outer.end();
}

inline void keepSeedsUnwritten(int *argc, char ***argv)
{
    int first = 1;
    while (first < *argc && (*argv)[first][0] == '-')
        ++first;
    if (first >= *argc)
        return;
    std::error_code error;
    if (!std::filesystem::is_directory((*argv)[first], error) || !isWithin((*argv)[first], TORVANE_FUZZ_SEEDS))
        return;
    static std::string corpus = TORVANE_FUZZ_CORPUS;
    std::filesystem::create_directories(corpus, error);
    if (error) {
        std::fprintf(stderr, "cannot make the corpus folder %s: %s\n", corpus.c_str(), error.message().c_str());
        std::exit(1);
    }
    static std::vector<char *> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + first, corpus.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    std::fprintf(stderr, "new inputs go to %s; the seeds are only read\n", corpus.c_str());
}
} // namespace FuzzCorpus
