// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/sigmf_meta.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace iiosim {

namespace {

// A JSON value as far as the metadata needs it: arrays are checked but
// their elements not kept.
struct json_member;
struct json_value {
  enum class kind { null, boolean, number, string, array, object } type = kind::null;
  std::string text;  // a string
  double number = 0;
  // An array uses this list too, each element under an empty name, so `type` must be checked
  // before the names mean anything.
  std::vector<json_member> members;  // an object, in file order

  const json_value* member(std::string_view name) const;
};

struct json_member {
  std::string key;
  json_value value;
};

// Finds a member by name, or null when there is none, as for any value without named members. The
// pointer leads into this value's own list, so it holds only while that value lives unchanged.
const json_value* json_value::member(std::string_view name) const {
  const json_value* found = nullptr;
  for (const auto& [key, value] : members)
    if (key == name) found = &value;  // the last one wins, as in most readers
  return found;
}

// Nesting deeper than this is refused rather than followed down the stack.
constexpr int kMaxDepth = 64;

// A recursive descent reader with a single position, `at_`, that the read functions move along the
// text. Each of them returns false on failure, and callers pass that straight up, so reading stops
// at the first problem. It keeps only a view: the text must outlive the reader, while the values
// read own their strings.
class json_reader {
 public:
  explicit json_reader(std::string_view text) : text_(text) {}

  // The document's one value, with nothing but blanks after it.
  std::optional<json_value> document(std::string& error) {
    json_value value;
    if (read_value(value, 0)) {
      skip_blanks();
      if (at_ == text_.size()) return value;
      fail("text after the end");
    }
    // The byte is where reading stopped, which can lie just past the offending character, since
    // strings and escapes step over a character before judging it.
    error = "not JSON: " + problem_ + " at byte " + std::to_string(at_);
    return std::nullopt;
  }

 private:
  bool fail(const char* what) {
    if (problem_.empty()) problem_ = what;
    return false;
  }
  void skip_blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // Blanks are skipped even when `c` does not follow; only a match is consumed.
  bool take(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  // Checks just the letters of the word. In "truex" the "true" is accepted here and the caller
  // then fails on the "x", finding neither a comma, a closing bracket nor the end.
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return fail("an unknown word");
    at_ += w.size();
    return true;
  }

  bool read_value(json_value& value, int depth) {
    // The outermost value has depth 0, so a number inside 64 arrays is still read and one inside
    // 65 is refused.
    if (depth > kMaxDepth) return fail("nesting too deep");
    skip_blanks();
    if (at_ >= text_.size()) return fail("the end of the text");
    switch (text_[at_]) {
      case '{': return read_object(value, depth);
      case '[': return read_array(value, depth);
      case '"': value.type = json_value::kind::string; return read_string(value.text);
      case 't': value.type = json_value::kind::boolean; return word("true");
      case 'f': value.type = json_value::kind::boolean; return word("false");
      // The type stays at its default, which is null already.
      case 'n': return word("null");
      // Whatever starts no other value lands here, so a stray letter, or the ']' after the
      // trailing comma in "[1,]", is reported as a malformed number.
      default: value.type = json_value::kind::number; return read_number(value.number);
    }
  }

  bool read_object(json_value& value, int depth) {
    value.type = json_value::kind::object;
    ++at_;
    // The empty object is settled before the loop, because inside it a member is required: "{}"
    // passes, but a '}' after a comma does not.
    if (take('}')) return true;
    do {
      skip_blanks();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"') return fail("a member without a quoted name");
      if (!read_string(key)) return false;
      if (!take(':')) return fail("a member name without ':'");
      json_value member;
      if (!read_value(member, depth + 1)) return false;
      // Repeated names are all kept in order; `member` chooses between them.
      value.members.push_back({std::move(key), std::move(member)});
    } while (take(','));
    return take('}') || fail("an object without '}'");
  }

  // The elements are kept as members without names.
  bool read_array(json_value& value, int depth) {
    value.type = json_value::kind::array;
    ++at_;
    if (take(']')) return true;
    do {
      json_value element;
      if (!read_value(element, depth + 1)) return false;
      value.members.push_back({std::string(), std::move(element)});
    } while (take(','));
    return take(']') || fail("an array without ']'");
  }

