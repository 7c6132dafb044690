#pragma once
// The DOS layer's record files, an object of its own over the handle calls: the Dos holds
// one and hands it out (Dos::Records).

#include <cstdint>
#include <span>
#include <string_view>

#include "base/io_status.h"
#include "dos/dos_parts.h"
#include "dos/handle_host.h"
#include "dos/record_file.h"

namespace platform {

// Record files, opened with the handle calls' open mode.
class DosRecordFiles final : public RecordFiles {
 public:
  DosRecordFiles(HandleCalls& handles, HandleHost& host, IoStatus& io)
      : handles_(handles), host_(host), io_(io) {}

  void Assign(RecordFile& f, std::string_view name) override;
  void Reset(RecordFile& f, std::uint16_t record_size) override;
  std::int32_t FileSize(RecordFile& f) override;
  void Seek(RecordFile& f, std::int32_t record) override;
  void Read(RecordFile& f, std::span<std::uint8_t> record) override;
  bool Eof(RecordFile& f) override;
  void Close(RecordFile& f) override;

 private:
  HandleCalls& handles_;
  HandleHost& host_;
  IoStatus& io_;
};

}  // namespace platform
