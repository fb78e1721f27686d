\name{ld_convert}
\alias{ld_convert}
\title{Convert a genotype file or a genind}
\description{
Runs \command{ldsub convert}: writes \code{x} in the program's own input format (for its
interactive mode) or as a Genepop file, with \file{FILE.codes.tsv} (which code stands for
which allele) and \file{FILE.names.tsv} (the names that had to change) beside it.
}
\usage{
ld_convert(x, file, to = NULL, pops = NULL, loci = NULL, from = NULL, force = FALSE)
}
\arguments{
  \item{x}{the name of a genotype file, or an adegenet \code{genind} object (written as for
    \code{\link{ld_table}}).}
  \item{file}{the file to write.}
  \item{to}{\option{--to}: \code{"ldsub"} (the default of the program), \code{"genepop"} or
    \code{"vcf"} (with \file{FILE.popmap.tsv}).}
  \item{pops, loci}{what to write, as for \code{\link{ld_table}}.}
  \item{from}{the format of the file \code{x} (\option{--from}).}
  \item{force}{\code{TRUE} replaces outputs that exist (\option{--force}).}
}
\details{
For a \code{genind}, \file{FILE.codes.tsv} holds the genind's allele labels and
\file{FILE.names.tsv} its population and locus names, in place of the numbers and placeholders
of the temporary file the program read. The program reads the populations of \code{pop(x)}
from a population map, and every individual keeps its name, except in a Genepop output: there
the last individual of each population carries the population's name, as a Genepop file names
its populations.
}
\value{\code{file}, invisibly.}
\seealso{\code{\link{ld_table}}}
\examples{
if (!inherits(try(ld_program(), silent = TRUE), "try-error")) {
  cats <- system.file("extdata", "nancycats.gen", package = "ldsub")
  out <- ld_convert(cats, file.path(tempdir(), "cats.txt"), force = TRUE)
  print(readLines(out, n = 3))
}
}
