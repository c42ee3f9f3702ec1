#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Characters with marks joined to them (e + U+0301), which do not fit the one character
// a cell holds: the cell holds a code standing for the cluster, and the screen keeps the
// clusters here. Codes are never taken back, so rows in the history stay readable; the
// number of clusters is bounded, and past it a mark is left off rather than memory grown.
class Clusters {
public:
    // Cell values from here up are clusters, not characters.
    static constexpr char32_t FirstCode = 0x110001;
    static constexpr size_t MaxClusters = 4096;
    static constexpr size_t MaxLength = 8; // characters in one cluster, the base included

    static bool isCluster(char32_t value) { return value >= FirstCode; }
    // The code for a cell's value with one more mark joined; the value itself when the
    // mark cannot be kept.
    char32_t join(char32_t value, char32_t mark);
    // The characters a cell's value stands for.
    std::u32string text(char32_t value) const;
    // The first character: what a cluster is drawn and measured by.
    char32_t base(char32_t value) const;
    // How many clusters there are.
    size_t clusters() const { return m_texts.size(); }

private:
    std::vector<std::u32string> m_texts;
    std::unordered_map<std::u32string, uint32_t> m_codes;
};
