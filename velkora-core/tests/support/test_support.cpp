/*
 * Finds test data, handles whole files and temporary directories, and runs shell commands for
 * tests. The data and fixture paths come from build-time macros, and an environment variable can
 * override the shared data directory. osm_xml_to_pbf() ties the helpers together: it checks for
 * osmium, writes the XML beside the target, runs the converter and puts its output into the test
 * failure if it fails.
 */
#include "test_support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkora::testing {

namespace fs = std::filesystem;

std::string shared_data_looked_at() {
  const char* env = std::getenv("VELKORA_TEST_DATA");
  return env && *env ? env : VELKORA_TEST_DATA;
}

std::string shared_data(std::string_view rel) {
  // Resolved once, on the first call; a later change of the environment variable no longer moves
  // the root.
  static const std::string root = [] {
    const std::string r = shared_data_looked_at();
    std::error_code ec;
    // With an error code, a directory that cannot be examined counts as absent instead of
    // throwing.
    return fs::is_directory(r, ec) ? fs::weakly_canonical(r).string() : std::string();
  }();
  if (root.empty()) return {};
  return rel.empty() ? root : root + "/" + std::string(rel);
}

std::string fixture(std::string_view rel) { return std::string(VELKORA_FIXTURES) + "/" + std::string(rel); }

std::string reference_file(std::string_view rel) {
  // tests/fixtures and tests/reference are siblings.
  std::string tests = VELKORA_FIXTURES;
  // Cuts the last path component: /x/tests/fixtures becomes /x/tests.
  tests.resize(tests.rfind('/'));
  return tests + "/reference/" + std::string(rel);
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "velkora-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer.
  char* p = mkdtemp(tmpl.data());
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> dir_files(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (auto& e : std::filesystem::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_directory() ? std::string() : read_file(e.path().string());
  return m;
}

std::string osm_node_xml(int64_t id, double lat, double lon) {
  char pos[96];
  std::snprintf(pos, sizeof pos, "lat=\"%.7f\" lon=\"%.7f\"", lat, lon);
  return "<node id=\"" + std::to_string(id) + "\" " + pos + "/>\n";
}

bool have_osmium() {
  // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing.
  std::string o = VELKORA_OSMIUM;
  return !o.empty() && o.find("NOTFOUND") == std::string::npos && access(o.c_str(), X_OK) == 0;
}

int run_command(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  // The pipe is drained even when the caller wants no output; otherwise a talkative command could
  // block on a full pipe.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  int rc = pclose(p);
  // A command ended by a signal has no exit status and yields -1, as does a failed popen.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool osm_xml_to_pbf(std::string_view xml, const std::string& pbf_path, std::string_view extra) {
  if (!have_osmium()) {
    ADD_FAILURE() << "osmium (Debian osmium-tool) is needed to make PBF fixtures";
    return false;
  }
  std::string xml_path = pbf_path + ".osm";
  write_file(xml_path, xml);
  // popen reads only standard output, so 2>&1 is what brings osmium's error messages into the log.
  std::string cmd = std::string(VELKORA_OSMIUM) + " cat --no-progress -O -F osm '" + xml_path +
                    "' -o '" + pbf_path + "' -f pbf" + std::string(extra) + " 2>&1";
  std::string log;
  int rc = run_command(cmd, &log);
  if (rc != 0) {
    ADD_FAILURE() << "osmium failed (" << rc << "): " << log;
    return false;
  }
  return true;
}

}  // namespace velkora::testing
