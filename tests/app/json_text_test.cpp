// The commands' JSON: whatever bytes a path or a name brings, the output is one valid object.

#include "app/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/json_value.h"

namespace {

TEST(JsonText, AnyBytesComeOutAsAStringThatParsesBack) {
  const struct {
    std::string in;
    std::string back;  // what a JSON reader makes of it
  } cases[] = {
      {"plain", "plain"},
      {"quote \" and \\ back", "quote \" and \\ back"},
      {"line\r\nend\ttab", "line\r\nend\ttab"},
      {std::string("nul \0 esc \x1b del \x7f", 17), std::string("nul \0 esc \x1b del \x7f", 17)},
      {"\xC3\xBC"
       "ber \xE2\x96\x91",
       "\xC3\xBC"
       "ber \xE2\x96\x91"},              // UTF-8 stays
      {"cut \xC3", "cut \xEF\xBF\xBD"},  // not UTF-8: U+FFFD
      {"cp437 \x9A"
       "BER",
       "cp437 \xEF\xBF\xBD"
       "BER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string json = app::JsonObject().Add("k", c.in).Text();
    const auto parsed = testing_support::ParseJson(json);
    ASSERT_TRUE(parsed.has_value()) << json;
    EXPECT_EQ((*parsed)["k"].text, c.back);
  }
}

}  // namespace
