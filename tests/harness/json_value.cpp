/*
 * Turns JSON text into a tree of JsonValue nodes by recursive descent and lets callers look up
 * object members. ParseJson runs one Parser over the whole text; Value picks a routine by the next
 * character, and Array and Object call Value again for their contents. The routines share one read
 * position that moves forward only, and a false from one of them ends the whole parse.
 */
#include "harness/json_value.h"

#include <cstdlib>

namespace testing_support {

namespace {

// Holds a reference to the text, not a copy, so the string must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  bool Value(JsonValue& v) {
    Blanks();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') return Object(v);
    if (c == '[') return Array(v);
    if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      return String(v.text);
    }
    if (Word("true")) {
      v.kind = JsonValue::Kind::kBool;
      v.flag = true;
      return true;
    }
    if (Word("false")) {
      v.kind = JsonValue::Kind::kBool;
      return true;
    }
    // A null sets nothing, so the node stays as it was default-constructed.
    if (Word("null")) return true;
    return Number(v);
  }

  bool AtEnd() {
    Blanks();
    return at_ == s_.size();
  }

 private:
  void Blanks() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
      ++at_;
  }
  bool Word(const char* w) {
    const std::string word(w);
    // At the end of the text compare sees a shorter piece and reports a mismatch, so a cut-off
    // word such as "tru" fails without reading past the end.
    if (s_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }
  bool Number(JsonValue& v) {
    const char* start = s_.c_str() + at_;
    char* end = nullptr;
    v.number = std::strtod(start, &end);
    // Value sends everything it does not recognise here, so a stray character, or the ']' after
    // the comma in "[1,]", is rejected because strtod consumes nothing.
    if (end == start) return false;
    v.kind = JsonValue::Kind::kNumber;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }
  bool String(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing as negative
      // where char is signed; only raw control characters are refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (at_ + 4 > s_.size()) return false;
          const unsigned long code = std::strtoul(s_.substr(at_, 4).c_str(), nullptr, 16);
          at_ += 4;
          // Kept as UTF-8, enough for the characters these tests meet (no surrogates).
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Array(JsonValue& v) {
    v.kind = JsonValue::Kind::kArray;
    ++at_;
    Blanks();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!Value(item)) return false;
      v.items.push_back(std::move(item));
      Blanks();
      if (at_ >= s_.size()) return false;
      if (s_[at_++] == ']') return true;
      // The test above has already stepped past this character, hence the look back by one.
      if (s_[at_ - 1] != ',') return false;
    }
  }
  bool Object(JsonValue& v) {
    v.kind = JsonValue::Kind::kObject;
    ++at_;
    Blanks();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      Blanks();
      std::string key;
      if (at_ >= s_.size() || s_[at_] != '"' || !String(key)) return false;
      Blanks();
      if (at_ >= s_.size() || s_[at_++] != ':') return false;
      JsonValue item;
      // A repeated key fails the parse instead of replacing the earlier value.
      if (!Value(item) || v.fields.count(key) != 0) return false;
      v.fields[key] = std::move(item);
      Blanks();
      if (at_ >= s_.size()) return false;
      if (s_[at_++] == '}') return true;
      if (s_[at_ - 1] != ',') return false;
    }
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

}  // namespace

// A missing key yields a shared empty value, so lookups can be chained without checking each step.
const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue kNone;
  const auto it = fields.find(key);
  return it == fields.end() ? kNone : it->second;
}

std::optional<JsonValue> ParseJson(const std::string& text) {
  Parser p(text);
  JsonValue v;
  // Text left after the first value, as in "1 2", makes the whole input invalid.
  if (!p.Value(v) || !p.AtEnd()) return std::nullopt;
  return v;
}

}  // namespace testing_support
