test_that("a genind gives the program's tables on the Genepop file it was read from", {
  skip_without_program()
  cats <- read_cats()
  from_file <- ld_table(cats_file(), permutations = 99, alleles = TRUE)
  from_genind <- ld_table(cats, permutations = 99, alleles = TRUE)
  data("nancycats", package = "adegenet", envir = environment())
  from_adegenet <- ld_table(nancycats, permutations = 99, alleles = TRUE)
  expect_identical(names(from_genind), c("pairs", "summary", "ohta", "freq", "allele_pairs", "run"))
  for (table in c("pairs", "summary", "ohta", "freq", "allele_pairs")) {
    expect_identical(from_genind[[table]], from_file[[table]], label = table)
    expect_identical(from_adegenet[[table]], from_file[[table]], label = table)
  }
  # Population names are those of pop(x), in the order of the individuals.
  expect_identical(unique(from_genind$freq$population[from_genind$freq$scope == "subpop"]),
                   sprintf("P%02d", 1:17))
  # Individuals of the populations interleaved: each population gathered, its individuals in
  # their order (the shuffles of the permutations see the same order).
  pop <- adegenet::pop(cats)
  interleaved <- ld_table(cats[order(ave(seq_along(pop), pop, FUN = seq_along))],
                          permutations = 99, alleles = TRUE)
  for (table in c("pairs", "summary", "ohta", "freq", "allele_pairs"))
    expect_identical(interleaved[[table]], from_file[[table]], label = table)
  # The names are the program's own: in the files, and in pops.
  on_disk <- utils::read.delim(paste0(attr(from_genind, "ldsub")$prefix, ".pairs.tsv"),
                               colClasses = "character")
  expect_identical(unique(on_disk$population[on_disk$scope == "subpop"]), sprintf("P%02d", 1:17))
  some <- ld_table(cats, pops = c("P05", "P02"), permutations = 0)
  expect_setequal(unique(some$freq$population[some$freq$scope == "subpop"]), c("P02", "P05"))
  # The populations reach the program through a population map.
  command <- from_genind$run$value[from_genind$run$key == "command_line"]
  expect_match(command, "--popmap \\S+/cats\\.gen\\.popmap\\.tsv( |$)")
})

# nancycats with labels that are not numbers from 1 to 999: fca8's sizes as letters in their
# order, fca23's as numbers beyond 999, fca43's as words ("133bp").
relabelled_cats <- function() {
  cats <- read_cats()
  frame <- adegenet::genind2df(cats, sep = "/")
  relabel <- function(column, labels) {
    pairs <- strsplit(column, "/", fixed = TRUE)
    vapply(pairs, function(p) if (anyNA(p)) NA_character_ else paste(labels[p], collapse = "/"), "")
  }
  sizes <- function(locus) sort(unique(unlist(strsplit(na.omit(frame[[locus]]), "/"))))
  s8 <- sizes("fca8")
  frame$fca8 <- relabel(frame$fca8, setNames(letters[seq_along(s8)], s8))
  s23 <- sizes("fca23")
  frame$fca23 <- relabel(frame$fca23, setNames(paste0(s23, "0"), s23))
  s43 <- sizes("fca43")
  frame$fca43 <- relabel(frame$fca43, setNames(paste0(s43, "bp"), s43))
  list(genind = adegenet::df2genind(frame[-1], sep = "/", ploidy = 2, pop = frame$pop,
                                    ind.names = rownames(frame)),
       fca8 = setNames(letters[seq_along(s8)], s8), fca23 = setNames(paste0(s23, "0"), s23),
       fca43 = setNames(paste0(s43, "bp"), s43))
}

