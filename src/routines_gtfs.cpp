// Routines that look at the GTFS feeds of a directory without a network: the
// feed files, and their validation findings as the columns of a table. Both
// run on the R thread and keep nothing.
#include <optional>
#include <string>
#include <vector>

#include "routines_bodies.h"
#include "gtfs/report_files.hpp"

namespace vk {

using velkora::err;

RResult rs_gtfs_files(const std::string& dir) {
  auto files = velkora::list_gtfs_files(dir);
  if (!files.ok()) return err(error_from_string(std::move(files).error()));
  return make_strings(*files);
}

RResult rs_gtfs_errors(const std::vector<std::string>& paths) {
  auto found = velkora::gtfs_errors_of_files(paths);
  if (!found.ok()) return err(error_from_string(std::move(found).error()));
  const std::vector<velkora::GtfsError>& errors = *found;
  const size_t n = errors.size();
  std::vector<std::string> file, type, priority;
  std::vector<int> line;
  std::vector<std::optional<std::string>> field, id;
  file.reserve(n);
  type.reserve(n);
  priority.reserve(n);
  line.reserve(n);
  field.reserve(n);
  id.reserve(n);
  for (const velkora::GtfsError& e : errors) {
    file.push_back(e.file);
    line.push_back(e.line);
    type.emplace_back(e.type);
    field.push_back(e.field);
    id.push_back(e.id);
    priority.emplace_back(velkora::priority_text(e.priority));
  }
  ListBuilder columns;
  columns.add("file", make_strings(file))
      .add("line", make_ints(line))
      .add("type", make_strings(type))
      .add("field", make_optional_strings(field))
      .add("id", make_optional_strings(id))
      .add("priority", make_strings(priority));
  return columns.build();
}

}  // namespace vk
