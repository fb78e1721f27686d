# adegenet's genind objects written as Genepop files for the program, and the names and
# allele labels of the program's tables taken back to those of the object.
#
# The populations of pop(x) reach the program as a population map (sample<TAB>population)
# beside the Genepop file, so that their names reach its tables, its figures and --pops by
# name; every individual keeps its name (made unique where names repeat: the map matches by
# name). A Genepop file written to be kept (ld_convert to Genepop) has no map: there the last
# individual of each population is written under the population's name, the name a Genepop
# reader gives the population. Names a table cell or a --pops list cannot hold as they are (a
# comma, a double quote, a control character, blanks around them, a word read as missing such
# as "NA", a locus name starting with "pop") are written as placeholders and taken back when
# the tables are read. Alleles are written as 3-digit numbers: labels that are numbers from 1
# to 999 as themselves, other labels as codes 1..k in the order of their values (numbers) or
# of their text.

missing_words <- c("", "NA", "N/A", "n/a", "NaN", "nan", "-NaN", "-nan", "NULL", "null", "None",
                   "<NA>", "#N/A", "#NA", "#N/A N/A", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN")

label_slots <- 1000L
three_digits <- sprintf("%03d", 0:999)

# TRUE where a name goes into a Genepop file and out of a table cell unchanged.
cell_safe <- function(names) {
  !is.na(names) & !grepl("[[:cntrl:],\"]", names, useBytes = TRUE) &
    names == trimws(names, whitespace = "[ \t\r\n]") & !(names %in% missing_words) &
    !duplicated(names)
}

# The names to write: the safe ones as they are, placeholders STEM<i> for the others.
written_names <- function(names, safe, stem) {
  out <- names
  bad <- which(!safe)
  if (length(bad)) {
    candidates <- paste0(stem, bad)
    while (any(candidates %in% names[safe])) candidates <- paste0(candidates, "_")
    out[bad] <- candidates
  }
  out
}

# The 3-digit numbers that stand for a locus's allele labels.
allele_values <- function(labels, locus) {
  if (all(grepl("^[0-9]{1,3}$", labels))) {
    values <- as.integer(labels)
    if (all(values >= 1L) && !anyDuplicated(values)) return(values)
  }
  if (length(labels) >= label_slots)
    stop(sprintf("locus \"%s\" has %d alleles; a Genepop file holds at most 999 per locus",
                 locus, length(labels)), call. = FALSE)
  numbers <- suppressWarnings(as.numeric(labels))
  order <- if (!anyNA(numbers)) order(numbers, labels, method = "radix") else order(labels, method = "radix")
  values <- integer(length(labels))
  values[order] <- seq_along(labels)
  values
}

# Writes genind `x` to `file` as a Genepop file with 3-digit alleles, the populations gathered
# in the order of their first individuals. `populations` says how they are named: "map", a
# population map written to the returned `popmap` (individuals under their names, made unique);
# "last", the last individual of each under the population's name; "user", not at all (the
# user's population map regroups the individuals by their names). Returns the mapping of
# written names and allele numbers to those of `x`.
write_genind <- function(x, file, title, populations = c("map", "last", "user")) {
  populations <- match.arg(populations)
  if (!identical(x@type, "codom"))
    stop("the genind holds presence/absence data (type \"PA\"); ldsub needs codominant genotypes",
         call. = FALSE)
  if (any(x@ploidy != 2L))
    stop("the genind holds individuals that are not diploid; ldsub reads diploid genotypes", call. = FALSE)
  tab <- x@tab
  n <- nrow(tab)
  loci <- names(x@all.names)
  if (n == 0L || length(loci) == 0L) stop("the genind holds no individuals or no loci", call. = FALSE)

  pop <- if (is.null(x@pop)) rep("pop1", n) else as.character(x@pop)
  if (anyNA(pop))
    stop(sprintf("%d individuals of the genind have no population (NA in pop(x)); give each one a population or leave them out",
                 sum(is.na(pop))), call. = FALSE)
  pops <- unique(pop)
  group <- match(pop, pops)
  order <- order(group)
  group <- group[order]

  pop_written <- written_names(pops, cell_safe(pops), "pop")
  locus_written <- written_names(loci, cell_safe(loci) & !grepl("^[Pp][Oo][Pp]", loci), "locus")

  ind <- rownames(tab)
  if (is.null(ind)) ind <- rep("", n)
  ind <- trimws(gsub(",", ";", gsub("[[:cntrl:]]", " ", ind[order], useBytes = TRUE), fixed = TRUE))
  ind[!nzchar(ind)] <- "ind"
  popmap <- NULL
  if (populations == "map") {
    ind <- make.unique(ind, sep = "~")
    popmap <- paste0(file, ".popmap.tsv")
    con <- file(popmap, open = "wb")
    writeLines(enc2utf8(c("sample\tpopulation", paste(ind, pop_written[group], sep = "\t"))), con,
               useBytes = TRUE)
    close(con)
  } else if (populations == "last") {
    last_of_pop <- c(group[-1L] != group[-n], TRUE)
    ind[last_of_pop] <- pop_written[group[last_of_pop]]
  } else {
    pops <- pop_written <- character()
  }

  locus_of <- match(as.character(x@loc.fac), loci)
  value_of <- integer(ncol(tab))
  values_of_locus <- vector("list", length(loci))
  # The program writes allele v of a 3-digit file as its 3 digits: labels of that form come back
  # as they are, and need no table of labels (each allocation brings R's garbage collection nearer).
  same_labels <- TRUE
  for (l in seq_along(loci)) {
    values <- allele_values(x@all.names[[l]], loci[l])
    values_of_locus[[l]] <- values
    value_of[locus_of == l] <- values
    if (same_labels && !identical(unname(as.character(x@all.names[[l]])), three_digits[values + 1L]))
      same_labels <- FALSE
  }
  labels <- NULL
  if (!same_labels) {
    labels <- rep(NA_character_, length(loci) * label_slots)
    for (l in seq_along(loci))
      labels[(l - 1L) * label_slots + values_of_locus[[l]]] <- x@all.names[[l]]
  }
  # The columns of each locus, and the individuals' lines, written by src/genepop.c.
  columns <- order(locus_of)
  locus_start <- c(0L, cumsum(tabulate(locus_of, length(loci))))
  if (!is.integer(tab)) storage.mode(tab) <- "integer"
  starts <- which(c(TRUE, group[-1L] != group[-n])) - 1L
  head <- enc2utf8(c(gsub("[[:cntrl:]]", " ", title), locus_written))
  status <- .Call(ldsub_write_genepop, file, head, enc2utf8(ind), as.integer(starts), tab,
                  as.integer(order), as.integer(locus_start), as.integer(columns - 1L), value_of)
  if (length(status) == 2L)
    stop(sprintf("locus \"%s\": individual \"%s\" does not hold two allele copies; ldsub reads diploid genotypes",
                 loci[status[2L]], rownames(tab)[status[1L]]), call. = FALSE)
  if (status != 0L) stop(sprintf("%s cannot be written (errno %d)", file, -status), call. = FALSE)
  list(pops = pops, pop_written = pop_written, loci = loci, locus_written = locus_written,
       labels = labels, popmap = popmap,
       same_names = identical(pops, pop_written) && identical(loci, locus_written),
       same_labels = same_labels)
}

# What a genind argument is called in messages: its name, or its call (not the object that
# do.call passes in its place, which would be deparsed whole).
object_name <- function(expr) {
  if (is.symbol(expr)) return(as.character(expr))
  if (is.call(expr)) return(deparse(expr, nlines = 1L, width.cutoff = 60L)[1L])
  "genind"
}

# The written form of names in --pops and --loci: names of the genind as the file holds them.
written_items <- function(items, original, written) {
  if (is.null(items) || is.numeric(items)) return(items)
  i <- match(items, original)
  items[!is.na(i)] <- written[i[!is.na(i)]]
  items
}

rename <- function(values, from, to) {
  i <- match(values, from)
  values[!is.na(i)] <- to[i[!is.na(i)]]
  values
}

# A table of the program with the genind's population names, locus names and allele labels.
restore_names <- function(table, map) {
  for (pair in list(c("locus", "allele"), c("locus_a", "allele_a"), c("locus_b", "allele_b"))) {
    if (!map$same_labels && all(pair %in% names(table))) {
      l <- match(table[[pair[1L]]], map$locus_written)
      table[[pair[2L]]] <- map$labels[(l - 1L) * label_slots + as.integer(table[[pair[2L]]])]
    }
  }
  if (map$same_names) return(table)
  for (column in intersect(c("locus", "locus_a", "locus_b"), names(table)))
    table[[column]] <- rename(table[[column]], map$locus_written, map$loci)
  if ("population" %in% names(table))
    table[["population"]] <- rename(table[["population"]], map$pop_written, map$pops)
  table
}
