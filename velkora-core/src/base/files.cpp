#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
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
// filling the page, above all in virtual machines; and the vector must
// zero what it grows over before the reads may write there. So each slice
// goes through three steps: a worker writes one byte per page of it in the
// allocated storage (unsigned char needs no construction), worker 0 grows
// the vector over it (the zeroing, over pages already there; slices in
// order, as their pages are written), then a worker reads the file's bytes
// into it. The workers write pages first, then read the slices the vector
// covers, waiting for the growth only when nothing else is left; worker 0
// grows between its own slices. Returns 0 or the error number of the
// lowest failing slice.
int read_sliced(int fd, uint64_t size, size_t threads, std::vector<uint8_t>& bytes) {
  bytes.reserve(static_cast<size_t>(size));
  // The storage stays where it is (the vector never grows past the room
  // reserved), so the slices are read through this pointer: worker 0 may be
  // resizing the vector meanwhile.
  uint8_t* const raw = bytes.data();
  const size_t slices = static_cast<size_t>((size + kSliceBytes - 1) / kSliceBytes);
  const size_t t = worker_count(threads, slices);
  std::vector<int64_t> got(slices, 0);
  auto slice_end = [&](size_t k) { return std::min(size, (k + 1) * kSliceBytes); };
  auto read_slice = [&](size_t k) { got[k] = read_range(fd, raw + k * kSliceBytes, k * kSliceBytes, slice_end(k)); };
  if (t < 2) {
    bytes.resize(static_cast<size_t>(size));
    for (size_t k = 0; k < slices; ++k) read_slice(k);
  } else {
    // (Populating the pages with madvise, as populate_pages does, took about
    // 29 ms for this file on any number of threads here, against 6 to 8 ms
    // for these writes from 8 threads.)
    constexpr uint64_t kPage = 4096;
    std::unique_ptr<std::atomic<bool>[]> written(new std::atomic<bool>[slices]());
    std::atomic<size_t> next_write{0}, next_read{0}, grown{0};  // grown: slices the vector covers
    run_scoped_workers(t, [&](size_t w) {
      size_t covered = 0;  // worker 0: slices grown over so far
      for (;;) {
        if (w == 0 && covered < slices) {
          size_t upto = covered;
          while (upto < slices && written[upto].load(std::memory_order_acquire)) ++upto;
          if (upto > covered) {
            bytes.resize(static_cast<size_t>(slice_end(upto - 1)));
            covered = upto;
            grown.store(covered, std::memory_order_release);
          }
        }
        if (const size_t k = next_write.fetch_add(1, std::memory_order_relaxed); k < slices) {
          volatile uint8_t* page = raw;
          for (uint64_t a = k * kSliceBytes, end = slice_end(k); a < end; a += kPage) page[a] = 0;
          written[k].store(true, std::memory_order_release);
          continue;
        }
        size_t r = next_read.load(std::memory_order_relaxed);
        if (r >= slices) {
          if (w != 0 || covered == slices) return;
        } else if (r < grown.load(std::memory_order_acquire)) {
          if (next_read.compare_exchange_weak(r, r + 1, std::memory_order_relaxed)) read_slice(r);
          continue;
        }
        std::this_thread::yield();  // the slice to read next is not grown over yet
      }
    });
  }
  // The file as it was read: up to the first slice that failed or came
  // short (the file shrank meanwhile).
  uint64_t end = 0;
  for (size_t k = 0; k < slices; ++k) {
    if (got[k] < 0) return static_cast<int>(-got[k]);
    end += static_cast<uint64_t>(got[k]);
    if (static_cast<uint64_t>(got[k]) < slice_end(k) - k * kSliceBytes) break;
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
