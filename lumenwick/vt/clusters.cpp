/*
 * Stores each distinct cluster once: m_texts gives the text for an index, m_codes the index for a
 * text, and a cell holds FirstCode plus that index.
 */
#include "vt/clusters.h"

char32_t Clusters::join(char32_t value, char32_t mark)
{
    std::u32string cluster = text(value);
    if (cluster.size() >= MaxLength)
        return value;
    cluster.push_back(mark);
    // Looked up before the limit is tested, so known clusters still join when the table is full.
    if (const auto it = m_codes.find(cluster); it != m_codes.end())
        return FirstCode + it->second;
    if (m_texts.size() >= MaxClusters)
        return value;
    const uint32_t index = uint32_t(m_texts.size());
    m_texts.push_back(cluster);
    m_codes.emplace(std::move(cluster), index);
    return FirstCode + index;
}

std::u32string Clusters::text(char32_t value) const
{
    if (!isCluster(value))
        return std::u32string(1, value);
    // A code beyond the table reads as U+FFFD.
    const size_t index = value - FirstCode;
    return index < m_texts.size() ? m_texts[index] : std::u32string(1, U'\uFFFD');
}

char32_t Clusters::base(char32_t value) const
{
    if (!isCluster(value))
        return value;
    const size_t index = value - FirstCode;
    return index < m_texts.size() ? m_texts[index][0] : U'\uFFFD';
}
