#include "interface/array_overlap.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "creditsim/creditsim.hpp"
#include "sharding/messages.hpp"

namespace creditsim {
namespace {

// An array as an interval of addresses, with its position in the call.
struct Interval {
  std::uintptr_t begin, end;
  std::size_t position;
  bool written;
};

[[noreturn]] void RefuseOverlap(std::span<const UsedBytes> arrays, std::size_t a, std::size_t b) {
  const UsedBytes& first = arrays[std::min(a, b)];
  const UsedBytes& second = arrays[std::max(a, b)];
  const bool firstWritten = first.direction != ArrayDirection::kIn;
  const bool bothWritten = firstWritten && second.direction != ArrayDirection::kIn;
  throw Error(CREDITSIM_ERROR_ARRAY_OVERLAP,
              Message(first.name, " and ", second.name, ": share memory, and the run writes ",
                      bothWritten ? "both" : (firstWritten ? first.name : second.name),
                      "; an array the run writes must not overlap another array"));
}

}  // namespace

void RequireNoOverlap(std::span<const UsedBytes> arrays) {
  std::vector<Interval> intervals;
  intervals.reserve(arrays.size());
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    if (arrays[i].bytes == 0) continue;  // an empty range shares nothing
    const auto begin = reinterpret_cast<std::uintptr_t>(arrays[i].data);
    intervals.push_back({begin, begin + arrays[i].bytes, i, arrays[i].direction != ArrayDirection::kIn});
  }
  std::sort(intervals.begin(), intervals.end(), [](const Interval& x, const Interval& y) {
    return x.begin != y.begin ? x.begin < y.begin : x.position < y.position;
  });
  // Of the intervals that start no later than the current one, the one
  // reaching furthest, and the one reaching furthest among those written:
  // an overlapping pair that involves a written array always shows as the
  // later-starting one against one of these two.
  const Interval* furthest = nullptr;
  const Interval* furthestWritten = nullptr;
  for (const Interval& current : intervals) {
    const Interval* reach = current.written ? furthest : furthestWritten;
    if (reach != nullptr && reach->end > current.begin) RefuseOverlap(arrays, reach->position, current.position);
    if (furthest == nullptr || current.end > furthest->end) furthest = &current;
    if (current.written && (furthestWritten == nullptr || current.end > furthestWritten->end)) {
      furthestWritten = &current;
    }
  }
}

}  // namespace creditsim
