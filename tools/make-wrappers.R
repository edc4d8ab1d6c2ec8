# Generates the files that follow from the routine table, the rows of
# src/metadata.cpp:
#   R/wrappers.R              the R function of every routine
#   src/routines_bodies.h     the argument structs of the routine families and
#                             the declarations of the routine bodies
#   src/routines_entries.h    the declarations of the registered entry points
#   src/routines_entries.cpp  the entry points: convert the arguments, call the body
#   src/routines_pending.cpp  the bodies of the routines not built yet
# Usage, from the package root: Rscript tools/make-wrappers.R [--check]
# With --check nothing is written: the generated files that differ from the
# committed ones are listed and the exit status is 1. The installed package is
# not needed.

# ---- reading the table -----------------------------------------------------------------

# The tokens of C++ text: string literals (unescaped, with a leading '"'),
# identifiers, numbers and single punctuation characters; comments dropped.
cpp_tokens <- function(text) {
  pattern <- paste0('"(?:[^"\\\\]|\\\\.)*"', "|//[^\n]*", "|/\\*[\\s\\S]*?\\*/",
                    "|[A-Za-z_][A-Za-z0-9_]*", "|[0-9]+", "|[{}(),;=&<>:*]")
  tok <- regmatches(text, gregexpr(pattern, text, perl = TRUE))[[1]]
  tok <- tok[!startsWith(tok, "//") & !startsWith(tok, "/*")]
  lit <- startsWith(tok, '"')
  tok[lit] <- vapply(tok[lit], function(s) {
    s <- substr(s, 2, nchar(s) - 1)
    s <- gsub("\\\\n", "\n", s)
    s <- gsub('\\\\"', '"', s)
    paste0('"', gsub("\\\\\\\\", "\\\\", s))
  }, "")
  tok
}

# The modules of src/metadata.cpp in table order, each a list of rows.
read_routine_table <- function(path) {
  text <- paste(readLines(path, warn = FALSE), collapse = "\n")
  # Named constants that rows use: const char* (results, families) and bool.
  consts <- list()
  for (m in regmatches(text, gregexpr('constexpr const char\\* (k[A-Za-z]+) = "([^"]*)";', text))[[1]])
    consts[[sub(".* (k[A-Za-z]+) = .*", "\\1", m)]] <- sub('.*= "([^"]*)";', "\\1", m)
  for (m in regmatches(text, gregexpr("constexpr bool (k[A-Za-z]+) = (true|false);", text))[[1]])
    consts[[sub(".* (k[A-Za-z]+) = .*", "\\1", m)]] <- grepl("true;$", m)
  starts <- gregexpr("const std::vector<Row>& ([a-z]+)_rows\\(\\)", text)[[1]]
  names <- sub("const std::vector<Row>& ([a-z]+)_rows\\(\\)", "\\1",
               regmatches(text, list(starts))[[1]])
  modules <- list()
  for (k in seq_along(names)) {
    from <- starts[k]
    to <- if (k < length(starts)) starts[k + 1] - 1 else nchar(text)
    tok <- cpp_tokens(substr(text, from, to))
    begin <- which(tok == "rows")[1] + 2  # rows = {
    stopifnot(tok[begin] == "{")
    rows <- list()
    depth <- 0
    field <- character()
    fields <- list()
    for (t in tok[(begin + 1):length(tok)]) {
      if (depth == 0 && t == "}") break
      if (depth == 0 && t == ",") next
      if (t == "{" && depth == 0) { depth <- 1; fields <- list(); field <- character(); next }
      if (t == "(") depth <- depth + 1
      if (t == ")") depth <- depth - 1
      if (depth == 1 && (t == "," || t == "}")) {
        fields[[length(fields) + 1]] <- field
        field <- character()
        if (t == "}") { rows[[length(rows) + 1]] <- make_row(fields, consts); depth <- 0 }
        next
      }
      field <- c(field, t)
    }
    modules[[names[k]]] <- rows
  }
  modules
}

# A row from its fields: name, arguments, result, documentation, entry and,
# optionally, the argument struct of its family and whether it is pending.
make_row <- function(fields, consts) {
  value <- function(f) {
    if (all(startsWith(f, '"'))) return(paste(substring(f, 2), collapse = ""))
    if (length(f) == 1 && !is.null(consts[[f]])) return(consts[[f]])
    stop("cannot read the field ", paste(f, collapse = " "))
  }
  stopifnot(length(fields) %in% 5:7)
  args <- strsplit(value(fields[[2]]), " +")[[1]]
  args <- args[nzchar(args)]
  list(name = value(fields[[1]]),
       args = data.frame(name = sub(":.*", "", args), kind = sub(".*:", "", args)),
       doc = value(fields[[4]]),
       family = if (length(fields) >= 6) value(fields[[6]]) else "",
       pending = if (length(fields) >= 7) value(fields[[7]]) else FALSE)
}

