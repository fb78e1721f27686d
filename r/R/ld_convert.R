# ld_convert(): `ldsub convert` from a file or a genind.

ld_convert <- function(x, file, to = NULL, pops = NULL, loci = NULL, from = NULL, force = FALSE) {
  single_values(list(file = file, to = to, from = from, force = force))
  program <- ld_program()
  genind <- inherits(x, "genind")
  if (!genind && !(is.character(x) && length(x) == 1L && !is.na(x)))
    stop("x must be the name of a genotype file or an adegenet genind object", call. = FALSE)
  if (genind && !is.null(from))
    stop("from applies to files; a genind is written as a Genepop file", call. = FALSE)
  file <- path.expand(file)
  work <- tempfile("ldsub")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE))
  map <- NULL
  rename <- NULL
  if (genind) {
    name <- object_name(substitute(x))
    input <- file.path(work, "genind.gen")
    # A Genepop file names its populations after their last individuals; the other outputs take
    # them from a population map, and keep every individual's name.
    map <- write_genind(x, input, paste("genind", name, "written for ldsub"),
                        if (identical(to, "genepop")) "last" else "map")
    rename <- structure(sprintf("genind %s", name), names = input)
    if (!is.null(map$popmap))
      rename <- c(structure(sprintf("the population map of genind %s", name), names = map$popmap), rename)
    pops <- written_items(pops, map$pops, map$pop_written)
    loci <- written_items(loci, map$loci, map$locus_written)
  } else {
    input <- path.expand(x)
  }
  args <- c(input, file, ld_options(list(to = to, from = from, popmap = map$popmap, pops = pops,
                                         loci = loci, force = force)))
  ld_run(program, "convert", args, rename)
  if (!is.null(map) && !(map$same_labels && map$same_names)) restore_convert_tables(file, map)
  invisible(file)
}

# FILE.codes.tsv and FILE.names.tsv of a converted genind: the genind's allele labels and
# names in place of the numbers and placeholders of the file written for the program.
restore_convert_tables <- function(file, map) {
  names_path <- paste0(file, ".names.tsv")
  codes_path <- paste0(file, ".codes.tsv")
  changed <- read_table(names_path)
  codes <- read_table(codes_path)
  # The locus names of the output, as the file given to the program had them.
  locus <- codes$locus
  loci <- changed[changed$kind == "locus", ]
  locus <- rename(locus, loci$written, loci$original)
  if (!map$same_labels) {
    l <- match(locus, map$locus_written)
    codes$label <- map$labels[(l - 1L) * label_slots + as.integer(codes$label)]
    codes$label <- gsub("[\t\r\n]", " ", codes$label)
  }
  for (kind in c("population", "locus")) {
    rows <- changed$kind == kind
    from <- if (kind == "population") map$pop_written else map$locus_written
    to <- if (kind == "population") map$pops else map$loci
    changed$original[rows] <- gsub("[\t\r\n]", " ", rename(changed$original[rows], from, to))
  }
  write_tsv(codes, codes_path)
  write_tsv(changed, names_path)
}

write_tsv <- function(table, path) {
  columns <- lapply(table, function(column) ifelse(is.na(column), "NA", as.character(column)))
  lines <- c(paste(names(table), collapse = "\t"), do.call(paste, c(columns, sep = "\t")))
  if (nrow(table) == 0L) lines <- lines[1L]
  con <- file(path, open = "wb")
  on.exit(close(con))
  writeLines(enc2utf8(lines), con, useBytes = TRUE)
}
