// Case files are the interface of non-C hosts and of the conformance tests,
// so every malformed input gets a precise message instead of a crash.
#include "testing/host_case.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>

#include "testing/input_excerpt.hpp"
#include "testing/json_numbers.hpp"
#include "testing/memory_size.hpp"

namespace creditsim::cases {

namespace {

// The position of an array the code names; a name the table lacks does not
// compile.
consteval int CaseIndex(std::string_view name) {
  // Throwing inside a consteval function stops compilation, so a misspelt name fails the build
  // instead of yielding the past-the-end index.
  const std::size_t index = ArrayIndex(name);
  if (index == kSimulationArrays.size()) throw "no array of that name";
  return static_cast<int>(index);
}

// Fixed at compile time; every later lookup of these arrays indexes directly.
constexpr int kFactor = CaseIndex("factor"), kAssetFace = CaseIndex("assetFace"),
              kAssetTenorLow = CaseIndex("assetTenorLow"), kAssetTenorHigh = CaseIndex("assetTenorHigh"),
              kAssetKind = CaseIndex("assetKind");

// The runtime form, for names arriving as strings; an unknown one is a programming error, not bad
// input.
int IndexOf(const char* name) {
  const std::size_t index = ArrayIndex(name);
  if (index == kSimulationArrays.size()) throw std::logic_error(std::string("unknown array ") + name);
  return static_cast<int>(index);
}

// A case array's elements as the table types them.
template <class Element>
std::vector<Element>& ElementsOf(CaseArray& array) {
  if constexpr (std::is_same_v<Element, double>) {
    return array.doubles;
  } else {
    return array.ints;
  }
}

std::int64_t ReadInteger(const nlohmann::json& value, const std::string& name, std::int64_t lo, std::int64_t hi) {
  if (!value.is_number_integer()) {
    throw InputError(name + ": expected an integer, found " + DescribeJsonValue(value));
  }
  // A JSON integer above INT64_MAX is stored unsigned; it is compared as unsigned before the cast,
  // so a value such as 2^63 cannot wrap to a negative number and pass the range check.
  const bool isUnsigned = value.is_number_unsigned();
  const std::uint64_t u = isUnsigned ? value.get<std::uint64_t>() : 0;
  const std::int64_t v = isUnsigned ? static_cast<std::int64_t>(u) : value.get<std::int64_t>();
  if ((isUnsigned && u > static_cast<std::uint64_t>(hi)) || v < lo || v > hi) {
    throw InputError(name + ": " + value.dump() + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return v;
}

std::vector<std::int16_t> ReadInt16List(const nlohmann::json& value, const std::string& name) {
  if (!value.is_array()) throw InputError(name + ": expected an array, found " + DescribeJsonValue(value));
  std::vector<std::int16_t> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Each element is checked against the int16 range before the narrowing cast, and the message
    // names its index, as in "assetKind[3]".
    out.push_back(static_cast<std::int16_t>(ReadInteger(value[i], name + "[" + std::to_string(i) + "]", -32768, 32767)));
  }
  return out;
}

// The number reader's invalid_argument is rethrown as InputError prefixed with the key, so every
// bad-input message names where it came from.
double ReadScalar(const nlohmann::json& document, const char* name) {
  if (!document.contains(name)) throw InputError(std::string("missing key \"") + name + "\"");
  try {
    return ReadJsonDouble(document[name]);
  } catch (const std::invalid_argument& e) {
    throw InputError(std::string(name) + ": " + e.what());
  }
}

std::int64_t RequireInteger(const nlohmann::json& document, const char* name, std::int64_t lo, std::int64_t hi) {
  if (!document.contains(name)) throw InputError(std::string("missing key \"") + name + "\"");
  return ReadInteger(document[name], name, lo, hi);
}

// The spread table's rows that the case's credit assets name: up to the
// largest, at least one.
std::int64_t NamedTenorRows(const HostCase& c) {
  // Assets of kind 33 or 34 are skipped; every other asset contributes its low and high tenor
  // index, if that tenor array has an entry for it. Tenors 2 and 5 give 6 rows; no credit assets
  // give 1.
  std::int64_t largest = 0;
  const auto& kinds = c.arrays[kAssetKind].ints;
  for (std::size_t a = 0; a < kinds.size(); ++a) {
    if (kinds[a] == 33 || kinds[a] == 34) continue;
    for (int t : {kAssetTenorLow, kAssetTenorHigh}) {
      const auto& rows = c.arrays[t].ints;
      if (a < rows.size()) largest = std::max<std::int64_t>(largest, rows[a]);
    }
  }
  return 1 + largest;
}

// The tail size the calls pass: the low 16 bits of tailSize, as the call
// takes them, or the slots the case holds.
std::int16_t CallTailSize(const HostCase& c) {
  // Without held slots, a tailSize of 65537 passes as 1.
  return c.heldTailSlots.value_or(static_cast<std::int16_t>(c.tailSize));
}

bool IsTailArray(int index) {
  // A tail array is any whose length the table ties to the tail slots.
  switch (kSimulationArrays[static_cast<std::size_t>(index)].length) {
    case ArrayLength::kTailSlots:
    case ArrayLength::kTailByAssets:
    case ArrayLength::kTailByIssuers:
      return true;
    default:
      return false;
  }
}

// The least length of each array for the case's counts; for spreadTable,
// every tenor row that a credit asset names.
std::int64_t MinimumLength(const HostCase& c, int index, std::int64_t N, std::int64_t M) {
  const ArrayLength length = kSimulationArrays[static_cast<std::size_t>(index)].length;
  // Only the spread table needs the tenor-row count; every other length ignores it.
  const std::int64_t rows = length == ArrayLength::kSpreadRows ? NamedTenorRows(c) : 0;
  return RequiredLength(length, N, M, c.scenarioCount, CallTailSize(c), rows);
}

// Every key a case may hold besides the array names; anything else is refused.
constexpr const char* kOtherKeys[] = {"correlation",      "scenarioCount",     "tailSize",
                                      "spreadVolatility", "market1Volatility", "market2Volatility",
                                      "recoveryMeanA",    "recoveryMeanB",     "seed",
                                      "cancelAtCheck",    "repeat"};

// A misspelt key would otherwise fall back on a default in silence (a
// misspelt "seed" on the clock).
void RefuseUnknownKeys(const nlohmann::json& document) {
  for (const auto& [key, value] : document.items()) {
    if (!IsCaseKey(key)) throw InputError("unknown key \"" + Excerpt(key) + "\"");
  }
}

// Writes the zeros of the slots from the held ones up to K as the array
// would hold them, in place of the array's closing bracket.
void AppendHeldTailZeros(std::string& out, const HostCase& c, int index) {
  const auto K = static_cast<std::int16_t>(c.tailSize);
  const std::int64_t N = c.IssuerCount(), M = c.AssetCount();
  const ArrayLength length = kSimulationArrays[static_cast<std::size_t>(index)].length;
  // Both lengths come from the same formula, with the held slots and with K, so only the tail
  // dimension differs.
  const std::int64_t held = RequiredLength(length, N, M, 0, *c.heldTailSlots, 0);
  const std::int64_t all = RequiredLength(length, N, M, 0, K, 0);
  if (all == held) return;
  // Relies on the array having just been written, so its last character is the closing bracket.
  out.pop_back();  // the closing bracket
  std::string zero;
  if (IsInt16Array(index)) {
    // One zero is formatted as a one-element array and its brackets stripped, so the padding uses
    // the array's own number format.
    AppendJsonIntArray(zero, {0});
  } else {
    AppendJsonDoubleArray(zero, {0.0});
  }
  zero = zero.substr(1, zero.size() - 2);
  for (std::int64_t k = held; k < all; ++k) {
    // A comma goes before each zero except when the array held nothing; held 3 and K 5 appends
    // ",0,0".
    if (k > 0) out += ',';
    out += zero;
  }
  out += ']';
}

}  // namespace

bool IsCaseKey(const std::string& key) {
  const auto named = [&key](const char* name) { return key == name; };
  return std::any_of(kArrayNames.begin(), kArrayNames.end(), named) ||
         std::any_of(std::begin(kOtherKeys), std::end(kOtherKeys), named);
}

std::int64_t IntegerSquareRoot(std::int64_t value) {
  // The double square root can be off by one for large values; the two loops settle on the largest
  // root whose square does not exceed the value: 15 gives 3, 16 gives 4.
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

std::vector<double> ReadDoubleList(const nlohmann::json& value, const std::string& name) {
  if (!value.is_array()) throw InputError(name + ": expected an array, found " + DescribeJsonValue(value));
  std::vector<double> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    try {
      // Each element is read alone so that a failure reports its index.
      out.push_back(ReadJsonDouble(value[i]));
    } catch (const std::invalid_argument& e) {
      throw InputError(name + "[" + std::to_string(i) + "]: " + e.what());
    }
  }
  return out;
}

std::vector<double>& HostCase::Doubles(const char* name) { return arrays[IndexOf(name)].doubles; }
std::vector<std::int16_t>& HostCase::Ints(const char* name) { return arrays[IndexOf(name)].ints; }

std::int32_t HostCase::IssuerCount() const {
  // The correlation, when given, sets N even though the factor is also held; 16 elements give 4
  // issuers.
  const std::vector<double>& square = correlation ? *correlation : arrays[kFactor].doubles;
  return static_cast<std::int32_t>(IntegerSquareRoot(static_cast<std::int64_t>(square.size())));
}
std::int32_t HostCase::AssetCount() const { return static_cast<std::int32_t>(arrays[kAssetFace].doubles.size()); }

std::optional<std::int16_t> TailsTheCallsFill(const HostCase& c) {
  for (int i = 0; i < kArrayCount; ++i) {
    // A case that gives any tail array holds all K slots itself.
    if (IsTailArray(i) && c.arrays[i].given) return std::nullopt;
  }
  const auto K = static_cast<std::int16_t>(c.tailSize);
  // The calls fill at most one slot per scenario over all repeats, and at least one: 10 scenarios
  // repeated twice with K 50 hold 20 slots; 60 or more would hold all 50, and so would a negative
  // K.
  const std::int64_t filled = std::max<std::int64_t>(static_cast<std::int64_t>(c.scenarioCount) * c.repeat, 1);
  if (filled >= K) return std::nullopt;
  return static_cast<std::int16_t>(filled);
}

HostCase ParseCase(const nlohmann::json& document, CaseTails tails) {
  if (!document.is_object()) throw InputError(std::string("expected a JSON object, found ") + document.type_name());
  RefuseUnknownKeys(document);
  HostCase c;
  // The given flag records what the file supplied, as opposed to the zero-filled arrays added
  // below.
  for (int i = 0; i < kArrayCount; ++i) {
    const char* name = kArrayNames[i];
    if (!document.contains(name)) continue;
    c.arrays[i].given = true;
    if (IsInt16Array(i)) {
      c.arrays[i].ints = ReadInt16List(document[name], name);
    } else {
      c.arrays[i].doubles = ReadDoubleList(document[name], name);
    }
  }
  if (document.contains("correlation")) c.correlation = ReadDoubleList(document["correlation"], "correlation");
  c.scenarioCount = static_cast<std::int32_t>(RequireInteger(document, "scenarioCount", 0, INT32_MAX));
  // tailSize accepts any int32 here; it reaches the calls as its low 16 bits or as the held slots.
  c.tailSize = static_cast<std::int32_t>(RequireInteger(document, "tailSize", INT32_MIN, INT32_MAX));
  c.spreadVolatility = ReadScalar(document, "spreadVolatility");
  c.market1Volatility = ReadScalar(document, "market1Volatility");
  c.market2Volatility = ReadScalar(document, "market2Volatility");
  c.recoveryMeanA = ReadScalar(document, "recoveryMeanA");
  c.recoveryMeanB = ReadScalar(document, "recoveryMeanB");
  if (document.contains("seed")) c.seed = static_cast<std::uint32_t>(ReadInteger(document["seed"], "seed", 0, UINT32_MAX));
  if (document.contains("cancelAtCheck")) {
    c.cancelAtCheck = static_cast<int>(ReadInteger(document["cancelAtCheck"], "cancelAtCheck", 0, INT32_MAX));
  }
  // At least one call, at most 1000.
  if (document.contains("repeat")) c.repeat = static_cast<int>(ReadInteger(document["repeat"], "repeat", 1, 1000));

  // N comes from the factor, or from the correlation that stands in for it.
  const std::vector<double>& square = c.correlation ? *c.correlation : c.arrays[kFactor].doubles;
  const char* squareName = c.correlation ? "correlation" : "factor";
  const auto length = static_cast<std::int64_t>(square.size());
  const std::int64_t N = IntegerSquareRoot(length);
  // A length of 10 gives root 3, and 9 differs from 10, so it is refused.
  if (N * N != length) {
    throw InputError(std::string(squareName) + ": holds " + std::to_string(length) +
                     " elements, which is not the square of an issuer count");
  }
  // Correl writes N x N values into the factor, N taken from the correlation.
  if (c.correlation && c.arrays[kFactor].given && static_cast<std::int64_t>(c.arrays[kFactor].doubles.size()) < length) {
    throw InputError("factor: holds " + std::to_string(c.arrays[kFactor].doubles.size()) + " elements, needs " +
                     std::to_string(length) + " for the " + std::to_string(N) + " issuers of correlation");
  }
  const std::int64_t M = static_cast<std::int64_t>(c.arrays[kAssetFace].doubles.size());
  // Must follow the reading of the arrays, since it checks which tail arrays were given, and
  // precede the fill below, since the tail lengths depend on the held slots.
  if (tails == CaseTails::kTheCallsFill) c.heldTailSlots = TailsTheCallsFill(c);
  for (int i = 0; i < kArrayCount; ++i) {
    if (c.arrays[i].given) continue;
    // Arrays the file left out become zeros of their least length; a negative length counts as
    // empty.
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(MinimumLength(c, i, N, M), 0));
    if (IsInt16Array(i)) {
      ResizeOrExplain<std::int16_t>(c.arrays[i].ints, size, 0, kArrayNames[i]);
    } else {
      ResizeOrExplain(c.arrays[i].doubles, size, 0.0, kArrayNames[i]);
    }
  }
  return c;
}

HostCase LoadCaseFile(const std::string& path, CaseTails tails) { return ParseCase(ReadJsonFile(path), tails); }

std::string CaseResultJson(const HostCase& c, const CaseRunResult& result) {
  std::string out = "{";
  for (int i = 0; i < kArrayCount; ++i) {
    out += '"';
    out += kArrayNames[i];
    out += "\":";
    if (IsInt16Array(i)) {
      AppendJsonIntArray(out, c.arrays[i].ints);
    } else {
      AppendJsonDoubleArray(out, c.arrays[i].doubles);
    }
    // Tails held short are padded back to K slots, so the output has the length that full tails
    // would have.
    if (c.heldTailSlots && IsTailArray(i)) AppendHeldTailZeros(out, c, i);
    out += ",\n";
  }
  out += "\"seed\":" + std::to_string(result.seed);
  if (result.cancelled) out += ",\n\"cancelled\":true";
  if (result.periodReached) out += ",\n\"stopped\":\"generator period\"";
  out += "}\n";
  return out;
}

SimulationArrays ArraysOf(HostCase& c) {
  SimulationArrays a;
// Each array of the table is taken from the case's vector of its element type.
#define CREDITSIM_CASE_SPAN(name, element, direction, length) a.name = ElementsOf<element>(c.arrays[ArrayIndex(#name)]);
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_CASE_SPAN)
#undef CREDITSIM_CASE_SPAN
  return a;
}

