/*
 * Builds the errors of the GTFS reader and renders them as text. Each factory fills only the
 * members its kind needs, and text() picks them by the same kind, so a factory and its case there
 * must change together. LoadFailed and Context own an inner error, which text() renders by calling
 * itself, so nested contexts print from the outermost inwards.
 */
#include "gtfs/feed_error.hpp"

#include "base/text.hpp"

namespace velkora {

FeedError FeedError::zip(ZipError e) { return {Kind::Zip, std::move(e), {}}; }

FeedError FeedError::csv(const char* file, CsvError e) {
  FeedError f(Kind::Csv, e, {});
  // Only the pointer is kept, here and in copies, so the text must outlive them all.
  f.file_ = file;
  return f;
}

FeedError FeedError::message(std::string text) { return {Kind::Message, {}, std::move(text)}; }

FeedError FeedError::transit_build(std::string text) {
  return {Kind::TransitBuild, {}, std::move(text)};
}

FeedError FeedError::high_priority_errors(std::vector<FailingFeed> feeds) {
  return {Kind::HighPriorityErrors, std::move(feeds), {}};
}

FeedError FeedError::load_failed(FeedError inner) {
  FeedError f(Kind::LoadFailed, {}, {});
  f.inner_ = std::make_unique<FeedError>(std::move(inner));
  return f;
}

FeedError FeedError::context(std::string path, FeedError inner) {
  FeedError f(Kind::Context, {}, std::move(path));
  f.inner_ = std::make_unique<FeedError>(std::move(inner));
  return f;
}

FeedError::FeedError(const FeedError& o)
    : kind_(o.kind_),
      payload_(o.payload_),
      text_(o.text_),
      file_(o.file_),
      inner_(o.inner_ ? std::make_unique<FeedError>(*o.inner_) : nullptr) {}

FeedError& FeedError::operator=(const FeedError& o) {
  // The copy is complete before anything here is replaced, so `o` may be an error nested inside
  // this one, and a failed allocation leaves the old value.
  if (this != &o) *this = FeedError(o);
  return *this;
}

std::string FeedError::text() const {
  switch (kind_) {
    case Kind::Zip:
      return std::get<ZipError>(payload_).text();
    case Kind::Csv:
      return std::string(file_) + " " + std::get<CsvError>(payload_).text();
    case Kind::Message:
    case Kind::TransitBuild:
      return text_;
    case Kind::HighPriorityErrors: {
      std::string s = "high priority GTFS errors found in ";
      const auto& feeds = std::get<std::vector<FailingFeed>>(payload_);
      for (std::size_t i = 0; i < feeds.size(); ++i) {
        if (i) s += ", ";
        s += path_text(feeds[i].name);
        // Only a count of 1 takes the singular; 0 gives "(0 errors)".
        s += " (" + std::to_string(feeds[i].count) + (feeds[i].count == 1 ? " error)" : " errors)");
      }
      return s + "; network build failed";
    }
    case Kind::LoadFailed:
      return inner_->text() +
             " (the GTFS errors of this feed are not of priority HIGH, but velkora cannot read it)";
    case Kind::Context:
      return path_text(text_) + ": " + inner_->text();
  }
  return {};
}

FeedError with_context(std::string_view name, FeedError inner) {
  return FeedError::context(std::string(name), std::move(inner));
}

}  // namespace velkora
