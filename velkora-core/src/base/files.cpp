#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/text.hpp"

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

Result<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_message(errno));
  std::vector<uint8_t> bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // One read of the expected size, then whatever follows (a file that grows).
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int code = errno;
        ::close(fd);
        return err(os_message(code));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return err(os_message(code));
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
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
