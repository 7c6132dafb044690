#include "app/module_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "base/ascii.h"
#include "base/number_text.h"
#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"
#include "share/share_mode.h"

namespace app {

namespace {

using platform::ascii::kCr;
using platform::ascii::kCtrlZ;
using platform::ascii::kLf;
using platform::dos::kCompatRead;
using platform::dos::kSeekFromHere;
using platform::dos::kSeekFromStart;
using platform::io_codes::kAccessDenied;
using platform::io_codes::kDiskWriteError;
using platform::io_codes::kFileNotOpen;
constexpr std::string_view kName = kModuleName;
constexpr std::array<char, 3> kLineStops{kCr, kLf, kCtrlZ};

}  // namespace

std::uint16_t ListReader::Open(std::string_view name) {
  Close();
  // A list that is a link is not read: its file could be any file of the host, and what is
  // read here is copied into a new list that the game's user can read.
  platform::DosReply r = dos_.OpenHandle(name, kCompatRead, platform::LinkRule::kRefuse);
  if (r.error != 0) return r.error;
  handle_ = static_cast<std::uint16_t>(r.value);
  error_ = 0;
  pos_ = end_ = 0;
  chars_read_ = file_pos_ = 0;
  at_eof_ = false;
  // Taken once: reading a line then needs no memory of its own, however long it is.
  kept_.reserve(kKeep);
  window_.reserve(buffer_.size() + kName.size());
  return 0;
}

bool ListReader::Fill() {
  if (handle_ == 0xFFFF || error_ != 0 || at_eof_) return false;
  platform::DosReply r =
      dos_.ReadHandle(handle_, buffer_.data(), static_cast<std::uint16_t>(buffer_.size()));
  if (r.error != 0) {
    error_ = r.error;
    return false;
  }
  const std::uint64_t from = file_pos_;
  pos_ = 0;
  end_ = r.value;
  file_pos_ += r.value;
  next_stop_.fill(kUnknown);
  if (hashing_) {
    // Only bytes not met before: a line read again for its copy is not hashed twice.
    if (from > hash_.Bytes()) {
      hashing_ = false;  // a gap: the fingerprint reads the file itself
      hash_.Reset();
    } else if (file_pos_ > hash_.Bytes()) {
      const auto skip = static_cast<std::size_t>(hash_.Bytes() - from);
      hash_.Add(buffer_.data() + skip, end_ - skip);
    }
  }
  // The end, as this reading sees the file: asking again would tell nothing new.
  at_eof_ = end_ == 0;
  return end_ != 0;
}

int ListReader::Peek() {
  if (pos_ >= end_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

void ListReader::Take(std::string_view piece, bool& ours) {
  const std::uint64_t begun = line_length_;
  line_length_ += piece.size();
  if (line_kept_ && kept_.size() + piece.size() <= kKeep) {
    kept_ += piece;
  } else if (line_kept_) {
    line_kept_ = false;
    kept_.clear();
  }
  if (ours || begun >= seen_) return;
  window_ += piece.substr(
      0, static_cast<std::size_t>(std::min<std::uint64_t>(seen_ - begun, piece.size())));
  ours = window_.find(kName) != std::string::npos;
  if (window_.size() >= kName.size()) window_.erase(0, window_.size() - (kName.size() - 1));
}

std::size_t ListReader::NextStop() {
  std::size_t stop = end_;
  for (std::size_t k = 0; k < kLineStops.size(); ++k) {
    std::size_t& at = next_stop_[k];
    if (at == kUnknown || at < pos_) {
      const void* hit = std::memchr(buffer_.data() + pos_, kLineStops[k], end_ - pos_);
      at = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data())
                          : end_;
    }
    stop = std::min(stop, at);
  }
  return stop;
}

std::uint16_t ListReader::NextLine(bool& ours) {
  ours = false;
  line_start_ = chars_read_;
  line_length_ = 0;
  line_kept_ = true;
  kept_.clear();
  window_.clear();
  while (Peek() >= 0) {
    const std::string_view rest(buffer_.data() + pos_, end_ - pos_);
    const std::size_t stop = NextStop() - pos_;
    Take(rest.substr(0, stop), ours);
    pos_ += stop;
    chars_read_ += stop;
    if (stop < rest.size()) break;
  }
  const int c = Peek();
  if (c == kCr || c == kLf) {
    ++pos_;
    ++chars_read_;
    if (c == kCr && Peek() == kLf) {
      ++pos_;
      ++chars_read_;
    }
  }
  return error_;
}

std::uint16_t ListReader::SeekTo(std::uint64_t offset) {
  pos_ = end_ = 0;
  next_stop_.fill(kUnknown);
  at_eof_ = false;
  // DOS positions are given as a signed 32-bit offset: beyond that, the rest in steps.
  constexpr std::uint64_t kStep = std::numeric_limits<std::int32_t>::max();
  std::uint64_t at = std::min(offset, kStep);
  platform::DosReply r = dos_.SeekHandle(handle_, static_cast<std::int32_t>(at), kSeekFromStart);
  while (r.error == 0 && at < offset) {
    const std::uint64_t step = std::min(offset - at, kStep);
    r = dos_.SeekHandle(handle_, static_cast<std::int32_t>(step), kSeekFromHere);
    at += step;
  }
  file_pos_ = offset;
  return r.error;
}

std::uint16_t ListReader::CopyLine(const std::function<void(std::string_view)>& put) {
  if (line_kept_) {
    put(kept_);
    return 0;
  }
  if (error_ != 0) return error_;
  // Read again from its start: the reading goes on just after it afterwards.
  const std::uint64_t after = chars_read_;
  if (std::uint16_t code = SeekTo(line_start_); code != 0) return error_ = code;
  for (std::uint64_t left = line_length_; left > 0;) {
    if (!Fill()) return error_ != 0 ? error_ : (error_ = platform::io_codes::kDiskReadError);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, end_));
    put(std::string_view(buffer_.data(), n));
    left -= n;
  }
  if (std::uint16_t code = SeekTo(after); code != 0) return error_ = code;
  return 0;
}

