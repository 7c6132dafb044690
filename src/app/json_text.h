#pragma once
// Just enough JSON for the commands' one object: strings escaped, and an object built field
// by field in order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// `text` as a JSON string, quotes included. Control characters are escaped, and bytes that
// are not UTF-8 become U+FFFD, so that the output always parses.
std::string JsonString(std::string_view text);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view text);
  JsonObject& Add(std::string_view key, const char* text) {
    return Add(key, std::string_view(text));
  }
  JsonObject& Add(std::string_view key, std::int64_t number);
  JsonObject& Add(std::string_view key, int number) { return Add(key, std::int64_t{number}); }
  JsonObject& Add(std::string_view key, bool flag);
  JsonObject& AddNull(std::string_view key);
  // A value already in JSON: an object, an array.
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string Text() const { return "{" + fields_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string fields_;
};

// A JSON array of values already in JSON.
std::string JsonArray(const std::vector<std::string>& items);

}  // namespace app
