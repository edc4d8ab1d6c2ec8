// The error of reading and checking GTFS feeds.
//
// Kinds and display texts (`text()`, also `fmt_feed_error`):
//   Zip                 the ZipError's text ("malformed zip file: ...", "cannot read the zip file: ...")
//   Csv                 "{table file name} {CsvError text}", e.g. "stops.txt line 7: more than 100000 fields"
//   Message             the text as it stands (failure text of a validation run)
//   TransitBuild        the text as it stands ("{}, and a transit network cannot be built from the feed")
//   HighPriorityErrors  "high priority GTFS errors found in a.zip (3 errors), b.zip (1 error); network build failed"
//   LoadFailed          "{inner} (the GTFS errors of this feed are not of priority HIGH, but velkora cannot read it)"
//   Context             "{path}: {inner}"
// Paths are shown with invalid UTF-8 replaced by U+FFFD. The inner errors of
// LoadFailed and Context live on the heap, so the value stays small; copies
// are deep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gtfs/csv.hpp"
#include "gtfs/zip.hpp"

namespace velkora {

// One feed refused for its findings of priority HIGH.
struct FailingFeed {
  std::string name;     // the feed's name or path
  std::uint64_t count;  // its findings of priority HIGH
};

class FeedError {
 public:
  enum class Kind { Zip, Csv, Message, TransitBuild, HighPriorityErrors, LoadFailed, Context };

  static FeedError zip(ZipError e);
  // `file` is the table's file name, a static text such as "stops.txt".
  static FeedError csv(const char* file, CsvError e);
  static FeedError message(std::string text);
  static FeedError transit_build(std::string text);
  static FeedError high_priority_errors(std::vector<FailingFeed> feeds);
  static FeedError load_failed(FeedError inner);
  // Use with_context() to make this kind.
  static FeedError context(std::string path, FeedError inner);

  Kind kind() const noexcept { return kind_; }
  // The inner error of LoadFailed and Context, else null.
  const FeedError* inner() const noexcept { return inner_.get(); }
  // The path of Context, the text of Message and TransitBuild, else empty.
  const std::string& message_text() const noexcept { return text_; }
  const ZipError* zip_error() const noexcept { return std::get_if<ZipError>(&payload_); }
  const CsvError* csv_error() const noexcept { return std::get_if<CsvError>(&payload_); }
  // The list of HighPriorityErrors, else null.
  const std::vector<FailingFeed>* failing() const noexcept {
    return std::get_if<std::vector<FailingFeed>>(&payload_);
  }

  std::string text() const;

  FeedError(const FeedError& o);
  FeedError& operator=(const FeedError& o);
  FeedError(FeedError&&) noexcept = default;
  FeedError& operator=(FeedError&&) noexcept = default;
  ~FeedError() = default;

 private:
  using Payload = std::variant<std::monostate, ZipError, CsvError, std::vector<FailingFeed>>;
  FeedError(Kind k, Payload p, std::string text)
      : kind_(k), payload_(std::move(p)), text_(std::move(text)) {}
  Kind kind_;
  Payload payload_;
  std::string text_;       // Context path, Message / TransitBuild text
  const char* file_ = "";  // Csv table file name
  std::unique_ptr<FeedError> inner_;
};

inline std::string fmt_feed_error(const FeedError& e) { return e.text(); }

// Context of FeedError: "{name}: {inner text}". `name` is a feed's file name
// or a file path; `inner` is moved to the heap.
FeedError with_context(std::string_view name, FeedError inner);

}  // namespace velkora
