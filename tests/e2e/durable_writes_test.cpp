// What the screen reports done is on the disk first: a real run at a terminal, traced with
// strace, syncs the list, the memo and their directories before the text that says so goes
// to the terminal; and the module line, however long, goes to the list in one write.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "harness/pty_run.h"
#include "harness/run_process.h"
#include "harness/scenario_text.h"
#include "harness/scratch_dir.h"
#include "harness/shell_helpers.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::Holds;
using testing_support::OnPath;
using testing_support::PtyRun;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::Upper;

constexpr char kModule[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
// Deep enough that the module line is longer than the 128-byte text buffer.
constexpr char kHome[] =
    "bbs/doors/orbits-vorn/modules-installed-by-the-sysop/dusks-satellite-from-the-archive/"
    "unpacked-here-on-the-first-day";

// One traced call: its name, the file its descriptor or first name is (a file made unnamed
// and then linked is known by the name it got), the bytes it wrote, a rename's target.
struct Call {
  std::string name;
  std::string file;
  std::string data;
  std::string to;
};

// The C string that starts at text[at] (its opening quote), as strace -x prints it.
std::string Unquoted(const std::string& text, std::size_t& at) {
  std::string out;
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      out += text[at];
      continue;
    }
    const char c = text[++at];
    if (c == 'x' && at + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else if (c >= '0' && c <= '7') {
      std::size_t n = 0;
      int v = 0;
      while (n < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7')
        v = v * 8 + (text[at++] - '0'), ++n;
      --at;
      out += static_cast<char>(v);
    } else {
      static const std::map<char, char> kEscapes = {
          {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'f', '\f'}};
      const auto e = kEscapes.find(c);
      out += e != kEscapes.end() ? e->second : c;
    }
  }
  ++at;
  return out;
}

// The calls of an `strace -f -y -x -qq` log, in order.
std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::map<int, std::string> fds;            // descriptor -> what -y showed for it
  std::map<std::string, std::string> named;  // an unnamed file -> the name it got
  std::vector<std::string> unnamed;          // each call's file as -y showed it
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos) continue;
    Call c;
    c.name = line.substr(at, open - at);
    std::vector<std::string> strings;
    for (std::size_t q = line.find('"', open); q != std::string::npos; q = line.find('"', q))
      strings.push_back(Unquoted(line, q));
    // The names a call's strings stand for: a name relative to a directory descriptor is
    // joined to the directory -y shows for it.
    std::vector<std::string> names;
    for (std::size_t q = line.find('"', open), k = 0; q != std::string::npos && k < strings.size();
         q = line.find('"', q), ++k) {
      std::string dir;
      if (q >= 3 && line.compare(q - 3, 3, ">, ") == 0) {
        const std::size_t lt_dir = line.rfind('<', q - 3);
        if (lt_dir != std::string::npos) dir = line.substr(lt_dir + 1, q - 3 - lt_dir - 1);
      }
      const std::string& str = strings[k];
      names.push_back(dir.empty() || str.starts_with('/') ? str : dir + "/" + str);
      Unquoted(line, q);
    }
    const std::size_t lt = line.find('<', open), gt = line.find('>', open);
    const std::string first =
        lt < gt && gt != std::string::npos ? line.substr(lt + 1, gt - lt - 1) : "";
    const std::size_t result = line.rfind(") = ");
    if (c.name == "openat" && result != std::string::npos) {
      const std::string ret = line.substr(result + 4);
      const std::size_t l = ret.find('<'), g = ret.find('>');
      if (l != std::string::npos && g != std::string::npos && ret[0] != '-')
        fds[std::stoi(ret)] = ret.substr(l + 1, g - l - 1);
      if (!strings.empty()) c.file = strings[0];
    } else if (c.name == "linkat" && names.size() == 2 && names[0].starts_with("/proc/self/fd/")) {
      named[fds[std::stoi(names[0].substr(14))]] = names[1];
      c.file = names[1];
    } else if ((c.name == "rename" || c.name == "renameat" || c.name == "renameat2") &&
               names.size() == 2) {
      c.name = "rename";
      c.file = names[0];
      c.to = names[1];
    } else if ((c.name == "mkdir" || c.name == "mkdirat") && !names.empty()) {
      c.name = "mkdir";
      c.file = names[0];
    } else {
      c.file = first;
      if (!strings.empty()) c.data = strings[0];
    }
    unnamed.push_back(c.name == "openat" || c.name == "linkat" ? std::string() : first);
    calls.push_back(c);
  }
  // A file written before it got its name is known by that name all along.
  for (std::size_t k = 0; k < calls.size(); ++k) {
    if (const auto n = named.find(unnamed[k]); n != named.end()) calls[k].file = n->second;
  }
  return calls;
}

// The index of the first call after `from` that passes `ok`, or -1.
template <class Ok>
int Find(const std::vector<Call>& calls, Ok ok, int from = -1) {
  for (int k = from + 1; k < static_cast<int>(calls.size()); ++k)
    if (ok(calls[static_cast<std::size_t>(k)])) return k;
  return -1;
}