  // JSON's number form exactly (no '+', no leading zeros, no bare '.').
  bool read_number(double& number) {
    // The form is checked by hand first, since from_chars alone would also take "01", "1." or
    // "inf". It then converts exactly the span from `start` to `at_`, independent of the locale.
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const size_t first = at_;
    const size_t whole = digits();
    // "0" and "-0.5" pass with one whole digit; "01" fails for its leading zero and "-" for having
    // no digit.
    if (whole == 0 || (whole > 1 && text_[first] == '0')) return fail("a malformed number");
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return fail("a malformed number");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return fail("a malformed number");
    }
    const auto [end, status] = std::from_chars(text_.data() + start, text_.data() + at_, number);
    // Too large for a double: infinite, which no setting takes.
    if (status == std::errc::result_out_of_range) number = HUGE_VAL;
    else if (status != std::errc{} || end != text_.data() + at_) return fail("a malformed number");
    return true;
  }

  bool hex4(std::uint32_t& unit) {
    if (text_.size() - at_ < 4) return fail("a short \\u escape");
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_++];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return fail("a bad \\u escape");
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // Writes a code point as one to four UTF-8 bytes, six bits in each byte after the first: 0xE9
  // becomes C3 A9, and 0x20AC becomes E2 82 AC. Surrogates must be replaced before the call, as
  // UTF-8 has no form for them.
  static void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool read_string(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= text_.size()) return fail("a string without its closing quote");
      const char c = text_[at_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
      // as control characters. They are copied as they stand, with no check that they form valid
      // UTF-8.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return fail("a string without its closing quote");
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!hex4(unit)) return false;
          // A surrogate pair makes one character; a lone half stands for
          // the replacement character.
          if (unit >= 0xD800 && unit < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            // Remembers where the second escape begins, in case it turns out not to be a low half.
            const size_t back = at_;
            at_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (low >= 0xDC00 && low < 0xE000) unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            else at_ = back;
          }
          if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
          append_utf8(out, unit);
          break;
        }
        default: return fail("an unknown escape in a string");
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string problem_;
};

}  // namespace

// Parses the whole text first, so a syntax error anywhere refuses the file, even in parts that are
// not used. The pointers below lead into `document`, and what the result needs is copied out
// before it goes.
std::optional<sigmf_global> read_sigmf_global(std::string_view text, std::string& error) {
  const std::optional<json_value> document = json_reader(text).document(error);
  if (!document) return std::nullopt;
  const json_value* global = document->member("global");
  if (global == nullptr || global->type != json_value::kind::object) {
    error = "no \"global\" object";
    return std::nullopt;
  }
  sigmf_global result;
  const json_value* datatype = global->member("core:datatype");
  // Only the presence of a string is checked; which datatypes can be played is not decided here.
  if (datatype == nullptr || datatype->type != json_value::kind::string) {
    error = "no \"core:datatype\" text";
    return std::nullopt;
  }
  result.datatype = datatype->text;
  if (const json_value* rate = global->member("core:sample_rate")) {
    // A missing rate leaves `sample_rate` empty, but one that is present must be usable: null, 0
    // and an overflowing 1e400, which was read as infinity, are all refused.
    if (rate->type != json_value::kind::number || !std::isfinite(rate->number) || rate->number <= 0) {
      error = "\"core:sample_rate\" is not a positive number";
      return std::nullopt;
    }
    result.sample_rate = rate->number;
  }
  // Where the recording was tuned: its first capture's centre frequency.
  if (const json_value* captures = document->member("captures");
      captures != nullptr && captures->type == json_value::kind::array && !captures->members.empty()) {
    // Captures that are not an array, an empty array, or a first entry that is not an object leave
    // the frequency unset without an error. Only a "core:frequency" that is there and unusable
    // fails the read.
    const json_value& first = captures->members.front().value;
    if (const json_value* frequency = first.type == json_value::kind::object ? first.member("core:frequency") : nullptr) {
      if (frequency->type != json_value::kind::number || !std::isfinite(frequency->number) || frequency->number < 0) {
        error = "\"core:frequency\" is not a frequency";
        return std::nullopt;
      }
      result.frequency = frequency->number;
    }
  }
  return result;
}

}  // namespace iiosim
