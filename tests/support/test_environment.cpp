// The environment every test program starts its programs in, whatever the caller's: the
// terminals the tests play (libvterm, tmux) speak UTF-8, so the locale says UTF-8; no
// character set is forced. Tests of the other character sets set their own.

#include <cstdlib>
#include <initializer_list>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("LANG", "C.UTF-8", 1);
    for (const char* var : {"LC_ALL", "LC_CTYPE", "DUSK_CHARSET"}) unsetenv(var);
  }
};

const TestEnvironment kTestEnvironment;

}  // namespace