bool IsSync(const Call& c) {
  return c.name == "fsync" || c.name == "fdatasync";
}
bool IsWrite(const Call& c) {
  return c.name == "write" || c.name == "pwrite64" || c.name == "writev";
}

// The installer in a deep module directory, a game of three planets and a memo naming it
// and planet 2; a traced run at a terminal.
class DurableWrites : public testing::Test {
 protected:
  void SetUp() override {
    strace_ = OnPath("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
    if (RunProcess({strace_, "-o", "/dev/null", "/bin/true"}, "").exit_code != 0) {
      GTEST_SKIP() << "strace may not trace here";
    }
    dir.MakeDir(kHome);
    dir.MakeDir("GAME");
    std::filesystem::copy_file(BuiltProgram("duskcfg"), Home() + "/duskcfg");
    const auto made = RunProcess({BuiltProgram("orbits-sim"), "make", dir / "GAME", "3"}, "");
    ASSERT_EQ(made.exit_code, 0) << made.out;
    dir.Write(std::string(kHome) + "/DUSKIGM.DAT",
              Upper(platform::dos::DosStyle(dir / "GAME")) + "\\\r\n2\r\n");
    line = std::string(kModule) + "|" + platform::dos::DosStyle(Home()) + "\\DUSK.EXE *\r\n";
    ASSERT_GT(line.size(), 128u + 30u) << "a HomeDir over 128 characters";
  }

  static std::string LeakCheckOff() {
    const char* now = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (now ? now : "") + ":detect_leaks=0";
  }
  std::string Home() const { return dir / kHome; }
  std::string List() const { return dir / "GAME/MAIL/IGM2.DAT"; }

  // The run, traced: `i` or `u`, the memo's directory and planet taken, until `done`
  // shows; then back to the menu and out.
  std::vector<Call> Traced(const std::string& choice, const std::string& done) {
    const std::string log = dir / "trace.log";
    const std::string calls = std::string("trace=write,pwrite64,writev,fsync,fdatasync,openat,") +
                              "rename,renameat,renameat2,linkat,mkdir,mkdirat";
    PtyRun r({strace_, "-f", "-y", "-x", "-qq", "-s", "4096", "-o", log, "-e", calls,
              Home() + "/duskcfg"},
             // The leak checker cannot work under a tracer; it would end the run with an error.
             {"TERM=xterm", LeakCheckOff()});
    EXPECT_TRUE(r.ReadUntil([&] { return r.Shows("Yes master? [I] :"); }, 10000)) << r.ScreenText();
    r.Type(choice);
    EXPECT_TRUE(r.ReadUntil([&] { return r.Shows("Directory :"); })) << r.ScreenText();
    r.Type("\r");
    r.Type("\r");  // the offer's Yes, or the uninstall's planet
    EXPECT_TRUE(r.ReadUntil([&] { return r.Shows(done) && r.Shows("[MORE]"); })) << r.ScreenText();
    r.Type("\r");
    EXPECT_TRUE(r.ReadUntil([&] { return r.Shows("Yes master? [I] :"); })) << r.ScreenText();
    r.Type("q");
    EXPECT_TRUE(r.WaitExit(10000));
    EXPECT_TRUE(r.exited && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    return ReadTrace(log);
  }

  // The first write of `text` to the terminal.
  static int Reported(const std::vector<Call>& calls, const std::string& text) {
    return Find(calls, [&](const Call& c) {
      return IsWrite(c) && c.file.starts_with("/dev/pts/") && Holds(c.data, text);
    });
  }

  // The memo: its new text synced before it is renamed into place, the directory after,
  // and all before `before`.
  void ExpectMemoDurableBefore(const std::vector<Call>& calls, int before) {
    const std::string memo = Home() + "/DUSKIGM.DAT";
    const int rename =
        Find(calls, [&](const Call& c) { return c.name == "rename" && c.to == memo; });
    ASSERT_GE(rename, 0) << "the memo is replaced in one step";
    const std::string temp = calls[static_cast<std::size_t>(rename)].file;
    const int written = Find(calls, [&](const Call& c) { return IsWrite(c) && c.file == temp; });
    const int synced = Find(
        calls, [&](const Call& c) { return IsSync(c) && c.file == temp; }, written);
    const int dir_synced = Find(
        calls, [&](const Call& c) { return IsSync(c) && c.file == Home(); }, rename);
    EXPECT_GE(written, 0);
    EXPECT_GT(synced, written) << "the memo's text is synced";
    EXPECT_LT(synced, rename) << "before its rename";
    EXPECT_GT(dir_synced, rename) << "the home directory is synced after the rename";
    EXPECT_LT(dir_synced, before) << "and before the report";
  }

  ScratchDir dir;
  std::string line;

 private:
  std::string strace_;
};

// A game without MAIL: the new MAIL's entry, the new list with its line, its entry and the
// memo are all on the disk before "WORLD INSTALLED." reaches the terminal.
TEST_F(DurableWrites, AnInstallIsOnTheDiskBeforeItIsReported) {
  const std::vector<Call> calls = Traced("i", "WORLD INSTALLED.");
  ASSERT_EQ(dir.Read("GAME/MAIL/IGM2.DAT"), line);
  const int reported = Reported(calls, "WORLD INSTALLED.");
  ASSERT_GE(reported, 0) << "the report went to the terminal";
  const std::string mail = dir / "GAME/MAIL";

  const int made_mail =
      Find(calls, [&](const Call& c) { return c.name == "mkdir" && c.file == mail; });
  const int game_synced = Find(
      calls, [&](const Call& c) { return IsSync(c) && c.file == dir / "GAME"; }, made_mail);
  EXPECT_GE(made_mail, 0);
  EXPECT_GT(game_synced, made_mail) << "the game directory is synced after MAIL is made";
  EXPECT_LT(game_synced, reported);

  // One write of the whole line, however long; then the list, then MAIL, synced.
  std::vector<int> writes;
  for (int k = Find(calls, [&](const Call& c) { return IsWrite(c) && c.file == List(); }); k >= 0;
       k = Find(
           calls, [&](const Call& c) { return IsWrite(c) && c.file == List(); }, k))
    writes.push_back(k);
  ASSERT_EQ(writes.size(), 1u) << "the module line in one write";
  EXPECT_EQ(calls[static_cast<std::size_t>(writes[0])].data, line);
  const int linked =
      Find(calls, [&](const Call& c) { return c.name == "linkat" && c.file == List(); });
  const int list_synced = Find(
      calls, [&](const Call& c) { return IsSync(c) && c.file == List(); }, writes[0]);
  const int mail_synced = Find(
      calls, [&](const Call& c) { return IsSync(c) && c.file == mail; },
      std::max(linked, writes[0]));
  EXPECT_GE(linked, 0) << "the new list got its name";
  EXPECT_GT(list_synced, writes[0]) << "the list is synced after its line is written";
  EXPECT_LT(list_synced, linked) << "and before it gets its name: it appears whole";
  EXPECT_GT(mail_synced, linked) << "MAIL is synced after the list is named in it";
  EXPECT_LT(mail_synced, reported) << "and before the report";
  ExpectMemoDurableBefore(calls, reported);
}

// The uninstall's new list is synced before it replaces the old one, and MAIL after, all
// before "Found a copy and removed it" reaches the terminal.
TEST_F(DurableWrites, AnUninstallIsOnTheDiskBeforeItIsReported) {
  dir.Write("GAME/MAIL/IGM2.DAT", std::string(kOther) + line);
  const std::vector<Call> calls = Traced("u", "Found a copy and removed it");
  ASSERT_EQ(dir.Read("GAME/MAIL/IGM2.DAT"), kOther);
  const int reported = Reported(calls, "Found a copy and removed it");
  ASSERT_GE(reported, 0) << "the report went to the terminal";

  const int replaced =
      Find(calls, [&](const Call& c) { return c.name == "rename" && c.to == List(); });
  ASSERT_GE(replaced, 0) << "the list is replaced in one step";
  const std::string copy = calls[static_cast<std::size_t>(replaced)].file;
  EXPECT_TRUE(copy.ends_with("/IGM2.BAK")) << copy;
  const int written = Find(calls, [&](const Call& c) { return IsWrite(c) && c.file == copy; });
  const int synced = Find(
      calls, [&](const Call& c) { return IsSync(c) && c.file == copy; }, written);
  const int mail_synced = Find(
      calls, [&](const Call& c) { return IsSync(c) && c.file == dir / "GAME/MAIL"; }, replaced);
  EXPECT_GE(written, 0);
  EXPECT_EQ(calls[static_cast<std::size_t>(written)].data, kOther);
  EXPECT_GT(synced, written) << "the new list is synced";
  EXPECT_LT(synced, replaced) << "before its rename";
  EXPECT_GT(mail_synced, replaced) << "MAIL is synced after the rename";
  EXPECT_LT(mail_synced, reported) << "and before the report";
}

// A list whose last line lacks its line end: that line end and the module's line go to the
// list in one write, so nothing is ever left of the install but the whole line.
TEST_F(DurableWrites, AMissingLineEndGoesWithTheLineInOneWrite) {
  const std::string other = std::string(kOther).substr(0, std::strlen(kOther) - 2);
  dir.Write("GAME/MAIL/IGM2.DAT", other);
  const std::vector<Call> calls = Traced("i", "WORLD INSTALLED.");
  ASSERT_EQ(dir.Read("GAME/MAIL/IGM2.DAT"), std::string(kOther) + line);
  std::vector<std::string> written;
  for (const Call& c : calls)
    if (IsWrite(c) && c.file == List()) written.push_back(c.data);
  EXPECT_EQ(written, std::vector<std::string>{"\r\n" + line});
}

}  // namespace