# ---- the argument kinds ------------------------------------------------------------------

kinds <- list(
  R = list(type = "SEXP", param = "SEXP", convert = NA_character_, init = " = R_NilValue"),
  D = list(type = "DoubleView", param = "DoubleView", convert = "arg_doubles", init = ""),
  I = list(type = "IntView", param = "IntView", convert = "arg_integers", init = ""),
  d = list(type = "double", param = "double", convert = "arg_number", init = " = 0"),
  i = list(type = "int32_t", param = "int32_t", convert = "arg_int", init = " = 0"),
  b = list(type = "bool", param = "bool", convert = "arg_bool", init = " = false"),
  s = list(type = "std::string", param = "const std::string&", convert = "arg_string", init = ""),
  t = list(type = "std::string", param = "const std::string&", convert = "arg_string", init = ""),
  V = list(type = "std::vector<std::string>", param = "const std::vector<std::string>&",
           convert = "arg_strings", init = ""),
  L = list(type = "SEXP", param = "SEXP", convert = "arg_list", init = " = R_NilValue"),
  W = list(type = "RawView", param = "RawView", convert = "arg_raw", init = ""))
kind <- function(k, what) vapply(k, function(x) kinds[[x]][[what]], "", USE.NAMES = FALSE)

# ---- the generated texts -----------------------------------------------------------------------

generated_note <- function(comment = "//")
  paste(comment, "Generated by tools/make-wrappers.R from the routine table in src/metadata.cpp; do not edit.")

all_rows <- function(modules) unlist(unname(modules), recursive = FALSE)

wrappers_r <- function(modules) {
  out <- c("# Generated by tools/make-wrappers.R from the library's routine table; do not edit.", "")
  for (r in all_rows(modules)) {
    doc <- strsplit(r$doc, "\n", fixed = TRUE)[[1]]
    names <- paste(r$args$name, collapse = ", ")
    call <- paste0(".Call(wrap__", r$name, if (nrow(r$args)) paste0(", ", names), ")")
    out <- c(out, paste0("#' ", doc), "#' @noRd", paste0(r$name, " <- function(", names, ") ", call), "")
  }
  out
}

body_params <- function(r) {
  if (nzchar(r$family)) return(paste0("const ", r$family, "& args"))
  paste(kind(r$args$kind, "param"), r$args$name, collapse = ", ")
}

bodies_h <- function(modules) {
  rows <- all_rows(modules)
  out <- c(generated_note(),
           "// The argument structs of the routine families and the bodies of the",
           "// registered routines. Each body receives its converted arguments (in the",
           "// order of the routine table, or in its family's struct) and returns its R",
           "// result or the error to raise. Bodies not built yet are in routines_pending.cpp.",
           "#pragma once", "", "#include <cstdint>", "#include <string>", "#include <vector>", "",
           '#include "convert_values.h"', "", "namespace vk {", "")
  families <- unique(Filter(nzchar, vapply(rows, function(r) r$family, "")))
  for (fam in families) {
    members <- Filter(function(r) r$family == fam, rows)
    fields <- do.call(rbind, lapply(members, function(r) r$args))
    fields <- fields[!duplicated(fields$name), ]
    for (r in members) for (k in seq_len(nrow(r$args))) {
      other <- fields$kind[fields$name == r$args$name[k]]
      if (kind(other, "type") != kind(r$args$kind[k], "type"))
        stop("argument ", r$args$name[k], " of ", r$name, " has another type in family ", fam)
    }
    what <- paste0("The arguments of ", paste(vapply(members, function(r) r$name, ""), collapse = ", "),
                   "; each sets the fields it takes.")
    out <- c(out, paste("//", strwrap(what, 96)),
             paste0("struct ", fam, " {"),
             paste0("  ", kind(fields$kind, "type"), " ", fields$name, kind(fields$kind, "init"), ";"),
             "};", "")
  }
  c(out, paste0("RResult ", vapply(rows, function(r) r$name, ""), "(", vapply(rows, body_params, ""), ");"),
    "", "}  // namespace vk")
}

entry_params <- function(r) if (nrow(r$args)) paste0("SEXP ", r$args$name, collapse = ", ") else ""

entries_h <- function(modules) {
  out <- c(generated_note(), "// The registered entry points, one per routine (wrap__ + routine name).",
           "#pragma once", "", "#include <Rinternals.h>", "", 'extern "C" {')
  for (m in names(modules)) {
    out <- c(out, paste0("// ", m))
    for (r in modules[[m]]) out <- c(out, paste0("SEXP wrap__", r$name, "(", entry_params(r), ");"))
    out <- c(out, paste0("SEXP wrap__get_", m, "_metadata();"),
             paste0("SEXP wrap__make_", m, "_wrappers(SEXP use_symbols, SEXP package_name);"))
  }
  c(out, "}")
}

