test_that("ld_plot draws the panels of a result and passes its options", {
  skip_without_program()
  result <- ld_table(cats_file())
  svg <- tempfile(fileext = ".svg")
  expect_identical(ld_plot(result, svg, pops = c("P01", "P02"), value = "q", scope = "subpop"), svg)
  text <- readLines(svg, warn = FALSE)
  expect_match(text[1], "^<(\\?xml|svg)")
  expect_true(any(grepl("P02", text, fixed = TRUE)))
  expect_false(any(grepl("P03", text, fixed = TRUE)))
  expect_error(ld_plot(result, svg), "exists", class = "ldsub_error")
  expect_error(ld_plot(result, svg, figure = "summary"), "no summary table")
  expect_error(ld_plot(result, svg, force = TRUE, value = "nothing"), "status 64", class = "ldsub_error")
})

test_that("ld_convert writes a genind as the program converts its Genepop file", {
  skip_without_program()
  from_file <- tempfile(fileext = ".txt")
  from_genind <- tempfile(fileext = ".txt")
  ld_convert(cats_file(), from_file)
  expect_identical(ld_convert(read_cats(), from_genind), from_genind)
  # A genind does not keep the order of the two alleles of a genotype: the genotypes are
  # written smaller code first, the rest byte for byte as the file's conversion.
  genotype_lines <- function(path) {
    lines <- readLines(path)
    body <- lines[-seq_len(1 + 2 * 17 + 9)]
    vapply(strsplit(trimws(body), " +"), function(v) {
      v <- as.integer(v)
      paste(c(rbind(pmin(v[c(TRUE, FALSE)], v[c(FALSE, TRUE)]), pmax(v[c(TRUE, FALSE)], v[c(FALSE, TRUE)]))), collapse = " ")
    }, "")
  }
  expect_identical(readLines(from_genind, n = 44), readLines(from_file, n = 44))
  expect_identical(genotype_lines(from_genind), genotype_lines(from_file))
  for (side in c(".codes.tsv", ".names.tsv"))
    expect_identical(readLines(paste0(from_genind, side)), readLines(paste0(from_file, side)))
  expect_identical(ld_table(from_genind)$pairs, ld_table(cats_file())$pairs)
})

test_that("ld_convert of a genind records its own labels and names", {
  skip_without_program()
  skip_if_not_installed("adegenet")
  genotypes <- data.frame(`Locus one` = c("A/A", "A/B", "B/C", "C/C"), check.names = FALSE)
  x <- adegenet::df2genind(genotypes, sep = "/", ploidy = 2, pop = c("NA", "NA", "b", "b"))
  out <- tempfile(fileext = ".gen")
  ld_convert(x, out, to = "genepop")
  codes <- utils::read.delim(paste0(out, ".codes.tsv"), colClasses = "character")
  expect_identical(codes$label, c("A", "B", "C"))
  expect_identical(codes$code, c("1", "2", "3"))
  expect_identical(readLines(out)[-1], c("Locus one", "Pop", "1 , 001001", "pop1 , 001002", "Pop",
                                         "3 , 002003", "b , 003003"))
})
