// A command line for the code under test: words kept alive, argv null-ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Argv {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w))
    {
        for (auto &s : words) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    Argv(const Argv &) = delete;
    Argv &operator=(const Argv &) = delete;
    int argc() const { return static_cast<int>(words.size()); }
    char **argv() { return ptrs.data(); }
};

// The value after "-name" on a test or bench program's command line, or def.
inline const char *OptValue(int argc, char **argv, const char *name, const char *def)
{
    for (int i = 1; i + 1 < argc; i++) {
        if (argv[i][0] == '-' && std::string_view(argv[i] + 1) == name) return argv[i + 1];
    }
    return def;
}
