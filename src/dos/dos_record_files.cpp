#include "dos/dos_record_files.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "dos/dos_errors.h"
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
  f.at = 0;
  f.seen_to = 0;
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
  // Nothing to ask of the host: the read goes to the place itself.
  f.at = at;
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
  const int fd = host_.HostFd(f.handle);
  host_.PositionForUse(f.handle);  // used: the size its open saw is no longer the latest
  // The record and one byte after it, read where the record lies: a byte there shows that
  // the file goes on, so Eof need not ask.
  char next = 0;
  std::array<iovec, 2> parts{iovec{record.data(), f.record_size}, iovec{&next, 1}};
  // A device without a place to read at is read where it stands, the record alone, as DOS
  // reads it: nothing of what follows is taken from it.
  const bool placed = f.at >= 0;
  f.seen_to = 0;
  ssize_t n;
  do n = placed ? preadv(fd, parts.data(), 2, f.at) : readv(fd, parts.data(), 1);
  while (n < 0 && errno == EINTR);
  if (n < 0 && errno == ESPIPE && placed) {
    f.at = -1;
    Read(f, record);
    return;
  }
  if (n < 0) {
    io_.Fail(errno == EBADF ? kAccessDenied : dos::DosCode(errno, dos::ErrnoUse::kRead));
    return;
  }
  const std::int64_t got = std::min<std::int64_t>(n, f.record_size);
  if (placed) {
    f.seen_to = f.at + n;
    f.at += got;
  }
  if (got < f.record_size) io_.Fail(kDiskReadError);
}

bool DosRecordFiles::Eof(RecordFile& f) {
  struct stat st {};
  const int fd = f.IsOpen() ? host_.HostFd(f.handle) : -1;
  if (fd < 0) {
    io_.Fail(kFileNotOpen);
    return true;
  }
  // The latest read found bytes past here; only at or past what it saw is the file's end
  // asked, where it may have grown since.
  if (f.at >= 0 && f.at < f.seen_to) return false;
  const off_t at = f.at >= 0 ? f.at : lseek(fd, 0, SEEK_CUR);  // a device: where it stands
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
