#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace snapvane {

// How many bits two perceptual hashes differ in.
int HammingDistance(std::uint64_t a, std::uint64_t b);

// Pages that look alike at most this far apart: the distance gowitness groups screenshots by.
inline constexpr int kSameLookDistance = 10;

// The pages grouped by look, from their thumbnails' perceptual hashes in list order: each page
// joins the first group whose first page's hash is at most kSameLookDistance from its own, or
// starts a new one. The answer is each page's group, numbered from 0 in the order the groups
// start; a page without a hash (no thumbnail) is in none.
std::vector<std::optional<std::size_t>>
LookGroups(const std::vector<std::optional<std::uint64_t>>& hashes);

} // namespace snapvane
