// What a Linux command is expected to have: NO_COLOR heeded, a version that names its commit,
// a man page, a bash completion, and an install that puts them in place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness/game_site.h"
#include "harness/pty_run.h"
#include "harness/run_process.h"
#include "harness/scratch_dir.h"
#include "harness/shell_helpers.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::GameSite;
using testing_support::OnPath;
using testing_support::ProcessResult;
using testing_support::PtyRun;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::ShellQuoted;
using testing_support::WholeFile;

const std::string kSource = DUSK_SOURCE_DIR;

// Every parameter of every SGR sequence in the bytes ("\x1b[0;1;97m" gives 0, 1, 97).
std::vector<int> SgrParameters(const std::string& bytes) {
  std::vector<int> params;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t first = at + 2;
    const std::size_t last = bytes.find_first_not_of("0123456789;:", first);
    if (last == std::string::npos || bytes[last] != 'm') continue;
    const std::string list = bytes.substr(first, last - first);
    if (list.empty()) params.push_back(0);
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t stop = list.find_first_of(";:", start);
      const std::string one = list.substr(start, stop - start);
      params.push_back(one.empty() ? 0 : std::stoi(one));
      if (stop == std::string::npos) break;
      start = stop + 1;
    }
  }
  return params;
}

// A foreground or background colour: 30-38, 40-48, 90-97, 100-107 (39 and 49 are the
// terminal's own).
bool IsColour(int p) {
  return (p >= 30 && p <= 38) || (p >= 40 && p <= 48) || (p >= 90 && p <= 97) ||
         (p >= 100 && p <= 107);
}

// The dialogue's screens through a pty, from the menu to the planet offer and back, then Q:
// every byte the terminal got, the final screen left on the normal screen included.
std::string DialogueBytes(const std::vector<std::string>& env) {
  GameSite site({"4", "--name", "2=`!Ice`9 Station"});
  site.WriteMemo(2);
  PtyRun r({"/bin/sh", "-c", "cd " + ShellQuoted(site.Host("GAME")) + " && exec \"$0\"",
            site.Host("DUSK/duskcfg")},
           env);
  auto shows = [&](const char* text) { return r.ReadUntil([&] { return r.Shows(text); }); };
  EXPECT_TRUE(shows("Yes master? [I] :")) << r.ScreenText();
  r.Type("i");
  EXPECT_TRUE(shows("Directory :")) << r.ScreenText();
  r.Type("\r");
  EXPECT_TRUE(shows("Your choice.")) << r.ScreenText();
  EXPECT_TRUE(r.Shows("Ice Station")) << r.ScreenText();
  r.Type("n");
  EXPECT_TRUE(shows("Yes master? [I] :")) << r.ScreenText();
  r.Type("q");
  EXPECT_TRUE(r.WaitExit());
  return r.output;
}

