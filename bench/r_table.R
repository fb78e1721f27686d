# Rscript bench/r_table.R DIR [R ARGUMENTS]: medians and minima of 31 interleaved runs of
# `ldsub table` on DIR/p40.gen (the program started directly, as a shell starts it), ld_table() on
# the file, and ld_table() on the genind that read.genepop makes of it; the ratio of the medians
# to the command-line run; and the CPU time R itself spends per run (the program's not counted;
# a busy machine changes it little), with R's garbage collection in it (a session holding
# adegenet makes each full collection long).
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
extra <- if (length(args) > 1 && nzchar(args[2])) eval(parse(text = paste0("list(", args[2], ")"))) else list()
suppressMessages(library(adegenet))
library(ldsub)
file <- file.path(dir, "p40.gen")
x <- suppressWarnings(read.genepop(file, ncode = 3, quiet = TRUE))
cli <- c("table", file, "-o", file.path(dir, "cli"), "--force", "--quiet",
         ldsub:::ld_options(extra))
program <- ld_program()
err <- file.path(dir, "stderr.txt")
runs <- list(
  command_line = function() .Call(ldsub:::ldsub_run, program, cli, err),
  ld_table_file = function() do.call(ld_table, c(list(file), extra)),
  ld_table_genind = function() do.call(ld_table, c(list(x), extra))
)
for (run in runs) run()  # warm the file cache and the package
times <- cpu <- gc_cpu <- matrix(NA_real_, 31, length(runs), dimnames = list(NULL, names(runs)))
for (i in seq_len(nrow(times))) {
  for (name in names(runs)) {
    start <- proc.time()
    gc_start <- gc.time()[1]
    result <- runs[[name]]()
    used <- proc.time() - start
    gc_cpu[i, name] <- gc.time()[1] - gc_start
    times[i, name] <- used[["elapsed"]]
    cpu[i, name] <- used[["user.self"]] + used[["sys.self"]]
    rm(result)
  }
}
medians <- apply(times, 2, median)
cat(sprintf("options: %s\n", if (length(extra)) args[2] else "(the defaults)"))
cat(sprintf("%-16s median %7.3f s  min %7.3f s  R's CPU %5.1f ms, of which garbage collection %5.1f ms\n",
            names(medians), medians, apply(times, 2, min), 1000 * colMeans(cpu), 1000 * colMeans(gc_cpu)),
    sep = "")
ratio <- medians[["ld_table_genind"]] / medians[["command_line"]]
cat(sprintf("ld_table(genind) / command line: %.2f (target at most 1.2)\n", ratio))
if (ratio > 1.2) quit(status = 1)