SimulationParameters ParametersOf(const HostCase& c) {
  SimulationParameters p;
  // Each scalar in the type the call takes it as: tailSize its low 16 bits.
#define CREDITSIM_CASE_SCALAR(name, type) p.name = static_cast<type>(c.name);
  CREDITSIM_SIMULATION_SCALARS(CREDITSIM_CASE_SCALAR)
#undef CREDITSIM_CASE_SCALAR
  p.tailSize = CallTailSize(c);
  return p;
}

namespace {

HostArray DescriptorOf(CaseArray& array, bool int16, std::int32_t squareExtent) {
  HostArray h{};
  h.elementType = int16 ? CREDITSIM_INT16 : CREDITSIM_DOUBLE;
  const std::size_t size = int16 ? array.ints.size() : array.doubles.size();
  h.data = int16 ? static_cast<void*>(array.ints.data()) : static_cast<void*>(array.doubles.data());
  // A positive extent marks the square factor; zero gives two dimensions with no extents; a
  // negative one gives a flat array. N 4 with 20 doubles gives extents 4 and 5.
  if (squareExtent > 0) {
    // The factor: dimension 1 gives N; dimension 2 says how many columns of
    // N the data really holds, so that the library measures the array
    // itself, not the count another array set.
    h.dimensionCount = 2;
    h.extent[0] = squareExtent;
    h.extent[1] = static_cast<std::int32_t>(std::min<std::size_t>(size / static_cast<std::size_t>(squareExtent), INT32_MAX));
  } else if (squareExtent == 0) {
    h.dimensionCount = 2;
  } else {
    h.dimensionCount = 1;
    h.extent[0] = static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX));
  }
  return h;
}

}  // namespace

