// The document is built by a SAX handler of our own rather than by
// nlohmann::json::parse: only the handler sees each key as it arrives (to
// refuse duplicates, which the library would silently overwrite) and knows
// the path of the value being read when the parser gives up.
#include "testing/json_input.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "testing/input_excerpt.hpp"
#include "testing/memory_size.hpp"

namespace creditsim::cases {
namespace {

using json = nlohmann::json;

class DocumentBuilder : public nlohmann::json_sax<json> {
 public:
  explicit DocumentBuilder(std::string_view text) : text_(text) {}

  json Take() { return std::move(root_); }

  bool null() override { return Add(json(nullptr)); }
  bool boolean(bool value) override { return Add(json(value)); }
  bool number_integer(number_integer_t value) override { return Add(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Add(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Add(json(value)); }
  bool string(string_t& value) override { return Add(json(std::move(value))); }
  bool binary(binary_t& value) override { return Add(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return Open(json::object()); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    Frame& frame = open_.back();
    if (frame.node->contains(name)) {
      throw InputError("duplicate key \"" + Excerpt(name) + "\"" + Within(open_.size() - 1));
    }
    frame.key = std::move(name);
    frame.keyed = true;
    frame.valued = false;
    return true;
  }

  bool parse_error(std::size_t offset, const std::string& lastToken, const nlohmann::detail::exception& error) override {
    const std::string where = "line " + std::to_string(LineOf(offset)) + ": ";
    const std::string path = PathTo(open_.size(), true);
    if (error.id == 406) {  // out_of_range.406: the number is beyond a double
      throw InputError(where + (path.empty() ? "" : path + ": ") + "the number " + Excerpt(lastToken) +
                       " does not fit a double");
    }
    // Past a complete value of an object, the error belongs to what follows.
    const bool afterValue = !open_.empty() && open_.back().valued;
    throw InputError(where + "malformed JSON" + (path.empty() ? "" : (afterValue ? " after " : " in ") + path) + ": " +
                     Reason(error) +
                     (lastToken.empty() ? "" : " (at '" + Excerpt(lastToken) + "')"));
  }

 private:
  struct Frame {
    json* node;
    std::string key;     // objects: the key whose value comes next
    bool keyed = false;  // a key has been read
    bool valued = false;  // ... and its value too
  };

  bool Add(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Frame& frame = open_.back(); frame.node->is_array()) {
      frame.node->push_back(std::move(value));
    } else {
      (*frame.node)[frame.key] = std::move(value);
      frame.valued = true;
    }
    return true;
  }

  bool Open(json&& container) {
    if (static_cast<int>(open_.size()) >= kMaxJsonDepth) {
      throw InputError(Excerpt(PathTo(open_.size(), true), 60) + ": nested deeper than " +
                       std::to_string(kMaxJsonDepth) + " levels");
    }
    json* node = &root_;
    if (!open_.empty()) {
      Frame& parent = open_.back();
      if (parent.node->is_array()) {
        parent.node->push_back(std::move(container));
        node = &parent.node->back();
      } else {
        node = &((*parent.node)[parent.key] = std::move(container));
      }
    } else {
      root_ = std::move(container);
    }
    open_.push_back({node, {}, false, false});
    return true;
  }

  bool Close() {
    open_.pop_back();
    if (!open_.empty()) open_.back().valued = true;
    return true;
  }

  // The path of the value being read in the first `depth` open containers,
  // e.g. `assetFace[3]`; `pending`: the innermost value is not stored yet.
  std::string PathTo(std::size_t depth, bool pending) const {
    std::string path;
    for (std::size_t level = 0; level < depth; ++level) {
      const Frame& frame = open_[level];
      if (frame.node->is_array()) {
        const std::size_t size = frame.node->size();
        const bool inner = level + 1 == depth;
        path += "[" + std::to_string(inner && pending ? size : size - 1) + "]";
      } else if (frame.keyed) {
        path += (path.empty() ? "" : ".") + Excerpt(frame.key);
      }
    }
    return path;
  }

  std::string Within(std::size_t depth) const {
    const std::string path = PathTo(depth, false);
    return path.empty() ? "" : " in " + path;
  }

  std::size_t LineOf(std::size_t offset) const {
    const std::string_view read = text_.substr(0, std::min(offset, text_.size()));
    return 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  }

  // nlohmann's message without its prefix ("[json.exception.parse_error.101]
  // parse error at line 1, column 5: ") and without the token it quotes in
  // full ("; last read: '...'"), which the caller adds as an excerpt.
  static std::string Reason(const nlohmann::detail::exception& error) {
    std::string text = error.what();
    if (const auto prefix = text.find("] "); prefix != std::string::npos) text.erase(0, prefix + 2);
    if (text.rfind("parse error", 0) == 0) {
      if (const auto colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
    }
    if (const auto lastRead = text.find("; last read: "); lastRead != std::string::npos) text.erase(lastRead);
    return Excerpt(text, 200);
  }

  std::string_view text_;
  json root_;
  std::vector<Frame> open_;
};

}  // namespace

std::string ReadInputFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw InputError(std::string("cannot open the file: ") + std::strerror(errno));
  if (S_ISDIR(status.st_mode)) throw InputError("is a directory, not a file");
  if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) throw InputError("not a regular file");
  const std::string tooLarge = "larger than " + FormatByteSize(static_cast<double>(kMaxInputFileBytes)) +
                               ", the most an input file may hold";
  if (static_cast<std::uint64_t>(status.st_size) > kMaxInputFileBytes) throw InputError(tooLarge);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(std::string("cannot open the file: ") + std::strerror(errno));
  std::string content;
  try {
    content.reserve(static_cast<std::size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    throw AllocationFailure("the content of " + path, static_cast<std::uint64_t>(status.st_size), 1);
  }
  // A pipe has no size beforehand: read in blocks, up to the limit.
  std::vector<char> block(1 << 16);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    content.append(block.data(), static_cast<std::size_t>(in.gcount()));
    if (content.size() > kMaxInputFileBytes) throw InputError(tooLarge);
  }
  if (in.bad()) throw InputError("cannot read the file");
  return content;
}

json ParseJsonDocument(std::string_view text) {
  DocumentBuilder builder(text);
  json::sax_parse(text, &builder);
  return builder.Take();
}

json ReadJsonFile(const std::string& path) { return ParseJsonDocument(ReadInputFile(path)); }

double ReadJsonDouble(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "NaN") return std::nan("");
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    throw std::invalid_argument(DescribeJsonValue(value) + " is not a number (only \"NaN\", \"Infinity\", \"-Infinity\")");
  }
  throw std::invalid_argument("expected a number, found " + DescribeJsonValue(value));
}

}  // namespace creditsim::cases
