#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

void PrintTo(const Key& k, std::ostream* os) {
  switch (k.kind) {
    case Key::Kind::Char: *os << "Char(" << int(k.code) << ")"; break;
    case Key::Kind::Extended: *os << "Extended(" << int(k.code) << ")"; break;
    case Key::Kind::Break: *os << "Break"; break;
  }
}

}  // namespace platform

namespace {

using platform::Key;
using platform::KeyDecoder;
using Keys = std::vector<Key>;

Keys Drain(KeyDecoder& d) {
  Keys out;
  while (d.HasKey()) out.push_back(*d.Next());
  return out;
}

void FeedAll(KeyDecoder& d, std::string_view bytes) {
  for (char c : bytes) d.Feed(static_cast<std::uint8_t>(c));
}

Keys DecodeAndFlush(std::string_view bytes) {
  KeyDecoder d;
  FeedAll(d, bytes);
  d.Flush();
  EXPECT_FALSE(d.Partial());
  return Drain(d);
}

// Input given at once and then settled by a Flush, and the keys it must give.
struct BytesCase {
  std::string_view bytes;
  Keys keys;
};

void ExpectDecoded(std::span<const BytesCase> cases) {
  for (const BytesCase& c : cases)
    EXPECT_EQ(DecodeAndFlush(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

constexpr Key Ext(std::uint8_t scan) {
  return Key::Extended(scan);
}
constexpr Key Ch(std::uint8_t c) {
  return Key::Char(c);
}

constexpr Key kUp = Ext(72), kDown = Ext(80), kLeft = Ext(75), kRight = Ext(77);
constexpr Key kHome = Ext(71), kEnd = Ext(79), kPgUp = Ext(73), kPgDn = Ext(81);
constexpr Key kIns = Ext(82), kDel = Ext(83), kEsc = Ch(27), kEnter = Ch(13);
constexpr Key F(int n) {
  return Ext(n <= 10 ? 58 + n : 122 + n);
}

// The key table of the terminals our users have, column by column; "" where a terminal has no
// sequence for the key.
TEST(KeyDecoder, EveryTerminalsSequences) {
  const std::string_view terminals[] = {"xterm-256color", "tmux-256color", "screen",       "linux",
                                        "putty",          "rxvt",          "rxvt-unicode", "vt220"};
  struct Row {
    Key key;
    std::string_view seq[8];
  };
  const Row rows[] = {
      {kUp, {"\x1bOA", "\x1bOA", "\x1bOA", "\x1b[A", "\x1bOA", "\x1b[A", "\x1b[A", "\x1b[A"}},
      {kDown, {"\x1bOB", "\x1bOB", "\x1bOB", "\x1b[B", "\x1bOB", "\x1b[B", "\x1b[B", "\x1b[B"}},
      {kLeft, {"\x1bOD", "\x1bOD", "\x1bOD", "\x1b[D", "\x1bOD", "\x1b[D", "\x1b[D", "\x1b[D"}},
      {kRight, {"\x1bOC", "\x1bOC", "\x1bOC", "\x1b[C", "\x1bOC", "\x1b[C", "\x1b[C", "\x1b[C"}},
      {kHome, {"\x1bOH", "\x1b[1~", "\x1b[1~", "\x1b[1~", "\x1b[1~", "\x1b[7~", "\x1b[7~", ""}},
      {kEnd, {"\x1bOF", "\x1b[4~", "\x1b[4~", "\x1b[4~", "\x1b[4~", "\x1b[8~", "\x1b[8~", ""}},
      {kPgUp,
       {"\x1b[5~", "\x1b[5~", "\x1b[5~", "\x1b[5~", "\x1b[5~", "\x1b[5~", "\x1b[5~", "\x1b[5~"}},
      {kPgDn,
       {"\x1b[6~", "\x1b[6~", "\x1b[6~", "\x1b[6~", "\x1b[6~", "\x1b[6~", "\x1b[6~", "\x1b[6~"}},
      {kIns,
       {"\x1b[2~", "\x1b[2~", "\x1b[2~", "\x1b[2~", "\x1b[2~", "\x1b[2~", "\x1b[2~", "\x1b[2~"}},
      {kDel,
       {"\x1b[3~", "\x1b[3~", "\x1b[3~", "\x1b[3~", "\x1b[3~", "\x1b[3~", "\x1b[3~", "\x1b[3~"}},
      {Ch(8), {"\x7f", "\x7f", "\x7f", "\x7f", "\x7f", "\x7f", "\x7f", "\b"}},
      {F(1),
       {"\x1bOP", "\x1bOP", "\x1bOP", "\x1b[[A", "\x1b[11~", "\x1b[11~", "\x1b[11~", "\x1bOP"}},
      {F(2),
       {"\x1bOQ", "\x1bOQ", "\x1bOQ", "\x1b[[B", "\x1b[12~", "\x1b[12~", "\x1b[12~", "\x1bOQ"}},
      {F(3),
       {"\x1bOR", "\x1bOR", "\x1bOR", "\x1b[[C", "\x1b[13~", "\x1b[13~", "\x1b[13~", "\x1bOR"}},
      {F(4),
       {"\x1bOS", "\x1bOS", "\x1bOS", "\x1b[[D", "\x1b[14~", "\x1b[14~", "\x1b[14~", "\x1bOS"}},
      {F(5),
       {"\x1b[15~", "\x1b[15~", "\x1b[15~", "\x1b[[E", "\x1b[15~", "\x1b[15~", "\x1b[15~", ""}},
      {F(6),
       {"\x1b[17~", "\x1b[17~", "\x1b[17~", "\x1b[17~", "\x1b[17~", "\x1b[17~", "\x1b[17~",
        "\x1b[17~"}},
      {F(7),
       {"\x1b[18~", "\x1b[18~", "\x1b[18~", "\x1b[18~", "\x1b[18~", "\x1b[18~", "\x1b[18~",
        "\x1b[18~"}},
      {F(8),
       {"\x1b[19~", "\x1b[19~", "\x1b[19~", "\x1b[19~", "\x1b[19~", "\x1b[19~", "\x1b[19~",
        "\x1b[19~"}},
      {F(9),
       {"\x1b[20~", "\x1b[20~", "\x1b[20~", "\x1b[20~", "\x1b[20~", "\x1b[20~", "\x1b[20~",
        "\x1b[20~"}},
      {F(10),
       {"\x1b[21~", "\x1b[21~", "\x1b[21~", "\x1b[21~", "\x1b[21~", "\x1b[21~", "\x1b[21~",
        "\x1b[21~"}},
      {F(11),
       {"\x1b[23~", "\x1b[23~", "\x1b[23~", "\x1b[23~", "\x1b[23~", "\x1b[23~", "\x1b[23~",
        "\x1b[23~"}},
      {F(12),
       {"\x1b[24~", "\x1b[24~", "\x1b[24~", "\x1b[24~", "\x1b[24~", "\x1b[24~", "\x1b[24~",
        "\x1b[24~"}},
  };
  for (const Row& row : rows) {
    for (int t = 0; t < 8; ++t) {
      if (row.seq[t].empty()) continue;
      KeyDecoder d;
      FeedAll(d, row.seq[t]);
      // Complete as soon as the last byte is in: no wait for a timeout.
      EXPECT_FALSE(d.Partial()) << terminals[t] << " " << testing::PrintToString(row.key);
      EXPECT_EQ(Drain(d), Keys{row.key}) << terminals[t];
    }
  }
  EXPECT_EQ(F(1), Ext(59));
  EXPECT_EQ(F(10), Ext(68));
  EXPECT_EQ(F(11), Ext(133));
  EXPECT_EQ(F(12), Ext(134));
}

// Forms the terminals send when not in keypad mode, when TERM is wrong, or with Shift, Ctrl or
// Alt held: all give the plain key.
TEST(KeyDecoder, OtherFormsAndModifiers) {
  struct Case {
    std::string_view seq;
    Key key;
  };
  const Case cases[] = {
      {"\x1b[H", kHome},    {"\x1b[F", kEnd},     {"\x1b[7~", kHome},    {"\x1b[8~", kEnd},
      {"\x1b[1;5A", kUp},   {"\x1b[1;2B", kDown}, {"\x1b[1;3C", kRight}, {"\x1b[1;8D", kLeft},
      {"\x1b[1;2H", kHome}, {"\x1b[1;5F", kEnd},  {"\x1b[3;2~", kDel},   {"\x1b[5;5~", kPgUp},
      {"\x1b[6;3~", kPgDn}, {"\x1b[2;2~", kIns},  {"\x1b[15;2~", F(5)},  {"\x1b[24;5~", F(12)},
      {"\x1bO2P", F(1)},    {"\x1bO5S", F(4)},    {"\x1b[1;2P", F(1)},   {"\x1b[1;5R", F(3)},
      {"\x1b[a", kUp},      {"\x1bOb", kDown},    {"\x1b[2$", kIns},     {"\x1b[5^", kPgUp},
      {"\x1b[11^", F(1)},   {"\x1b[23@", F(11)},  {"\x1bOM", kEnter},    {"\x1bOp", Ch('0')},
      {"\x1bOy", Ch('9')},  {"\x1bOk", Ch('+')},  {"\x1bOo", Ch('/')},   {"\x1bOX", Ch('=')},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    FeedAll(d, c.seq);
    EXPECT_FALSE(d.Partial()) << testing::PrintToString(std::string(c.seq));
    EXPECT_EQ(Drain(d), Keys{c.key}) << testing::PrintToString(std::string(c.seq));
  }
}

TEST(KeyDecoder, ControlBytes) {
  const BytesCase cases[] = {
      {"\x7f\b", {Ch(8), Ch(8)}},
      {"\r", {kEnter}},
      {"\n", {kEnter}},
      {"\r\n", {kEnter}},  // one Enter, not two
      {"\r\n\r\n", {kEnter, kEnter}},
      {"\n\n", {kEnter, kEnter}},
      {"\r\r", {kEnter, kEnter}},
      {"\n\r", {kEnter, kEnter}},
      {"\r\n\n", {kEnter, kEnter}},
      {"a\nb", {Ch('a'), kEnter, Ch('b')}},
      {"\r\x1b\n", {kEnter, kEsc, kEnter}},  // the LF is not next to the CR
      {"\x03", {Key::Break()}},
      {"\t\x01\x1a", {Ch(9), Ch(1), Ch(26)}},
      {std::string_view("x\0y", 3), {Ch('x'), Ch('y')}},
      {" ~", {Ch(' '), Ch('~')}},
  };
  ExpectDecoded(cases);
}

TEST(KeyDecoder, LoneEscWaitsForFlush) {
  KeyDecoder d;
  d.Feed(0x1b);
  EXPECT_TRUE(d.Partial());
  EXPECT_FALSE(d.HasKey());
  d.Flush();
  EXPECT_FALSE(d.Partial());
  EXPECT_EQ(Drain(d), Keys{kEsc});
  d.Flush();  // nothing left to settle
  EXPECT_FALSE(d.HasKey());
}

TEST(KeyDecoder, EscNotFollowedByASequence) {
  const BytesCase cases[] = {
      {"\x1bq", {kEsc, Ch('q')}},
      {"\x1b\x1b", {kEsc, kEsc}},
      {"\x1b\x1b[A", {kEsc, kUp}},
      {"\x1b\r", {kEsc, kEnter}},
      {"\x1b\x03", {kEsc, Key::Break()}},
      {"\x1b\xc3\xa9", {kEsc, Ch(0x82)}},
      // A sequence cut short by input ending is what was typed: Esc, then its characters.
      {"\x1b[", {kEsc, Ch('[')}},
      {"\x1bO", {kEsc, Ch('O')}},
      {"\x1b[1;", {kEsc, Ch('['), Ch('1'), Ch(';')}},
      {"\x1b[[", {kEsc, Ch('['), Ch('[')}},
      // ... and so is one broken by a byte that cannot continue it.
      {"\x1b[1\r", {kEsc, Ch('['), Ch('1'), kEnter}},
      {"\x1b[[x", {kEsc, Ch('['), Ch('['), Ch('x')}},
      {"\x1bO\t", {kEsc, Ch('O'), Ch(9)}},
      {"\x1b[\x1b[B", {kEsc, Ch('['), kDown}},
  };
  ExpectDecoded(cases);

  // Bytes after the ESC are decoded as they come, without a Flush.
  KeyDecoder d;
  d.Feed(0x1b);
  d.Feed('q');
  EXPECT_FALSE(d.Partial());
  EXPECT_EQ(Drain(d), (Keys{kEsc, Ch('q')}));
  d.Feed(0x1b);
  d.Feed(0x1b);
  EXPECT_EQ(Drain(d), Keys{kEsc});
  EXPECT_TRUE(d.Partial());  // the second ESC may start a sequence
}

// At a terminal, ESC and a printable character in one read are the Meta form of the key: the
// PC's Alt code (0 and the key's scan code), or nothing where the PC has none. Sequences and
// an ESC on its own in a read stay what they were.
TEST(KeyDecoder, AltKeysComeInOneRead) {
  const struct {
    std::vector<std::string_view> reads;
    Keys keys;
  } cases[] = {
      {{"\x1bq"}, {Ext(16)}},
      {{"\x1bQ"}, {Ext(16)}},
      {{"\x1bi"}, {Ext(23)}},
      {{"\x1b"
        "a\x1b"
        "l\x1bz\x1bm"},
       {Ext(30), Ext(38), Ext(44), Ext(50)}},
      {{"\x1b"
        "1\x1b"
        "0\x1b-\x1b="},
       {Ext(120), Ext(129), Ext(130), Ext(131)}},
      {{"\x1b "}, {Ch(' ')}},
      {{"\x1b;\x1b~"}, {}},  // no Alt code on the PC: not typed at all
      {{"\x1bOA\x1b[6~"}, {kUp, kPgDn}},
      {{"\x1b", "q"}, {kEsc, Ch('q')}},  // two reads: Esc, then q
      {{"\x1b\r"}, {kEsc, kEnter}},
      {{"x\x1bqy"}, {Ch('x'), Ext(16), Ch('y')}},
  };
  for (const auto& c : cases) {
    KeyDecoder d(true);
    for (auto r : c.reads) d.FeedRead(r);
    d.Flush();
    EXPECT_EQ(Drain(d), c.keys) << testing::PrintToString(std::string(c.reads[0]));
  }
  // Where every byte arrives at once (a script), ESC and a letter stay two keys.
  KeyDecoder script;
  script.FeedRead("\x1bq");
  EXPECT_EQ(Drain(script), (Keys{kEsc, Ch('q')}));
}

TEST(KeyDecoder, NothingQueuedIsNoKeyNotABreak) {
  KeyDecoder d;
  EXPECT_EQ(d.Next(), std::nullopt);
  d.Feed(0x03);
  EXPECT_TRUE(d.BreakQueued());
  EXPECT_EQ(d.Next(), Key::Break());
  EXPECT_FALSE(d.BreakQueued());
}

// Complete sequences that are no key (Shift-Tab, paste brackets, focus, mouse, reports) leave
// nothing, and what follows them is read normally.
TEST(KeyDecoder, UnknownSequencesAreDropped) {
  const std::string_view seqs[] = {
      "\x1b[Z",        "\x1b[200~",          "\x1b[201~",    "\x1b[I",       "\x1b[O",
      "\x1b[M !!",     "\x1b[M\xff\xfe\x80", "\x1b[<0;3;4M", "\x1b[32;5;6M", "\x1b[?1;2c",
      "\x1b[>0;95;0c", "\x1b[99~",           "\x1b[0~",      "\x1b[12;40R",  "\x1bOz",
      "\x1b[E",        "\x1b[97;5u",         "\x1b[1;2$y",   "\x1b[ q",
  };
  for (std::string_view s : seqs) {
    KeyDecoder d;
    FeedAll(d, s);
    EXPECT_FALSE(d.Partial()) << testing::PrintToString(std::string(s));
    FeedAll(d, "x");
    EXPECT_EQ(Drain(d), Keys{Ch('x')}) << testing::PrintToString(std::string(s));
  }
}

TEST(KeyDecoder, ControlByteInsideMouseReportIsAKey) {
  EXPECT_EQ(DecodeAndFlush("\x1b[M \x03"), Keys{Key::Break()});
  EXPECT_EQ(DecodeAndFlush("\x1b[M\r"), Keys{kEnter});
}

TEST(KeyDecoder, RunawaySequenceIsDroppedNotKept) {
  KeyDecoder d;
  FeedAll(d, "\x1b[");
  for (int i = 0; i < 100000; ++i) d.Feed(i % 2 ? ';' : '1');
  EXPECT_TRUE(d.Partial());
  EXPECT_FALSE(d.HasKey());
  FeedAll(d, "Ax");
  EXPECT_FALSE(d.Partial());
  EXPECT_EQ(Drain(d), Keys{Ch('x')});

  // A control byte ends the dropped run and counts as a key.
  FeedAll(d, "\x1bO" + std::string(200, '5') + "\x03");
  EXPECT_EQ(Drain(d), Keys{Key::Break()});
  FeedAll(d, "\x1b[" + std::string(200, '9'));
  d.Flush();
  EXPECT_FALSE(d.Partial());
  EXPECT_FALSE(d.HasKey());
}

TEST(KeyDecoder, Utf8BecomesCp437) {
  const BytesCase cases[] = {
      {"\xc3\xa9", {Ch(0x82)}},      // é
      {"\xc3\xbc", {Ch(0x81)}},      // ü
      {"\xc2\xa3", {Ch(0x9c)}},      // £
      {"\xc3\x91", {Ch(0xa5)}},      // Ñ
      {"\xc2\xa0", {Ch(0xff)}},      // no-break space
      {"\xe2\x96\x91", {Ch(0xb0)}},  // ░
      {"\xce\xb2", {Ch(0xe1)}},      // β as ß
      {"a\xe2\x82\xac"
       "b",
       {Ch('a'), Ch('b')}},  // € is not in CP437
      {"\xf0\x9f\x98\x80"
       "b",
       {Ch('b')}},           // nor is an emoji
      {"\xe2\x98\xba", {}},  // ☺ would read as Ctrl-A
      {"\xc2\x85", {}},      // C1 control
  };
  ExpectDecoded(cases);
}

// A terminal that speaks another set types its own bytes; the keys are code page 437 all
// the same, and the sequences and control keys are as everywhere.
TEST(KeyDecoder, TypedCharactersInTheTerminalsCharacterSet) {
  using platform::Charset;
  const struct {
    Charset charset;
    std::string_view bytes;
    Keys keys;
  } cases[] = {
      {Charset::Cp437, "\x81\xb0\xff", {Ch(0x81), Ch(0xb0), Ch(0xff)}},
      {Charset::Cp437, "\x1b[A\x03", {Ext(72), Key::Break()}},
      {Charset::Latin1, "\xfc\xe9\xa3", {Ch(0x81), Ch(0x82), Ch(0x9c)}},
      {Charset::Latin1,
       "\x9b\x85"
       "a",
       {Ch('a')}},                               // C1 controls are no characters
      {Charset::Latin1, "\xa4", {}},             // the currency sign: not in CP437
      {Charset::Ascii, "\xc3\xbc", {Ch(0x81)}},  // a UTF-8 terminal in the C locale
      {Charset::Utf8,
       "\xfc"
       "a",
       {Ch('a')}},
  };
  for (const auto& c : cases) {
    KeyDecoder d(false, c.charset);
    FeedAll(d, c.bytes);
    d.Flush();
    EXPECT_EQ(Drain(d), c.keys) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, InvalidUtf8IsDropped) {
  const BytesCase cases[] = {
      {"\x80"
       "a",
       {Ch('a')}},               // stray continuation
      {"\xc0\xafz", {Ch('z')}},  // overlong '/'
      {"\xe0\x80\xaf", {}},      // overlong, three bytes
      {"\xed\xa0\x80", {}},      // surrogate
      {"\xf4\x90\x80\x80", {}},  // past U+10FFFF
      {"\xf5\xff\xfe"
       "a",
       {Ch('a')}},  // never lead bytes
      {"\xc3"
       "a",
       {Ch('a')}},               // lead cut short by ASCII
      {"\xe2\x96\r", {kEnter}},  // ... or by a control byte
      {"\xc3\x03", {Key::Break()}},
      {"\xc3\x1b[A", {kUp}},
      {"\xc3\xc3\xa9", {Ch(0x82)}},  // a new lead starts afresh
  };
  ExpectDecoded(cases);

  KeyDecoder d;
  FeedAll(d, "\xe2\x96");
  EXPECT_TRUE(d.Partial());
  d.Flush();
  EXPECT_FALSE(d.Partial());
  EXPECT_FALSE(d.HasKey());
  FeedAll(d, "\x91");  // the rest, too late: a stray continuation
  EXPECT_FALSE(d.HasKey());
}

TEST(KeyDecoder, ClearDropsTypedAheadKeysButKeepsInSync) {
  KeyDecoder d;
  FeedAll(d, "ab\x1b[");
  d.Clear();
  EXPECT_FALSE(d.HasKey());
  FeedAll(d, "Ac");  // the rest of the held Up: consumed, not typed as 'A'
  EXPECT_EQ(Drain(d), Keys{Ch('c')});

  FeedAll(d, "\x1b");
  d.Clear();
  FeedAll(d, "q");
  EXPECT_EQ(Drain(d), Keys{Ch('q')});

  FeedAll(d, "\xc3");
  d.Clear();
  FeedAll(d, "\xa9\x1b[B");
  EXPECT_EQ(Drain(d), Keys{kDown});
}

bool Valid(const Key& k) {
  switch (k.kind) {
    case Key::Kind::Char: return k.code != 0 && k.code != 3 && k.code != 10 && k.code != 0x7f;
    case Key::Kind::Extended:
      return (k.code >= 59 && k.code <= 68) || k.code == 71 || k.code == 72 || k.code == 73 ||
             k.code == 75 || k.code == 77 || (k.code >= 79 && k.code <= 83) || k.code == 133 ||
             k.code == 134;
    case Key::Kind::Break: return k.code == 0;
  }
  return false;
}

TEST(KeyDecoder, RandomBytesGiveOnlyValidKeys) {
  std::mt19937 rng(437);
  // Mostly the bytes that sequences are made of, so that the odd states are reached often.
  const std::string_view alphabet =
      "\x1b\x1b\x1b[[O~;;0123456789ABCDHFMPSZ$^@<?\r\n\x03\x7f\xc3\xa9\xe2";
  std::uniform_int_distribution<int> len(0, 40), pick(0, int(alphabet.size()) - 1), any(0, 255),
      coin(0, 3);
  for (int round = 0; round < 20000; ++round) {
    KeyDecoder d;
    const int n = len(rng);
    for (int i = 0; i < n; ++i) {
      d.Feed(coin(rng) ? static_cast<std::uint8_t>(alphabet[pick(rng)])
                       : static_cast<std::uint8_t>(any(rng)));
      // A flush one time in sixteen: a second draw only when the first came up 0.
      const bool first = coin(rng) == 0;
      if (first && coin(rng) == 0) d.Flush();
      while (d.HasKey()) {
        const Key k = *d.Next();
        ASSERT_TRUE(Valid(k)) << testing::PrintToString(k);
      }
    }
    d.Flush();
    ASSERT_FALSE(d.Partial());
    for (const Key& k : Drain(d)) ASSERT_TRUE(Valid(k)) << testing::PrintToString(k);
  }
}

}  // namespace
