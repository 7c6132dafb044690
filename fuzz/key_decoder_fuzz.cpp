// Random terminal input must never crash the key decoder, leave it holding bytes after a
// Flush, or produce a key that no keyboard has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key_decoder.h"

namespace {

bool Valid(const platform::Key& k) {
  using Kind = platform::Key::Kind;
  switch (k.kind) {
    case Kind::Char: return k.code != 0 && k.code != 3 && k.code != 10 && k.code != 0x7F;
    case Kind::Extended:
      return (k.code >= 59 && k.code <= 68) || k.code == 71 || k.code == 72 || k.code == 73 ||
             k.code == 75 || k.code == 77 || (k.code >= 79 && k.code <= 83) || k.code == 133 ||
             k.code == 134;
    case Kind::Break: return k.code == 0;
  }
  return false;
}

void Drain(platform::KeyDecoder& d) {
  while (d.HasKey())
    if (!Valid(*d.Next())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how often the input pauses (a Flush, as on the Esc timeout).
  const unsigned every = data[0] % 16;
  platform::KeyDecoder d;
  for (std::size_t i = 1; i < size; ++i) {
    d.Feed(data[i]);
    if (every != 0 && i % every == 0) d.Flush();
    if (i % 7 == 0) Drain(d);
    if (i % 61 == 0) d.Clear();
  }
  d.Flush();
  if (d.Partial()) std::abort();
  Drain(d);
  return 0;
}
