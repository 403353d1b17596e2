// Host arrays built from fuzz bytes for the C interface target. Each array
// is described by what the call needs (element type, shape, length) and then
// usually given exactly that; the bytes pick the exceptions: a wrong element
// type, a bad dimension count, a negative, short, long or huge extent, no
// data, a null descriptor or a null reference. The data block is always as
// large as the descriptor claims (a host that lies about its own memory is
// beyond any check), and each block is its own heap allocation, so that
// AddressSanitizer sees a read or write one element past its end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "creditsim/creditsim.h"

namespace creditsim::fuzz {

// What the call expects of one array parameter.
struct ArrayNeed {
  int elementType = CREDITSIM_DOUBLE;
  std::int64_t length = 0;      // elements needed
  std::int32_t squareSide = -1;  // >= 0: an n x n two-dimensional array
};

// How the values of an array are drawn: the fuzz bytes mostly pick values
// the call accepts, so that calls get past validation into the run.
enum class ValueKind { AnyDouble, Rating, IssuerPosition, TenorRow, AssetKind, AnyInt16 };

class FuzzedArray {
 public:
  // `reference` is what the call receives: the address of the host's
  // pointer to the descriptor, either of which may be null.
  HostArray** Reference() { return referenceIsNull_ ? nullptr : &descriptorPointer_; }
  HostArray* Descriptor() { return &descriptor_; }

  // A copy of everything the call may touch: the descriptor and the data.
  std::vector<std::uint8_t> Snapshot() const;

  static std::unique_ptr<FuzzedArray> Build(FuzzedDataProvider& bytes, const ArrayNeed& need, ValueKind values,
                                            std::int32_t valueBound);

 private:
  HostArray descriptor_{};
  HostArray* descriptorPointer_ = nullptr;
  bool referenceIsNull_ = false;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t dataBytes_ = 0;
};

// A double from a palette of ordinary and awkward values (zero, signed
// zero, tiny, huge, NaN, infinities), or raw bits.
double FuzzedDouble(FuzzedDataProvider& bytes);

}  // namespace creditsim::fuzz
