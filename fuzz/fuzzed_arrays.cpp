/*
 * Turns fuzz bytes into host array descriptors and their data for the C interface target. Build
 * starts from the shape an ArrayNeed asks for and lets PickFault choose at most one deformation.
 * Unless that fault removes the data, it then allocates exactly the elements the final descriptor
 * claims and fills them through FuzzedInt16 or FuzzedDouble. Snapshot copies the descriptor and
 * its block so they can be compared before and after a call.
 */
#include "fuzzed_arrays.hpp"

#include <array>
#include <cstring>
#include <limits>

namespace creditsim::fuzz {
namespace {

// The fault applied to a descriptor. The bytes choose "None" when they run
// out (ConsumeIntegral gives 0), so a short input makes a well-formed call.
enum class Fault : std::uint8_t {
  None, WrongType, UnknownType, NoDimensions, ThreeDimensions, NegativeExtent, OneShort, Empty, OneLonger,
  HugeExtentNoData, NoData, NullDescriptor, NullReference, FlatInsteadOfSquare, SquareShortSecondSide,
  // kCount only counts the faults; PickFault maps its choice onto 1..kCount-1, so it is never
  // picked.
  kCount
};

Fault PickFault(FuzzedDataProvider& bytes) {
  // Three calls in four leave an array as it should be.
  const auto choice = bytes.ConsumeIntegral<std::uint8_t>();
  // Byte values 0..191 give None; the other 64 spread over the 14 faults. For example, 200 gives 1
  // + 200 % 14 = 5, Fault::NegativeExtent.
  if (choice < 192) return Fault::None;
  return static_cast<Fault>(1 + choice % (static_cast<int>(Fault::kCount) - 1));
}

std::int32_t Clamp32(std::int64_t value) {
  // Keeps a flat length within 0..2^20 (1,048,576) elements, so a negative or huge need cannot
  // demand a negative or enormous block.
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(value, 0), 1 << 20));
}

std::int16_t FuzzedInt16(FuzzedDataProvider& bytes, ValueKind kind, std::int32_t bound) {
  const auto choice = bytes.ConsumeIntegral<std::uint8_t>();
  // Bytes 240..255 take the next two bytes as a raw int16; the rest are shaped by the kind.
  if (choice >= 240) return bytes.ConsumeIntegral<std::int16_t>();  // anything at all
  switch (kind) {
    case ValueKind::Rating: return static_cast<std::int16_t>(choice % 8);
    case ValueKind::IssuerPosition:
    // A bound of zero or less yields 0 instead of taking a modulo by zero.
    case ValueKind::TenorRow: return static_cast<std::int16_t>(bound > 0 ? choice % bound : 0);
    case ValueKind::AssetKind: {
      static constexpr std::array<std::int16_t, 10> kKinds{0, 1, 8, 16, 21, 22, 24, 33, 34, 7};
      return kKinds[choice % kKinds.size()];
    }
    // AnyDouble and AnyInt16 land here: bytes 0..239 give -120..119.
    default: return static_cast<std::int16_t>(choice) - 120;
  }
}

}  // namespace

