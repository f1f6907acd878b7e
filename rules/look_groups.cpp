/*
 * Puts each page into the first group close enough in look, in one pass over the list, so the
 * groups depend on the pages' order.
 */
#include "rules/look_groups.h"

#include <bit>

namespace snapvane {

int HammingDistance(std::uint64_t a, std::uint64_t b) {
    return std::popcount(a ^ b);
}

std::vector<std::optional<std::size_t>>
LookGroups(const std::vector<std::optional<std::uint64_t>>& hashes) {
    std::vector<std::optional<std::size_t>> groups(hashes.size());
    std::vector<std::uint64_t> firsts; // each group's first page's hash
    for (std::size_t page = 0; page < hashes.size(); ++page) {
        if (!hashes[page]) continue;
        std::size_t group = 0;
        // Only a group's first hash is compared, so two later members may differ in up to 20 bits,
        // 10 each from the first.
        while (group < firsts.size() &&
               HammingDistance(firsts[group], *hashes[page]) > kSameLookDistance)
            ++group;
        if (group == firsts.size()) firsts.push_back(*hashes[page]);
        groups[page] = group;
    }
    return groups;
}

} // namespace snapvane