test_that("allele labels that are not numbers survive the round trip", {
  skip_without_program()
  relabelled <- relabelled_cats()
  plain <- ld_table(read_cats(), alleles = TRUE)
  other <- ld_table(relabelled$genind, alleles = TRUE)
  # The codes keep the order of the sizes, so the statistics are the same to the last bit (sums
  # over alleles taken in another order may differ in the last digit of a float).
  expect_identical(other$pairs, plain$pairs)
  expect_identical(other$summary, plain$summary)
  expect_identical(other$ohta, plain$ohta)
  # Each label stands where its allele stood.
  expected <- plain$freq
  for (locus in c("fca8", "fca23", "fca43")) {
    rows <- expected$locus == locus
    expected$allele[rows] <- unname(relabelled[[locus]][expected$allele[rows]])
  }
  expect_identical(other$freq, expected)
  expected <- plain$allele_pairs
  for (locus in c("fca8", "fca23", "fca43")) {
    rows <- expected$locus_a == locus
    expected$allele_a[rows] <- unname(relabelled[[locus]][expected$allele_a[rows]])
    rows <- expected$locus_b == locus
    expected$allele_b[rows] <- unname(relabelled[[locus]][expected$allele_b[rows]])
  }
  expect_identical(other$allele_pairs, expected)
})

test_that("frequencies of a small genind with letters for alleles", {
  skip_without_program()
  skip_if_not_installed("adegenet")
  genotypes <- data.frame(L1 = c("A/A", "A/B", "B/C", "C/C", "A/C", "B/B"),
                          L2 = c("yy/x", "yy/yy", "x/x", NA, "x/yy", "yy/x"))
  x <- adegenet::df2genind(genotypes, sep = "/", ploidy = 2, pop = rep(c("north", "south"), each = 3),
                           ind.names = paste0("i", 1:6))
  freq <- ld_table(x)$freq
  # Copies counted by hand; freq = count / (2 typed). Codes follow the text of the labels, not
  # the order in which they appear (yy first).
  expected <- data.frame(
    scope = rep(c("subpop", "pooled"), c(10, 5)),
    population = c(rep(c("north", "south"), each = 5), rep(NA, 5)),
    locus = rep(c("L1", "L1", "L1", "L2", "L2"), 3),
    allele = rep(c("A", "B", "C", "x", "yy"), 3),
    code = rep(c(1L, 2L, 3L, 1L, 2L), 3),
    count = c(3L, 2L, 1L, 3L, 3L, 1L, 2L, 3L, 2L, 2L, 4L, 4L, 4L, 5L, 5L),
    typed = c(3L, 3L, 3L, 3L, 3L, 3L, 3L, 3L, 2L, 2L, 6L, 6L, 6L, 5L, 5L),
    freq = c(0.5, 0.33333334, 0.16666667, 0.5, 0.5, 0.16666667, 0.33333334, 0.5, 0.5, 0.5,
             0.33333334, 0.33333334, 0.33333334, 0.5, 0.5)
  )
  expect_identical(freq, expected)
})

test_that("names a Genepop file cannot hold come back as they were", {
  skip_without_program()
  skip_if_not_installed("adegenet")
  genotypes <- data.frame(`pop1` = c("A/A", "A/B", "B/C", "C/C", "A/C", "B/B", "A/B", "C/C"),
                          `loc,2` = c("x/yy", "yy/yy", "x/x", NA, "x/yy", "yy/x", "x/x", "yy/yy"),
                          L3 = c("1/2", "2/2", "1/1", "1/2", "2/2", "1/2", "1/1", "2/1"),
                          check.names = FALSE)
  pops <- rep(c("NA", "a,b", " padded", "pop2"), each = 2)
  x <- adegenet::df2genind(genotypes, sep = "/", ploidy = 2, pop = pops)
  r <- ld_table(x)
  subpop <- r$pairs$scope == "subpop"
  expect_identical(unique(r$pairs$population[subpop]), c("NA", "a,b", " padded", "pop2"))
  expect_identical(unique(r$freq$locus), c("pop1", "loc,2", "L3"))
  expect_identical(unique(c(r$pairs$locus_a, r$pairs$locus_b)), c("pop1", "loc,2", "L3"))
  # Selections by the genind's names reach the program.
  some <- ld_table(x, pops = c("a,b", "pop2"), loci = c("loc,2", "L3"))
  expect_identical(unique(some$pairs$population[some$pairs$scope == "subpop"]), c("a,b", "pop2"))
  expect_identical(unique(some$freq$locus), c("loc,2", "L3"))
  svg <- ld_plot(some, tempfile(fileext = ".svg"), pops = "a,b")
  expect_true(file.exists(svg))
})

