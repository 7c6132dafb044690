#include "dos/dos_record_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "dosbase/io_codes.h"

namespace platform {

using namespace io_codes;

void DosRecordFiles::Assign(RecordFile& f, std::string_view name) {
  if (f.IsOpen()) handles_.CloseHandle(f.handle);
  f.handle = RecordFile::kNoHandle;
  f.name = std::string(name);
}

void DosRecordFiles::Reset(RecordFile& f, std::uint16_t record_size) {
  if (f.IsOpen()) {
    handles_.CloseHandle(f.handle);
    f.handle = RecordFile::kNoHandle;
  }
  if (record_size == 0) {
    io_.Fail(kInvalidAccessCode);
    return;
  }
  f.record_size = record_size;
  DosReply r = handles_.OpenHandle(f.name, handles_.OpenMode());
  if (r.error != 0) {
    io_.Fail(r.error);
    return;
  }
  f.handle = static_cast<std::uint16_t>(r.value);
}

std::int32_t DosRecordFiles::FileSize(RecordFile& f) {
  struct stat st {};
  int fd = f.IsOpen() ? host_.HostFd(f.handle) : -1;
  const std::int64_t seen = f.IsOpen() ? host_.TakeSizeSeen(f.handle) : -1;
  if (seen >= 0) {
    // Seen just now, as the open made sure of the name after its claim.
    st.st_size = seen;
  } else if (fd < 0 || fstat(fd, &st) != 0) {
    io_.Fail(kFileNotOpen);
    return 0;
  }
  const auto records = static_cast<std::uint64_t>(st.st_size) / f.record_size;
  return records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
}

void DosRecordFiles::Seek(RecordFile& f, std::int32_t record) {
  if (!f.IsOpen()) {
    io_.Fail(kFileNotOpen);
    return;
  }
  const std::int64_t at = std::int64_t{record} * f.record_size;
  if (record < 0 || at > INT32_MAX) {
    io_.Fail(kSeekError);
    return;
  }
  DosReply r = handles_.SeekHandle(f.handle, static_cast<std::int32_t>(at), 0);
  if (r.error != 0) io_.Fail(r.error);
}

void DosRecordFiles::Read(RecordFile& f, std::span<std::uint8_t> record) {
  if (!f.IsOpen()) {
    io_.Fail(kFileNotOpen);
    return;
  }
  if (record.size() < f.record_size) {
    io_.Fail(kDiskReadError);
    return;
  }
  DosReply r = handles_.ReadHandle(f.handle, reinterpret_cast<char*>(record.data()), f.record_size);
  if (r.error != 0) {
    io_.Fail(r.error);
  } else if (r.value < f.record_size) {
    io_.Fail(kDiskReadError);
  }
}

bool DosRecordFiles::Eof(RecordFile& f) {
  struct stat st {};
  int fd = f.IsOpen() ? host_.HostFd(f.handle) : -1;
  const std::int64_t* kept = f.IsOpen() ? host_.PositionForUse(f.handle) : nullptr;
  off_t at = fd < 0 ? -1 : kept != nullptr && *kept >= 0 ? *kept : lseek(fd, 0, SEEK_CUR);
  if (at < 0 || fstat(fd, &st) != 0) {
    io_.Fail(kFileNotOpen);
    return true;
  }
  return at >= st.st_size;
}

void DosRecordFiles::Close(RecordFile& f) {
  if (!f.IsOpen()) {
    io_.Fail(kFileNotOpen);
    return;
  }
  std::uint16_t code = handles_.CloseHandle(f.handle);
  f.handle = RecordFile::kNoHandle;
  if (code != 0) io_.Fail(code);
}

}  // namespace platform
