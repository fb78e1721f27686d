# Reading the program's tab-separated tables into data frames: text columns as text (allele
# labels such as "091" and population names such as "12" stay as written), numbers as
# numbers read as read.delim reads them, NA where a table says NA. The cells are read by
# src/tsv.c; a file it cannot read as typed is read by scan(), which says what is wrong.

text_columns <- c("scope", "population", "locus", "locus_a", "locus_b", "allele", "allele_a",
                  "allele_b", "status", "key", "value", "label", "kind", "original", "written",
                  "chromosome", "chromosome_a", "chromosome_b")
integer_columns <- c("n", "allele_pairs", "df", "populations", "code", "count", "typed",
                     "populations_combined", "populations_ld", "populations_ld_q")
# shuffles: at most --permutations per test, which may pass 2^31.
double_columns <- c("r_common", "variance", "chisq", "p", "p_report", "p_bonferroni", "q_bh",
                    "p_perm", "q_bh_perm", "d2_is", "d2p_is", "d2_st", "d2p_st", "d2_it", "freq",
                    "t", "d", "r", "t2", "p_t2", "shuffles", "position_a", "position_b", "distance",
                    "combined_p_perm", "combined_q_bh_perm", "pooled_p_perm", "combined_p",
                    "combined_q_bh", "pooled_p", "mean_r_common", "within_share")

read_table <- function(path) {
  header <- readLines(path, n = 1L, warn = FALSE, encoding = "UTF-8")
  if (length(header) == 0L) stop(sprintf("%s is empty", path), call. = FALSE)
  header <- strsplit(header, "\t", fixed = TRUE)[[1L]]
  types <- ifelse(header %in% integer_columns, 1L, ifelse(header %in% double_columns, 2L, 0L))
  columns <- .Call(ldsub_read_tsv, path, types)
  if (is.null(columns)) columns <- scan_table(path, types)
  names(columns) <- header
  # Columns this package does not know: numbers when every cell is one (or NA).
  for (h in setdiff(header, c(text_columns, integer_columns, double_columns))) {
    column <- type.convert(columns[[h]], as.is = TRUE, na.strings = "NA")
    if (is.logical(column)) column <- if (all(is.na(column))) as.double(column) else columns[[h]]
    columns[[h]] <- column
  }
  structure(columns, class = "data.frame", row.names = c(NA_integer_, -length(columns[[1L]])))
}

scan_table <- function(path, types) {
  what <- lapply(types, function(type) switch(type + 1L, character(), integer(), double()))
  scan(path, what = what, sep = "\t", quote = "", skip = 1L, na.strings = "NA", quiet = TRUE,
       comment.char = "", multi.line = FALSE, encoding = "UTF-8", strip.white = FALSE,
       blank.lines.skip = TRUE)
}

# The order of the tables in a result; other tables follow in the order of their names.
table_order <- c("pairs", "summary", "ohta", "freq", "allele_pairs", "run")

# The tables PREFIX.NAME.tsv, and which files they are (the program replaces a table by
# renaming a new file into place).
table_files <- function(prefix) {
  pattern <- table_pattern(basename(prefix))
  paths <- list.files(dirname(prefix), pattern = pattern, full.names = TRUE)
  structure(.Call(ldsub_file_ids, paths), names = paths)
}

table_pattern <- function(base) {
  paste0("^", gsub("([][{}()+*^$|\\\\?.])", "\\\\\\1", base), "\\.([a-z0-9_]+)\\.tsv$")
}

# The tables PREFIX.NAME.tsv that are not among the files `before` (of table_files()).
read_tables <- function(prefix, before = character()) {
  pattern <- table_pattern(basename(prefix))
  now <- table_files(prefix)
  old <- before[names(now)]
  written <- !is.na(now) & (is.na(old) | now != old)
  paths <- names(now)[written]
  files <- basename(paths)
  names <- sub(pattern, "\\1", files)
  rank <- match(names, table_order)
  o <- order(is.na(rank), rank, names)
  tables <- lapply(paths[o], read_table)
  names(tables) <- names[o]
  tables
}
