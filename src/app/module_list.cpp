#include "app/module_list.h"

#include "app/installer.h"

namespace app {

namespace {

constexpr std::uint8_t kCompatRead = 0x00;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;

}  // namespace

std::uint16_t ListReader::Open(std::string_view name) {
  Close();
  platform::DosReply r = dos_.OpenHandle(name, kCompatRead);
  if (r.error != 0) return r.error;
  handle_ = static_cast<std::uint16_t>(r.value);
  error_ = 0;
  pos_ = end_ = 0;
  chars_read_ = 0;
  return 0;
}

int ListReader::Peek() {
  if (pos_ >= end_) {
    if (handle_ == 0xFFFF || error_ != 0) return -1;
    platform::DosReply r =
        dos_.ReadHandle(handle_, buffer_.data(), static_cast<std::uint16_t>(buffer_.size()));
    if (r.error != 0) {
      error_ = r.error;
      return -1;
    }
    pos_ = 0;
    end_ = r.value;
    if (end_ == 0) return -1;
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

std::uint16_t ListReader::ReadLine(std::string& line) {
  line.clear();
  int c;
  while ((c = Peek()) >= 0 && c != kCr && c != kLf && c != kCtrlZ) {
    line += static_cast<char>(c);
    ++pos_;
    ++chars_read_;
  }
  if (c == kCr) {
    ++pos_;
    ++chars_read_;
    if (Peek() == kLf) {
      ++pos_;
      ++chars_read_;
    }
  } else if (c == kLf) {
    ++pos_;
    ++chars_read_;
  }
  return error_;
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

bool IsModuleLine(std::string_view line) {
  return line.find(kModuleName) != std::string_view::npos;
}

}  // namespace app
