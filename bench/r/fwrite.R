# rs_fwrite against data.table::fwrite on 10^6 rows x 5 columns, side by side
# in one run: both on one thread, then data.table on its default threads.
#
# rs_fwrite returns the text as one R string, data.table writes a file: the
# runs are listed with what each includes. "R string of the text" times R's
# own making of a string of the same size (mkCharLenCE scans and hashes it),
# and the garbage collections that R runs during rs_fwrite are reported, as
# both are costs of returning the text to R rather than of formatting it.
#   R_LIBS=<lib with velkora> Rscript bench/r/fwrite.R [rows] [repeats]
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 1e6L
reps <- if (length(args) >= 2) as.integer(args[2]) else 7L
suppressPackageStartupMessages({
  library(velkora)
  library(data.table)
})
set.seed(1)
df <- data.frame(
  id = sprintf("zone_%07d", seq_len(n)),
  minutes = sample(c(0:180, NA), n, TRUE),
  share = runif(n),
  fare = round(runif(n, 0, 20), 2),
  reached = sample(c(TRUE, FALSE, NA), n, TRUE),
  stringsAsFactors = FALSE
)
f <- tempfile(fileext = ".csv")
time_it <- function(expr) {
  t <- numeric(reps)
  for (i in seq_len(reps)) t[i] <- system.time(eval.parent(substitute(expr)))[["elapsed"]]
  t
}
report <- function(name, t) cat(sprintf("%-52s median %.3f s  min %.3f s\n", name, median(t), min(t)))
cat(sprintf("%d rows x 5 columns (text, integer, double, double(2 dp), logical), %d runs each\n",
            n, reps))
cat(sprintf("data.table %s, default threads %d\n", packageVersion("data.table"), getDTthreads()))
# Interleaved, so that the load of a shared machine hits both alike.
ours <- dt1 <- dtn <- dtnull <- numeric(0)
gc_ours <- 0
for (i in seq_len(reps)) {
  g <- gc.time()[1]
  ours <- c(ours, system.time(txt <- velkora:::rs_fwrite(df))[["elapsed"]])
  gc_ours <- gc_ours + gc.time()[1] - g
  dt1 <- c(dt1, system.time(fwrite(df, f, eol = "\r\n", nThread = 1))[["elapsed"]])
  dtnull <- c(dtnull, system.time(fwrite(df, "/dev/null", eol = "\r\n", nThread = 1))[["elapsed"]])
  dtn <- c(dtn, system.time(fwrite(df, f, eol = "\r\n"))[["elapsed"]])
}
theirs <- strsplit(rawToChar(readBin(f, "raw", file.size(f))), "\r\n", fixed = TRUE)[[1]]
differ <- sum(strsplit(txt, "\r\n", fixed = TRUE)[[1]] != theirs)
report("velkora rs_fwrite (one thread; text as an R string)", ours)
cat(sprintf("%-52s %.3f s per run\n", "  of which R garbage collection", gc_ours / reps))
raw <- charToRaw(txt)
report("  R string of the text alone (rawToChar)", time_it(rawToChar(raw)))
report("data.table::fwrite nThread = 1 (file)", dt1)
report("data.table::fwrite nThread = 1 (/dev/null)", dtnull)
report(sprintf("data.table::fwrite nThread = %d (file)", getDTthreads()), dtn)
cat(sprintf("text size %.1f MB; %d lines differ (data.table's 15th digit is not always correctly rounded)\n",
            nchar(txt, type = "bytes") / 1e6, differ))
unlink(f)
