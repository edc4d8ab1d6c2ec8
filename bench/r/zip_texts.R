# rs_zip_texts against `zip -9` on five texts of 1 MB (CSV-like, as the
# tables of a fare structure), side by side in one run. zip reads the texts
# from files and writes the archive; rs_zip_texts is timed alone and with the
# archive written to a file.
#   R_LIBS=<lib with velkora> Rscript bench/r/zip_texts.R [repeats]
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 9L
suppressPackageStartupMessages(library(velkora))
if (Sys.which("zip") == "") stop("zip is not installed")
set.seed(2)
make_text <- function() {
  n <- 50000L
  t <- paste0("route_", sample(5000, n, TRUE), ",", sample(1000, n, TRUE), ".",
              sample(0:99, n, TRUE), ",", sample(c("BUS", "RAIL", "TRAM"), n, TRUE), "\r\n",
              collapse = "")
  substr(t, 1, 1e6)
}
texts <- replicate(5, make_text())
names <- sprintf("table_%d.csv", 1:5)
dir <- tempfile("zipbench")
dir.create(dir)
for (i in 1:5) writeBin(charToRaw(texts[i]), file.path(dir, names[i]))
out_ours <- file.path(dir, "ours.zip")
out_zip <- file.path(dir, "zip.zip")
ours <- ours_file <- theirs <- numeric(0)
for (i in seq_len(reps)) {
  ours <- c(ours, system.time(z <- velkora:::rs_zip_texts(names, texts))[["elapsed"]])
  ours_file <- c(ours_file, system.time(writeBin(velkora:::rs_zip_texts(names, texts), out_ours))[["elapsed"]])
  unlink(out_zip)
  theirs <- c(theirs, system.time(
    system2("zip", c("-9", "-q", "-j", shQuote(out_zip), shQuote(file.path(dir, names)))))[["elapsed"]])
}
report <- function(name, t) cat(sprintf("%-44s median %.3f s  min %.3f s\n", name, median(t), min(t)))
cat(sprintf("5 texts of %.1f MB each, %d runs each\n", nchar(texts[1]) / 1e6, reps))
report("velkora rs_zip_texts (libdeflate level 9)", ours)
report("velkora rs_zip_texts + writeBin", ours_file)
report("zip -9 (zlib level 9, files to file)", theirs)
cat(sprintf("archive sizes: rs_zip_texts %d bytes, zip -9 %d bytes\n", length(z), file.size(out_zip)))
unlink(dir, recursive = TRUE)
