#pragma once

#include <string>
#include <vector>

// An ordered list of owned texts: the choice lists of render parameters and the
// category list of the built-in test registry.
class VyxStringArray : public std::vector<std::string> {
public:
    VyxStringArray() = default;
    VyxStringArray(const std::string& first, const char* second) : std::vector<std::string>{first, second} {}
    VyxStringArray(const std::string& first, const char* second, const char* third)
        : std::vector<std::string>{first, second, third} {}
    VyxStringArray(const std::string& first, const char* second, const char* third, const char* fourth)
        : std::vector<std::string>{first, second, third, fourth} {}

    void addIfNotExisting(const std::string& text) {
        for (const auto& existing : *this)
            if (existing == text) return;
        push_back(text);
    }
};
