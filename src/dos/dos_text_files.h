#pragma once
// The DOS layer's text files, an object of its own over the handle calls: the Dos holds
// one and hands it out (Dos::Texts).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/io_status.h"
#include "dos/dos_parts.h"
#include "dos/handle_host.h"
#include "dos/text_file.h"

namespace platform {

// Plain text files: the text-file machinery (buffering, line ends, numbers, the pending-code
// rule) and the plain driver (compatibility opens, standard input and output for the empty
// name, the Ctrl-Z cut when appending).
class DosTextFiles final : public TextFiles {
 public:
  static constexpr std::uint16_t kStdIn = 0;
  static constexpr std::uint16_t kStdOut = 1;

  DosTextFiles(HandleCalls& handles, HandleHost& host, IoStatus& io)
      : handles_(handles), host_(host), io_(io) {}

  using TextFiles::Assign;
  void Assign(TextFileRecord& f, std::string_view name) override;
  void Reset(TextFileRecord& f) override;
  void Rewrite(TextFileRecord& f) override;
  void Append(TextFileRecord& f) override;
  std::int32_t ReadInt(TextFileRecord& f) override;
  void Write(TextFileRecord& f, std::string_view text) override;
  void WriteInt(TextFileRecord& f, std::int32_t value) override;
  void WriteLineEnd(TextFileRecord& f) override;
  bool Eof(TextFileRecord& f) override;
  void Close(TextFileRecord& f) override;

 private:
  void OpenText(TextFileRecord& f, TextMode mode);
  bool ReadLineInto(TextFileRecord& f, char* out, std::size_t capacity, std::size_t& n) override;
  bool CanRead(TextFileRecord& f);
  bool CanWrite(TextFileRecord& f);
  void Put(TextFileRecord& f, std::string_view text);
  int Peek(TextFileRecord& f);  // the next character, or -1 at the end (or on a failure)

  std::uint16_t PlainOpen(TextFileRecord& f);
  std::uint16_t PlainRead(TextFileRecord& f);
  std::uint16_t PlainWrite(TextFileRecord& f);
  std::uint16_t PlainFlush(TextFileRecord& f);
  std::uint16_t PlainClose(TextFileRecord& f);
  std::uint16_t CutAtCtrlZ(std::uint16_t handle);

  HandleCalls& handles_;
  HandleHost& host_;
  IoStatus& io_;
};

}  // namespace platform
