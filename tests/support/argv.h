// A command line for the code under test: words kept alive, argv null-ended.
#pragma once

#include <string>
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
