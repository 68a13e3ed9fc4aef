// H.264 Annex B streams for the fixtures and benchmarks that push a file's
// frames into the streaming code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// NAL units of an Annex B stream (3- or 4-byte start codes), without start codes.
inline std::vector<std::vector<uint8_t>> SplitNals(const std::vector<uint8_t> &s)
{
    std::vector<std::vector<uint8_t>> out;
    size_t i = 0;
    size_t start = std::string::npos;
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && s[end - 1] == 0) end--;
                out.emplace_back(s.begin() + long(start), s.begin() + long(end));
            }
            i += 3;
            start = i;
            continue;
        }
        i++;
    }
    if (start != std::string::npos && start < s.size()) out.emplace_back(s.begin() + long(start), s.end());
    return out;
}