bool ListReader::AtEnd() {
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

bool ListReader::AtCtrlZ() {
  return Peek() == kCtrlZ;
}

std::uint16_t ListReader::Close() {
  if (handle_ == 0xFFFF) return 0;
  std::uint16_t code = dos_.CloseHandle(handle_);
  handle_ = 0xFFFF;
  return code;
}

void ListCopy::Flush() {
  std::string_view rest = pending_;
  while (error_ == 0 && !rest.empty()) {
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(rest.size(), 32768));
    const platform::DosReply r = dos_.WriteHandle(handle_, rest.data(), count);
    if (r.error != 0 || r.value != count) error_ = r.error != 0 ? r.error : kDiskWriteError;
    rest.remove_prefix(count);
  }
  pending_.clear();
}

Str255 ListName(const Str255& game_dir, std::int32_t planet, const char* extension) {
  Str255 name = game_dir;
  name += "MAIL\\IGM";
  name += platform::IntText(planet).view();
  name += extension;
  return name;
}

void AppendWhileHeld(Steps& steps, const Str255& line, const Str255& path) {
  const std::uint16_t refused = steps.WhileHeld(path, [&] {
    // The old last line gets its line end first (in the same write), so the two never run
    // together.
    const std::uint16_t code = steps.files.AppendLine(line, path, true);
    // Refused before anything was written: tried again as a whole.
    if (code == kAccessDenied) steps.io.Clear();
    return code;
  });
  // Held to the end: the list could not be opened, as AppendLine says of any refusal.
  if (refused == kAccessDenied) steps.Pend(kFileNotOpen);
}

void CutAfterTextEnd(Steps& steps, const Str255& path, std::uint64_t text_end) {
  if (text_end >= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return;
  const auto at = static_cast<std::int32_t>(text_end);
  // Opened as the append will open it, so that the game's programs may go on reading.
  platform::DosReply r;
  platform::Dos& dos = steps.dos;
  steps.WhileHeld(path, [&] {
    share::SetShareMode(dos, share::ShareReadWrite);
    r = dos.OpenHandle(path.view(), dos.OpenMode());
    return r.error;
  });
  if (r.error != 0) {
    steps.Pend(r.error);
    return;
  }
  const auto handle = static_cast<std::uint16_t>(r.value);
  char mark = 0;
  r = dos.SeekHandle(handle, at, 0);
  if (r.error == 0) r = dos.ReadHandle(handle, &mark, 1);
  // Still the Ctrl-Z that was read (the list may have changed since): the file then ends
  // just after it, where the append's own rule finds it.
  if (r.error == 0 && r.value == 1 && mark == kCtrlZ) r = dos.WriteHandle(handle, nullptr, 0);
  const std::uint16_t closed = dos.CloseHandle(handle);
  steps.Pend(r.error != 0 ? r.error : closed);
}

}  // namespace app
