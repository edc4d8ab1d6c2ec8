#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/text.hpp"
#include "parallel/workers.hpp"

namespace velkora {

std::string os_message(int code) { return std::error_code(code, std::system_category()).message(); }

int write_whole_file(const std::string& path, std::string_view bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return e;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

namespace {

// Closes a file descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Reads [from, to) of the file at its offsets into `out`, to the end of the
// range or of the file: the bytes read, or -errno.
int64_t read_range(int fd, uint8_t* out, uint64_t from, uint64_t to) {
  uint64_t at = from;
  while (at < to) {
    const ssize_t n = ::pread(fd, out + (at - from), to - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    at += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(at - from);
}

// Files larger than this are read on several threads, in slices of it.
constexpr uint64_t kSliceBytes = uint64_t{4} << 20;

// Reads the first `size` bytes of the file into `bytes` (sized to what was
// there), in slices on up to `threads` workers. A large vector's storage
// is fresh memory, whose first write to each page (a fault) costs more than
// filling the page, above all in virtual machines: the workers first write
// one byte per page of the allocated storage (unsigned char needs no
// construction), so that the vector's own zeroing and the reads run over
// pages already there. Returns 0 or the error number of the lowest failing
// slice.
int read_sliced(int fd, uint64_t size, size_t threads, std::vector<uint8_t>& bytes) {
  bytes.reserve(static_cast<size_t>(size));
  const size_t slices = static_cast<size_t>((size + kSliceBytes - 1) / kSliceBytes);
  const size_t t = worker_count(threads, slices);
  if (t >= 2) {
    // (Populating the pages with madvise, as populate_pages does, took about
    // 29 ms for this file on any number of threads here, against 6 to 8 ms
    // for these writes from 8 threads.)
    constexpr uint64_t kPage = 4096;
    volatile uint8_t* raw = bytes.data();
    for_each_index(t, slices, [&](size_t, size_t k) {
      for (uint64_t a = k * kSliceBytes, end = std::min(size, a + kSliceBytes); a < end; a += kPage) raw[a] = 0;
    });
  }
  bytes.resize(static_cast<size_t>(size));
  std::vector<int64_t> got(slices, 0);
  for_each_index(t, slices, [&](size_t, size_t k) {
    const uint64_t from = k * kSliceBytes, to = std::min(size, from + kSliceBytes);
    got[k] = read_range(fd, bytes.data() + from, from, to);
  });
  // The file as it was read: up to the first slice that failed or came
  // short (the file shrank meanwhile).
  uint64_t end = 0;
  for (size_t k = 0; k < slices; ++k) {
    if (got[k] < 0) return static_cast<int>(-got[k]);
    end += static_cast<uint64_t>(got[k]);
    if (static_cast<uint64_t>(got[k]) < std::min(size, (k + 1) * kSliceBytes) - k * kSliceBytes) break;
  }
  bytes.resize(static_cast<size_t>(end));
  return 0;
}

}  // namespace

Result<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path, unsigned n_threads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_message(errno));
  const FdCloser closer{fd};
  std::vector<uint8_t> bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The expected size at once, then whatever follows (a file that grows).
    if (const int code = read_sliced(fd, static_cast<uint64_t>(st.st_size), n_threads, bytes)) return err(os_message(code));
    if (::lseek(fd, static_cast<off_t>(bytes.size()), SEEK_SET) < 0) return err(os_message(errno));
  }
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_message(errno));
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

namespace {

std::string io_error_with_path(std::string_view path, int code) {
  return path_text(path) + ": " + os_message(code);
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string p(dir);
  if (p.back() != '/') p += '/';
  p += name;
  return p;
}

// Directory handle closed on every way out.
struct DirCloser {
  DIR* d;
  ~DirCloser() {
    if (d) ::closedir(d);
  }
};

}  // namespace

Result<DataDirectory, std::string> list_data_directory(std::string_view dir) {
  const std::string path(dir);
  DirCloser d{::opendir(path.c_str())};
  if (!d.d) return err(io_error_with_path(dir, errno));
  DataDirectory out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.d);
    if (!e) {
      if (errno != 0) return err(io_error_with_path(dir, errno));
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (name.ends_with(".pbf"))
      out.pbf = join_path(dir, name);
    else if (name.ends_with(".tif") || name.ends_with(".tiff"))
      out.rasters.push_back(join_path(dir, name));
    else if (name.ends_with(".zip"))
      out.feeds.push_back(join_path(dir, name));
  }
  return out;
}

}  // namespace velkora