test_that("a population map given with a genind groups its individuals by name", {
  skip_without_program()
  cats <- read_cats()
  side <- ifelse(seq_len(nrow(cats@tab)) %% 2 == 0, "even", "odd")
  popmap <- tempfile(fileext = ".tsv")
  writeLines(paste(rownames(cats@tab), side, sep = "\t"), popmap)
  mapped <- ld_table(cats, popmap = popmap, permutations = 99)
  expect_identical(unique(mapped$freq$population), c("odd", "even", NA))
  regrouped <- cats
  adegenet::pop(regrouped) <- side
  expected <- ld_table(regrouped, permutations = 99)
  for (table in c("pairs", "summary", "ohta", "freq"))
    expect_identical(mapped[[table]], expected[[table]], label = table)
})

test_that("genind objects ldsub cannot read are refused in R", {
  skip_if_not_installed("adegenet")
  skip_without_program()
  before <- ldsub_dirs()
  haploid <- adegenet::df2genind(data.frame(L1 = c("1", "2"), L2 = c("1", "1")), ploidy = 1)
  expect_error(ld_table(haploid), "not diploid")
  unplaced <- read_cats()
  adegenet::pop(unplaced)[1:2] <- NA
  expect_error(ld_table(unplaced), "2 individuals of the genind have no population")
  three_copies <- read_cats()
  three_copies@tab[3, 3] <- 1L
  expect_error(ld_table(three_copies), "locus \"fca8\": individual \"003\" does not hold two allele copies")
  expect_identical(setdiff(ldsub_dirs(), before), character())
})

test_that("the Genepop file written for a genind", {
  skip_if_not_installed("adegenet")
  genotypes <- data.frame(L1 = c("A/A", "A/B", NA, "C/C", "B/B"),
                          L2 = c("120/122", "122/122", "120/120", NA, "120/120"))
  x <- adegenet::df2genind(genotypes, sep = "/", ploidy = 2,
                           pop = c("south", "north", "south", "north", "south"),
                           ind.names = c("s1", "n,1", "s2", "n2", "s1 "))
  path <- tempfile(fileext = ".gen")
  map <- ldsub:::write_genind(x, path, "title")
  # Populations gathered in the order the individuals come, each individual under its name
  # (a comma written as ";", names made unique), the populations in a map beside the file.
  expect_identical(readLines(path), c("title", "L1", "L2", "Pop", "s1 , 001001 120122",
                                      "s2 , 000000 120120", "s1~1 , 002002 120120", "Pop",
                                      "n;1 , 001002 122122", "n2 , 003003 000000"))
  expect_identical(map$popmap, paste0(path, ".popmap.tsv"))
  expect_identical(readLines(map$popmap), c("sample\tpopulation", "s1\tsouth", "s2\tsouth",
                                            "s1~1\tsouth", "n;1\tnorth", "n2\tnorth"))
  # A Genepop file to be kept: the last individual of each population carries its name.
  expect_null(ldsub:::write_genind(x, path, "title", "last")$popmap)
  expect_identical(readLines(path)[c(5:7, 9:10)], c("s1 , 001001 120122", "s2 , 000000 120120",
                                                    "south , 002002 120120", "n;1 , 001002 122122",
                                                    "north , 003003 000000"))
  # For the user's population map: every individual keeps its name, repeats and all.
  ldsub:::write_genind(x, path, "title", "user")
  expect_identical(readLines(path)[c(5:7, 9:10)], c("s1 , 001001 120122", "s2 , 000000 120120",
                                                    "s1 , 002002 120120", "n;1 , 001002 122122",
                                                    "n2 , 003003 000000"))
})
