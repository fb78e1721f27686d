# Rscript bench/r_table.R DIR [R ARGUMENTS]: medians of 31 interleaved runs of `ldsub table` on
# DIR/p40.gen (a process started by R, as a shell would start it), ld_table() on the file, and
# ld_table() on the genind that read.genepop makes of it; then the ratio to the command-line run.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
extra <- if (length(args) > 1 && nzchar(args[2])) eval(parse(text = paste0("list(", args[2], ")"))) else list()
suppressMessages(library(adegenet))
library(ldsub)
file <- file.path(dir, "p40.gen")
x <- suppressWarnings(read.genepop(file, ncode = 3, quiet = TRUE))
cli <- c("table", file, "-o", file.path(dir, "cli"), "--force", "--quiet",
         ldsub:::ld_options(extra))
runs <- list(
  command_line = function() system2(ld_program(), shQuote(cli)),
  ld_table_file = function() do.call(ld_table, c(list(file), extra)),
  ld_table_genind = function() do.call(ld_table, c(list(x), extra))
)
for (run in runs) run()  # warm the file cache and the package
times <- matrix(NA_real_, 31, length(runs), dimnames = list(NULL, names(runs)))
for (i in seq_len(nrow(times))) {
  for (name in names(runs)) {
    start <- proc.time()[["elapsed"]]
    result <- runs[[name]]()
    times[i, name] <- proc.time()[["elapsed"]] - start
    rm(result)
  }
}
medians <- apply(times, 2, median)
cat(sprintf("options: %s\n", if (length(extra)) args[2] else "(the defaults)"))
cat(sprintf("%-16s %7.3f s\n", names(medians), medians), sep = "")
ratio <- medians[["ld_table_genind"]] / medians[["command_line"]]
cat(sprintf("ld_table(genind) / command line: %.2f (target at most 1.2)\n", ratio))
if (ratio > 1.2) quit(status = 1)
