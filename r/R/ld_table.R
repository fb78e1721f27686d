# ld_table(): `ldsub table` on a file or a genind, its tables as data frames.

ld_table <- function(x, pops = NULL, loci = NULL, scope = NULL, alleles = NULL, tables = NULL,
                     permutations = NULL, stop_after = NULL, statistic = NULL, alpha = NULL,
                     seed = NULL, threads = NULL, popmap = NULL, locus_map = NULL, from = NULL,
                     dir = NULL, force = FALSE) {
  single_values(list(permutations = permutations, stop_after = stop_after, statistic = statistic,
                     alpha = alpha, seed = seed, threads = threads, popmap = popmap,
                     locus_map = locus_map, from = from, dir = dir, alleles = alleles, force = force))
  program <- ld_program()
  genind <- inherits(x, "genind")
  if (!genind && !(is.character(x) && length(x) == 1L && !is.na(x)))
    stop("x must be the name of a genotype file or an adegenet genind object", call. = FALSE)
  if (genind && !is.null(from))
    stop("from applies to files; a genind is written as a Genepop file", call. = FALSE)

  work <- tempfile("ldsub")
  dir.create(work)
  removed <- FALSE
  on.exit(if (!removed) unlink(work, recursive = TRUE))
  temporary <- is.null(dir)
  if (temporary) {
    dir <- work
  } else {
    dir <- path.expand(dir)
    if (!dir.exists(dir)) dir.create(dir, recursive = TRUE)
  }

  map <- NULL
  rename <- NULL
  if (genind) {
    name <- object_name(substitute(x))
    base <- if (grepl("^[A-Za-z][A-Za-z0-9._]*$", name)) name else "genind"
    input <- file.path(work, paste0(base, ".gen"))
    label <- sprintf("genind %s", name)
    map <- write_genind(x, input, paste("genind", name, "written for ldsub"),
                        if (is.null(popmap)) "map" else "user")
    if (is.null(popmap)) popmap <- map$popmap
    rename <- structure(label, names = input)
    if (!is.null(map$popmap))
      rename <- c(structure(sprintf("the population map of %s", label), names = map$popmap), rename)
    pops <- written_items(pops, map$pops, map$pop_written)
    loci <- written_items(loci, map$loci, map$locus_written)
  } else {
    input <- path.expand(x)
    base <- sub("\\.[^./]*$", "", basename(input))
    if (!nzchar(base)) base <- basename(input)
    label <- x
  }
  prefix <- file.path(dir, base)

  args <- c(input, "-o", prefix, ld_options(list(
    from = from, pops = pops, loci = loci, scope = scope, alleles = alleles, tables = tables,
    permutations = permutations, stop_after = stop_after, statistic = statistic, alpha = alpha,
    seed = seed, threads = threads, popmap = popmap, locus_map = locus_map, force = force)))
  before <- table_files(prefix)
  summary <- ld_run(program, "table", args, rename)
  if (genind) unlink(c(input, map$popmap))

  result <- read_tables(prefix, before)
  if (!is.null(map)) result <- lapply(result, restore_names, map = map)

  state <- new.env(parent = emptyenv())
  state$prefix <- prefix
  state$input <- label
  state$summary <- summary
  state$map <- map
  state$temporary <- temporary
  if (temporary) {
    state$dir <- work
    reg.finalizer(state, function(e) unlink(e$dir, recursive = TRUE), onexit = TRUE)
  } else {
    unlink(work, recursive = TRUE)
  }
  removed <- TRUE
  structure(result, class = "ldsub_table", ldsub = state)
}

print.ldsub_table <- function(x, ...) {
  state <- attr(x, "ldsub")
  cat("ldsub table of ", state$input, "\n", sep = "")
  if (length(state$summary)) cat(paste0("  ", state$summary), sep = "\n")
  shapes <- vapply(names(x), function(n) sprintf("%s (%d x %d)", n, nrow(x[[n]]), ncol(x[[n]])), "")
  cat("tables: ", paste(shapes, collapse = ", "), "\n", sep = "")
  cat("files: ", state$prefix, ".*.tsv", if (state$temporary) " (removed with this object)", "\n",
      sep = "")
  invisible(x)
}
