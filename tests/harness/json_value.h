#pragma once
// A small JSON reader for the commands' output: the whole text must be one valid value,
// else the parse fails, so a test sees malformed output as well as wrong fields.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> fields;

  // The field `key` of an object; a null value when there is none.
  const JsonValue& operator[](const std::string& key) const;
  bool IsNull() const { return kind == Kind::kNull; }
  bool Has(const std::string& key) const { return fields.count(key) != 0; }
};

// Nothing when `text` (surrounding blanks and a final line end allowed) is not one value.
std::optional<JsonValue> ParseJson(const std::string& text);

}  // namespace testing_support
