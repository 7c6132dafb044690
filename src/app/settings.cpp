/*
 * Collects the run's environment variables into one Settings value.
 */
#include "app/settings.h"

#include <cstdlib>

namespace app {

namespace {

// getenv gives null for an unset name, and a std::string must not be built from null.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

Settings ReadSettings() {
  Settings s;
  if (const char* drives = std::getenv("DUSK_DRIVES")) s.drives = drives;
  s.share = Variable("DUSK_SHARE");
  s.charset = Variable("DUSK_CHARSET");
  s.term = Variable("TERM");
  s.locale = {Variable("LC_ALL"), Variable("LC_CTYPE"), Variable("LANG")};
  s.no_colour = !Variable("NO_COLOR").empty();
  return s;
}

}  // namespace app