CaseRunResult RunCase(HostCase& c, creditsim_options options) {
  CaseRunResult result;
  const std::int32_t N = c.IssuerCount();
  std::array<HostArray, kArrayCount> descriptors;
  std::array<HostArray*, kArrayCount> references;
  for (int i = 0; i < kArrayCount; ++i) {
    // Only the factor is described as a square; every other array is flat.
    descriptors[i] = DescriptorOf(c.arrays[i], IsInt16Array(i), i == kFactor ? N : -1);
    references[i] = &descriptors[i];
  }
  // The correlation is copied so that its descriptor points into a local array; Correl then writes
  // N x N values into the factor, and a failure ends the run before any simulation.
  if (c.correlation) {
    CaseArray correlationArray;
    correlationArray.doubles = *c.correlation;
    HostArray correlation = DescriptorOf(correlationArray, false, N);
    HostArray* correlationRef = &correlation;
    result.status = Correl(&correlationRef, &references[kFactor]);
    if (result.status != CREDITSIM_OK) {
      result.error = creditsim_last_error();
      return result;
    }
  }
  std::uint32_t seedUsed = 0;
  // The structure size is set and the seed and scenario count are routed back into this result,
  // whatever the caller passed for them.
  options.structSize = sizeof(creditsim_options);
  options.seedUsed = &seedUsed;
  options.scenariosRun = &result.scenariosRun;
  // A seed the caller passed in the options wins over the case's.
  if (c.seed && !options.hasSeed) {
    options.hasSeed = 1;
    options.seed = *c.seed;
  }
  HostArray** r = references.data();
  // Held slots replace tailSize only when the case holds fewer tail slots than K.
  const std::int32_t tailSize = c.heldTailSlots ? *c.heldTailSlots : c.tailSize;
  // The same arrays are passed to every call; a cancellation or reached period ends the repeats
  // early, and any other status returns with the library's error message.
  for (int call = 0; call < c.repeat; ++call) {
#define CREDITSIM_CASE_REFERENCE(name, element, direction, length) &r[ArrayIndex(#name)],
    result.status = SimulateWithOptions(CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_CASE_REFERENCE) c.scenarioCount,
                                        tailSize, c.spreadVolatility, c.market1Volatility, c.market2Volatility,
                                        c.recoveryMeanA, c.recoveryMeanB, &options);
#undef CREDITSIM_CASE_REFERENCE
    if (result.status != CREDITSIM_OK && result.status != CREDITSIM_CANCELLED &&
        result.status != CREDITSIM_PERIOD_REACHED) {
      result.error = creditsim_last_error();
      return result;
    }
    // After several calls this holds the seed that the last call reports.
    result.seed = seedUsed;
    result.cancelled = result.status == CREDITSIM_CANCELLED;
    result.periodReached = result.status == CREDITSIM_PERIOD_REACHED;
    if (result.cancelled || result.periodReached) break;
  }
  return result;
}

}  // namespace creditsim::cases
