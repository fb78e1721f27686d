test_that("ld_plot draws the summary figure, or the panels when options choose panels", {
  skip_without_program()
  result <- ld_table(cats_file())
  prefix <- attr(result, "ldsub")$prefix
  # Each figure byte for byte as the program draws it from the table named.
  cases <- list(
    list(args = list(), table = "summary", options = character()),
    list(args = list(value = "within"), table = "summary", options = c("--value", "within")),
    list(args = list(figure = "panels"), table = "pairs", options = character()),
    list(args = list(pops = c("P01", "P02"), value = "q", scope = "subpop"), table = "pairs",
         options = c("--value", "q", "--pops", "P01,P02", "--scope", "subpop")),
    list(args = list(scope = "combined"), table = "pairs", options = c("--scope", "combined")),
    list(args = list(value = "r", width_mm = 85), table = "pairs",
         options = c("--value", "r", "--width-mm", "85")),
    list(args = list(marks = "none"), table = "pairs", options = c("--marks", "none"))
  )
  for (case in cases) {
    svg <- tempfile(fileext = ".svg")
    expect_identical(do.call(ld_plot, c(list(result, svg), case$args)), svg)
    direct <- tempfile(fileext = ".svg")
    ldsub:::ld_run(ld_program(), "plot", c(paste0(prefix, ".", case$table, ".tsv"), "-o", direct,
                                          case$options))
    expect_identical(readBin(svg, "raw", 1e7), readBin(direct, "raw", 1e7),
                     label = paste(names(case$args), collapse = ","))
  }
  panels <- readLines(svg <- ld_plot(result, tempfile(fileext = ".svg"), pops = "P02"), warn = FALSE)
  expect_match(panels[1], "^<(\\?xml|svg)")
  expect_true(any(grepl("P02", panels, fixed = TRUE)))
  expect_false(any(grepl("P03", panels, fixed = TRUE)))
  expect_error(ld_plot(result, svg, pops = "P02"), "exists", class = "ldsub_error")
  expect_error(ld_plot(result, svg, figure = "summary", pops = 1:2, scope = "subpop"),
               "pops, scope choose the panels of the pairs table; the summary figure is one matrix")
  expect_error(ld_plot(result, svg, figure = "map"), "figure must be")
  expect_error(ld_plot(result, svg, force = TRUE, value = "nothing"), "status 64", class = "ldsub_error")
  # A result without a summary table draws its panels, and has no summary figure.
  no_summary <- result
  no_summary$summary <- NULL
  svg <- tempfile(fileext = ".svg")
  ld_plot(no_summary, svg)
  direct <- tempfile(fileext = ".svg")
  ldsub:::ld_run(ld_program(), "plot", c(paste0(prefix, ".pairs.tsv"), "-o", direct))
  expect_identical(readLines(svg), readLines(direct))
  expect_error(ld_plot(no_summary, svg, figure = "summary"), "no summary table")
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
  # A VCF keeps the individuals' names; its population map names their populations.
  vcf <- tempfile(fileext = ".vcf")
  ld_convert(x, vcf, to = "vcf")
  expect_identical(readLines(paste0(vcf, ".popmap.tsv")),
                   c("sample\tpopulation", "1\tpop1", "2\tpop1", "3\tb", "4\tb"))
  expect_identical(strsplit(grep("^#CHROM", readLines(vcf), value = TRUE), "\t")[[1]][-(1:9)],
                   c("1", "2", "3", "4"))
})
