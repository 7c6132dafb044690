// The environment every test program starts its programs in, whatever the caller's: the
// terminals the tests play (libvterm, tmux) speak UTF-8, so the locale says UTF-8; no
// character set is forced, nor colours taken away. The programs share files only with the peers a
// test starts itself: a dosemu2 lock root that this machine's own emulator left behind, or a
// DUSK_SHARE in the caller's shell, must not change what they see (the DOSBox-X scheme leaves
// nothing behind and stays on). Tests of other settings give their programs their own.

#include <cstdlib>
#include <initializer_list>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("LANG", "C.UTF-8", 1);
    for (const char* var : {"LC_ALL", "LC_CTYPE", "DUSK_CHARSET", "NO_COLOR"}) unsetenv(var);
    setenv("DUSK_SHARE", "dosemu2=" DUSK_BINARY_DIR "/no-dosemu2-locks,dosbox-x", 1);
  }
};

const TestEnvironment kTestEnvironment;

}  // namespace