// NO_COLOR set to anything but empty: not one colour code reaches the terminal, while the
// bright text stays bright. Empty is as unset (no-color.org): the colours stay.
TEST(NoColour, TheDialogueReachesTheTerminalWithoutColourCodes) {
  const struct {
    const char* setting;
    bool coloured;
  } cases[] = {{"NO_COLOR=1", false}, {"NO_COLOR=no", false}, {"NO_COLOR=", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    for (const char* term : {"TERM=xterm-256color", "TERM=linux"}) {
      SCOPED_TRACE(term);
      const std::vector<int> params = SgrParameters(DialogueBytes({term, c.setting}));
      ASSERT_FALSE(params.empty());
      std::set<int> colours;
      for (int p : params)
        if (IsColour(p)) colours.insert(p);
      if (c.coloured) {
        EXPECT_FALSE(colours.empty());
      } else {
        EXPECT_TRUE(colours.empty()) << testing::PrintToString(colours);
        EXPECT_NE(std::count(params.begin(), params.end(), 1), 0) << "bright text as bold";
        EXPECT_EQ(std::count(params.begin(), params.end(), 7), 0) << "no reverse video";
      }
    }
  }
}

// The piped run prints text alone, with NO_COLOR or without.
TEST(NoColour, ThePipedRunPrintsTextAlone) {
  GameSite site({"3", "--name", "2=`!Ice`9 Station"});
  site.WriteMemo(2);
  for (const char* setting : {"NO_COLOR=1", "NO_COLOR="}) {
    const ProcessResult r = site.Run({}, "i\r", {.env = {setting}});
    EXPECT_NE(r.out.find("Ice Station"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << setting;
  }
}

// The 12 hexadecimal digits of HEAD in `dir`; nothing without git or a checkout.
std::optional<std::string> Head(const std::string& dir) {
  const std::string git = OnPath("git");
  if (git.empty()) return std::nullopt;
  const ProcessResult r = RunProcess({git, "-C", dir, "rev-parse", "--short=12", "HEAD"}, "");
  if (r.exit_code != 0 || r.out.size() != 13) return std::nullopt;
  return r.out.substr(0, 12);
}

// The run of `allowed` characters at `at` in `text`.
std::string RunOf(const std::string& text, std::size_t at, const char* allowed) {
  if (at > text.size()) return "";
  return text.substr(at, text.find_first_not_of(allowed, at) - at);
}

// No <regex> here: GCC 12 warns inside it under the sanitizers, and warnings are errors.
std::string ProjectVersion() {
  const std::string cmake = WholeFile(kSource + "/CMakeLists.txt");
  const std::string head = "project(duskcfg VERSION ";
  const std::size_t at = cmake.find(head);
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? "" : RunOf(cmake, at + head.size(), "0123456789.");
}

struct VersionLine {
  std::string version;
  std::string commit;  // 12 hexadecimal digits, or "unknown"
};
// "duskcfg 1.0.0 (commit 0123456789ab[, with uncommitted changes])\n", or nothing.
std::optional<VersionLine> ParseVersionLine(const std::string& out) {
  const std::string head = "duskcfg ";
  if (!out.starts_with(head)) return std::nullopt;
  VersionLine v;
  v.version = RunOf(out, head.size(), "0123456789.");
  std::size_t at = head.size() + v.version.size();
  if (v.version.empty() || out.compare(at, 9, " (commit ") != 0) return std::nullopt;
  at += 9;
  v.commit = out.compare(at, 7, "unknown") == 0 ? "unknown" : RunOf(out, at, "0123456789abcdef");
  if (v.commit != "unknown" && v.commit.size() != 12) return std::nullopt;
  std::string rest = out.substr(at + v.commit.size());
  if (rest != ")\n" && rest != ", with uncommitted changes)\n") return std::nullopt;
  return v;
}

// The commit named is one of this repository's, HEAD or one before it (a commit made since
// the build is not in the binary until the next build).
TEST(Version, NamesTheVersionAndTheCommitItWasBuiltFrom) {
  const ProcessResult v = RunProcess({BuiltProgram("duskcfg"), "--version"}, "q");
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.err, "");
  const std::optional<VersionLine> line = ParseVersionLine(v.out);
  ASSERT_TRUE(line) << v.out;
  EXPECT_EQ(line->version, ProjectVersion());
  const std::string git = OnPath("git");
  if (git.empty() || !Head(kSource))
    GTEST_SKIP() << "the source is no git checkout here: " << v.out;
  ASSERT_NE(line->commit, "unknown") << "built from a checkout";
  const ProcessResult ancestor =
      RunProcess({git, "-C", kSource, "merge-base", "--is-ancestor", line->commit, "HEAD"}, "");
  EXPECT_EQ(ancestor.exit_code, 0) << line->commit << " is no commit of HEAD's history";
}

// What the build's script writes for trees of each kind: a checkout's commit (and whether
// it was changed), and "unknown" for a tree without git, also inside another repository.
// A second run with nothing changed leaves the file alone, so nothing is rebuilt.
TEST(Version, TheBuildScriptNamesTheCommitOrSaysItIsUnknown) {
  const std::string cmake = OnPath("cmake");
  const std::string git = OnPath("git");
  if (cmake.empty() || git.empty()) GTEST_SKIP() << "needs cmake and git";
  ScratchDir dir;
  auto write = [&](const std::string& tree) {
    const ProcessResult r =
        RunProcess({cmake, "-DSOURCE_DIR=" + dir / tree, "-DOUTPUT=" + dir / "version.cpp",
                    "-DVERSION=9.8.7", "-P", kSource + "/cmake/build_version.cmake"},
                   "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir.Read("version.cpp");
  };
  auto run_git = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {git, "-C", dir / "repo", "-c", "user.name=t", "-c", "user.email=t@example.com"});
    const ProcessResult r = RunProcess(args, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  };
  dir.Write("tarball/CMakeLists.txt", "");
  EXPECT_NE(write("tarball").find("\"duskcfg 9.8.7 (commit unknown)\""), std::string::npos);

  dir.Write("repo/CMakeLists.txt", "one\n");
  dir.Write("repo/unpacked/CMakeLists.txt", "");
  RunProcess({git, "init", "-q", dir / "repo"}, "");
  run_git({"add", "CMakeLists.txt"});
  run_git({"commit", "-q", "-m", "one"});
  const std::optional<std::string> commit = Head(dir / "repo");
  ASSERT_TRUE(commit);
  // The untracked unpacked/ is no change of the tree that was built...
  EXPECT_NE(write("repo").find("\"duskcfg 9.8.7 (commit " + *commit + ")\""), std::string::npos);
  // ...and a tree unpacked inside a repository has none of that repository's commits.
  EXPECT_NE(write("repo/unpacked").find("(commit unknown)"), std::string::npos);

  dir.Write("repo/CMakeLists.txt", "two\n");
  const std::string changed = write("repo");
  EXPECT_NE(changed.find("(commit " + *commit + ", with uncommitted changes)"), std::string::npos)
      << changed;
  struct stat before {};
  ASSERT_EQ(stat((dir / "version.cpp").c_str(), &before), 0);
  EXPECT_EQ(write("repo"), changed);
  struct stat after {};
  ASSERT_EQ(stat((dir / "version.cpp").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// man -l renders the page without a warning from the formatter, with every section and
// command a reader looks for, and the version the program has.
TEST(ManPage, RendersWithItsSections) {
  const std::string man = OnPath("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed (man-db)";
  const ProcessResult r = RunProcess({"/usr/bin/env", "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat",
                                      man, "--warnings", "-l", kSource + "/doc/duskcfg.1"},
                                     "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* part : {"NAME", "SYNOPSIS", "COMMANDS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                           "FILES", "EXAMPLES", "duskcfg install [--game DIR] [--planet N]",
                           "duskcfg uninstall", "duskcfg list [--game DIR] [--json]", "--dry-run",
                           "NO_COLOR", "DUSK_DRIVES", "DUSK_SHARE", "DUSK_CHARSET", "DUSKIGM.DAT"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  EXPECT_NE(r.out.find("duskcfg " + ProjectVersion()), std::string::npos) << "the page's version";
}

// The completion of `line` up to its end, as bash gives it at a Tab: COMPREPLY, one a line.
// The words are split as bash splits them, at blanks and around a "=".
std::string Completions(const std::string& script, const std::string& line) {
  const std::string shell = "source " + ShellQuoted(script) +
                            "; COMP_LINE=\"$1\"; read -ra COMP_WORDS <<<\"${1//=/ = }\";"
                            " [[ $1 == *' ' ]] && COMP_WORDS+=('');"
                            " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_POINT=${#1};"
                            " $(complete -p duskcfg | sed -E 's/.*-F ([^ ]+).*/\\1/')"
                            " duskcfg; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const ProcessResult r = RunProcess({"/bin/bash", "-c", shell, "bash", line}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(Completion, CompletesTheCommandsAndTheirOptions) {
  if (OnPath("bash").empty()) GTEST_SKIP() << "bash is not installed";
  const std::string script = kSource + "/doc/duskcfg.bash-completion";
  ScratchDir dir;
  dir.MakeDir("games/orbits");
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {"duskcfg ", "install\nuninstall\nlist\n--list\n--help\n--version\n"},
      {"duskcfg in", "install\n"},
      {"duskcfg un", "uninstall\n"},
      {"duskcfg li", "list\n"},
      {"duskcfg install ", "--game\n--planet\n--dry-run\n--json\n"},
      {"duskcfg uninstall --planet 3 --", "--game\n--dry-run\n--json\n"},
      {"duskcfg list ", "--game\n--json\n"},
      {"duskcfg install --game " + dir / "games/or", dir / "games/orbits" + "\n"},
      {"duskcfg --list " + dir / "gam", dir / "games" + "\n"},
      {"duskcfg uninstall --game=" + dir / "games/or", dir / "games/orbits" + "\n"},
      {"duskcfg list --game=" + dir / "games/orbits --", "--json\n"},
      {"duskcfg install --planet ", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Completions(script, c.line), c.expected) << c.line;
}

// Where this build's cmake --install puts duskcfg under `prefix`, as its DUSK_MODULE_DIR says.
std::string ModuleDirIn(const std::string& prefix) {
  const std::string cache = WholeFile(std::string(DUSK_BINARY_DIR) + "/CMakeCache.txt");
  const std::size_t key = cache.find("\nDUSK_MODULE_DIR:");
  if (key == std::string::npos) return "";
  const std::size_t value = cache.find('=', key);
  if (value == std::string::npos) return "";
  const std::string dir = cache.substr(value + 1, cache.find('\n', value) - value - 1);
  return dir.starts_with('/') ? dir : prefix + "/" + dir;
}

// cmake --install puts the program in the module's directory (the prefix itself unless the
// build says another), and the man page and the completion where man and bash-completion
// look under the prefix. Under DESTDIR, so that a build set up for a real door directory
// writes nothing there.
TEST(CmakeInstall, PutsTheProgramItsManPageAndItsCompletionInPlace) {
  const std::string cmake = OnPath("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake is not on PATH";
  ScratchDir dir;
  const std::string prefix = "/srv/bbs/doors/dusk";
  const ProcessResult r = RunProcess({"/usr/bin/env", "DESTDIR=" + dir.path(), cmake, "--install",
                                      DUSK_BINARY_DIR, "--prefix", prefix},
                                     "");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string module_dir = ModuleDirIn(prefix);
  ASSERT_FALSE(module_dir.empty());
  const std::string program = dir.path() + module_dir + "/duskcfg";
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0) << program;
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(dir.Read("srv/bbs/doors/dusk/share/man/man1/duskcfg.1"),
            WholeFile(kSource + "/doc/duskcfg.1"));
  EXPECT_EQ(dir.Read("srv/bbs/doors/dusk/share/bash-completion/completions/duskcfg"),
            WholeFile(kSource + "/doc/duskcfg.bash-completion"));
  const ProcessResult v = RunProcess({program, "--version"}, "");
  EXPECT_TRUE(v.out.starts_with("duskcfg ")) << v.out;
}

}  // namespace