double FuzzedDouble(FuzzedDataProvider& bytes) {
  static constexpr std::array<double, 16> kPalette{
      0.0, 0.5, 1.0, -1.0, 0.25, 0.01, 0.99, 100.0, -0.0, 1e-300, 1e308, -1e308,
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()};
  const auto choice = bytes.ConsumeIntegral<std::uint8_t>();
  // Bytes 0..15 pick a palette entry, 248..255 take raw bits, and 16..247 fall through to steps of
  // 1/64. For example, 192 gives (192 - 128) / 64 = 1.0.
  if (choice < kPalette.size()) return kPalette[choice];
  if (choice >= 248) {
    const auto bits = bytes.ConsumeIntegral<std::uint64_t>();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  return (choice - 128) / 64.0;  // -1.75 ... 1.8 in steps of 1/64
}

std::unique_ptr<FuzzedArray> FuzzedArray::Build(FuzzedDataProvider& bytes, const ArrayNeed& need, ValueKind values,
                                                std::int32_t valueBound) {
  auto array = std::make_unique<FuzzedArray>();
  HostArray& d = array->descriptor_;
  d.elementType = need.elementType;
  // A need with squareSide >= 0 gets an n x n shape; its length is used only if
  // FlatInsteadOfSquare flattens it.
  if (need.squareSide >= 0) {
    d.dimensionCount = 2;
    d.extent[0] = d.extent[1] = need.squareSide;
  } else {
    d.dimensionCount = 1;
    d.extent[0] = Clamp32(need.length);
  }
  bool noData = false;
  switch (PickFault(bytes)) {
    case Fault::None: break;
    case Fault::WrongType: d.elementType = need.elementType == CREDITSIM_DOUBLE ? CREDITSIM_INT16 : CREDITSIM_DOUBLE; break;
    case Fault::UnknownType: d.elementType = bytes.ConsumeIntegral<std::int32_t>(); break;
    case Fault::NoDimensions: d.dimensionCount = 0; break;
    case Fault::ThreeDimensions: d.dimensionCount = 3; break;
    // Gives an extent of -1..-256 to either side, even on a one-dimensional array, where extent[1]
    // is unused.
    case Fault::NegativeExtent: d.extent[bytes.ConsumeBool() ? 0 : 1] = -1 - bytes.ConsumeIntegral<std::uint8_t>(); break;
    case Fault::OneShort:
      // For a square this drops the last dimension by one, which removes n elements.
      if (d.dimensionCount == 2) {
        d.extent[1] = std::max(d.extent[1] - 1, 0);
      } else {
        d.extent[0] = std::max(d.extent[0] - 1, 0);
      }
      break;
    case Fault::Empty: d.extent[0] = 0; break;
    // Only extent[0] grows, so a square gains one element in each of its extent[1] columns.
    case Fault::OneLonger: ++d.extent[0]; break;
    case Fault::HugeExtentNoData:
      // No block is allocated, so `data` keeps the null that value-initialising descriptor_ gave
      // it.
      d.extent[0] = std::numeric_limits<std::int32_t>::max();
      noData = true;
      break;
    case Fault::NoData: noData = true; break;
    // Returns before descriptorPointer_ is set, so it keeps its null initial value.
    case Fault::NullDescriptor: array->descriptorPointer_ = nullptr; return array;
    case Fault::NullReference: array->referenceIsNull_ = true; return array;
    case Fault::FlatInsteadOfSquare:
      d.dimensionCount = 1;
      d.extent[0] = Clamp32(need.length);
      break;
    case Fault::SquareShortSecondSide:
      d.dimensionCount = 2;
      d.extent[1] = std::max(d.extent[1] - 1, 0);
      break;
    case Fault::kCount: break;
  }
  array->descriptorPointer_ = &d;
  if (noData) return array;

  // The block holds what the descriptor claims, in the type it claims.
  std::int64_t count = d.extent[0] < 0 ? 0 : d.extent[0];
  if (d.dimensionCount == 2) count *= d.extent[1] < 0 ? 0 : d.extent[1];
  // Any element type but INT16, including an unknown one, gets 8-byte slots filled with doubles.
  const std::size_t elementBytes = d.elementType == CREDITSIM_INT16 ? 2 : 8;
  array->dataBytes_ = static_cast<std::size_t>(count) * elementBytes;
  // A zero-element new[] still returns a non-null pointer, so an empty array gets a non-null
  // `data`.
  array->data_.reset(new std::uint8_t[array->dataBytes_]);
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint8_t* slot = array->data_.get() + i * elementBytes;
    if (elementBytes == 2) {
      const std::int16_t value = FuzzedInt16(bytes, values, valueBound);
      std::memcpy(slot, &value, sizeof value);
    } else {
      const double value = FuzzedDouble(bytes);
      std::memcpy(slot, &value, sizeof value);
    }
  }
  d.data = array->data_.get();
  return array;
}

std::vector<std::uint8_t> FuzzedArray::Snapshot() const {
  // dataBytes_ stays 0 when no block was allocated, so such an array snapshots only its
  // descriptor, data pointer included.
  std::vector<std::uint8_t> copy(sizeof descriptor_ + dataBytes_);
  std::memcpy(copy.data(), &descriptor_, sizeof descriptor_);
  if (dataBytes_ > 0) std::memcpy(copy.data() + sizeof descriptor_, data_.get(), dataBytes_);
  return copy;
}

}  // namespace creditsim::fuzz