entries_cpp <- function(modules) {
  out <- c(generated_note(),
           "// The registered entry points: convert the arguments in order (the first that",
           "// fails ends the call), call the body, and turn every failure into one R",
           "// error (see guarded()).",
           '#include "metadata.h"', '#include "routines_bodies.h"', '#include "routines_entries.h"', "",
           "using namespace vk;", "", 'extern "C" {', "")
  for (r in all_rows(modules)) {
    a <- r$args
    conv <- !is.na(kind(a$kind, "convert"))
    out <- c(out, paste0("SEXP wrap__", r$name, "(", entry_params(r), ") {"),
             paste0('  return guarded("', r$name, '", [&]() -> SEXP {'))
    if (nzchar(r$family)) {
      out <- c(out, paste0("    ", r$family, " args;"),
               if (nrow(a)) ifelse(conv, paste0("    args.", a$name, " = ", kind(a$kind, "convert"), "(", a$name, ");"),
                      paste0("    args.", a$name, " = ", a$name, ";")),
               paste0("    return finish(", r$name, "(args));"))
    } else {
      if (any(conv))
        out <- c(out, paste0("    auto ", a$name[conv], "_ = ", kind(a$kind[conv], "convert"), "(", a$name[conv], ");"))
      out <- c(out,
               paste0("    return finish(", r$name, "(",
                      paste(ifelse(conv, paste0(a$name, "_"), a$name), collapse = ", "), "));"))
    }
    out <- c(out, "  });", "}", "")
  }
  for (m in names(modules)) {
    out <- c(out, paste0("SEXP wrap__get_", m, "_metadata() {"),
             paste0('  return guarded("get_', m, '_metadata", [&] { return metadata_to_list(get_', m, "_metadata()); });"),
             "}", "",
             paste0("SEXP wrap__make_", m, "_wrappers(SEXP use_symbols, SEXP package_name) {"),
             paste0('  return guarded("make_', m, '_wrappers", [&] {'),
             "    bool sym = arg_bool(use_symbols);", "    std::string pkg = arg_string(package_name);",
             paste0("    return make_string(render_wrapper_text(get_", m, "_metadata(), sym, pkg));"),
             "  });", "}", "")
  }
  c(out, '}  // extern "C"')
}

pending_cpp <- function(modules) {
  rows <- Filter(function(r) isTRUE(r$pending), all_rows(modules))
  unnamed <- function(r) {
    if (nzchar(r$family)) return(paste0("const ", r$family, "&"))
    paste(kind(r$args$kind, "param"), collapse = ", ")
  }
  if (!length(rows))
    return(c(generated_note(), "// Routines whose bodies are not built yet: none, every routine has its body."))
  c(generated_note(), "// Routines whose bodies are not built yet: each answers with one error.",
    '#include "routines_bodies.h"', "", "namespace vk {", "", "namespace {",
    "RResult pending(const char* name) {",
    '  return velkora::err(RoutineError(std::string(name) + " is not available yet"));', "}",
    "}  // namespace", "",
    paste0("RResult ", vapply(rows, function(r) r$name, ""), "(", vapply(rows, unnamed, ""),
           ") { return pending(\"", vapply(rows, function(r) r$name, ""), "\"); }"),
    "", "}  // namespace vk")
}

generate_routine_files <- function(root = ".") {
  modules <- read_routine_table(file.path(root, "src", "metadata.cpp"))
  list(`R/wrappers.R` = wrappers_r(modules),
       `src/routines_bodies.h` = bodies_h(modules),
       `src/routines_entries.h` = entries_h(modules),
       `src/routines_entries.cpp` = entries_cpp(modules),
       `src/routines_pending.cpp` = pending_cpp(modules))
}

# The generated files whose committed text differs from what the table gives.
stale_routine_files <- function(root = ".") {
  files <- generate_routine_files(root)
  stale <- character()
  for (f in names(files)) {
    path <- file.path(root, f)
    if (!file.exists(path) || !identical(readLines(path, warn = FALSE), unname(files[[f]]))) stale <- c(stale, f)
  }
  stale
}

if (sys.nframe() == 0) {
  if (identical(commandArgs(trailingOnly = TRUE), "--check")) {
    stale <- stale_routine_files()
    if (length(stale)) {
      cat("stale generated files (run Rscript tools/make-wrappers.R):", stale, sep = "\n  ")
      quit(status = 1)
    }
    cat("generated files are up to date\n")
  } else {
    files <- generate_routine_files()
    for (f in names(files)) writeLines(files[[f]], f, sep = "\n")
  }
}
