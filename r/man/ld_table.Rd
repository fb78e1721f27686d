\name{ld_table}
\alias{ld_table}
\alias{print.ldsub_table}
\title{Linkage disequilibrium tables of a genotype file or a genind}
\description{
Runs \command{ldsub table} and returns every table it wrote as a data frame.
}
\usage{
ld_table(x, pops = NULL, loci = NULL, scope = NULL, alleles = NULL, tables = NULL,
         permutations = NULL, stop_after = NULL, statistic = NULL, alpha = NULL,
         seed = NULL, threads = NULL, popmap = NULL, locus_map = NULL, from = NULL,
         dir = NULL, force = FALSE)

\method{print}{ldsub_table}(x, \dots)
}
\arguments{
  \item{x}{the name of a genotype file in a format the program reads (its own, Genepop, FSTAT,
    VCF or BCF, STRUCTURE, Arlequin), or an adegenet \code{genind} object of diploid
    codominant genotypes. For \code{print}, a result of \code{ld_table}.}
  \item{pops, loci}{populations and loci to analyse: a vector of names, 1-based positions or
    ranges such as \code{"1-20"} (\option{--pops}, \option{--loci}).}
  \item{scope}{the scopes of the pairs table: any of \code{"subpop"}, \code{"pooled"},
    \code{"combined"} (\option{--scope}).}
  \item{alleles}{\code{TRUE} also writes the table of allele pairs (\option{--alleles}).}
  \item{tables}{the tables to write, a vector of their names (\option{--tables}, in program
    versions that have it).}
  \item{permutations}{the most shuffles per test (\option{--permutations}; the program's
    default 9999, \code{0} leaves the permutation columns out).}
  \item{stop_after}{\option{--stop-after}: the hits after which a test stops shuffling
    (default 20; \code{0}: every test takes all its shuffles).}
  \item{statistic}{\option{--statistic}: \code{"t2"} (the default), \code{"chisq"} or
    \code{"t2-common"}.}
  \item{alpha}{\option{--alpha}, the level that the summary counts at.}
  \item{seed}{the seed of the shuffles (\option{--seed}); give seeds beyond 2^53 as a
    string of digits.}
  \item{threads}{the number of threads (\option{--threads}; default every core).}
  \item{popmap, locus_map}{files of a population map (lines of sample, tab, population) and a
    locus map (locus, tab, chromosome, tab, position) (\option{--popmap}, \option{--locus-map}).
    A \code{popmap} given with a \code{genind} replaces \code{pop(x)}.}
  \item{from}{the format of the file \code{x} (\option{--from}); not for a \code{genind}.}
  \item{dir}{the directory the tables are written to, created if need be; by default a
    temporary one, removed when the result is garbage-collected or the session ends.}
  \item{force}{\code{TRUE} replaces tables that exist in \code{dir} (\option{--force}).}
  \item{\dots}{not used.}
}
\details{
Each argument that is not \code{NULL} becomes the command-line option of the same name
(underscores as hyphens): vectors as comma-separated lists, \code{TRUE} as a flag, numbers as
their digits. The options are checked by the program; options that an older program does not
know end in its usage error.

A \code{genind} is written to a temporary Genepop file with 3-digit alleles, with a population
map of \code{pop(x)} beside it (\option{--popmap}), so that the names of \code{pop(x)} reach the
tables on disk, \code{\link{ld_plot}} and the names given in \code{pops}. Populations follow
the order of their first individuals, each population's individuals in their order. Every
individual keeps its name (a comma in it written as \code{;}, blanks at either end dropped,
repeated names made unique with \code{~1}, \code{~2}, as the map matches by name). A genind
without populations is one population, \code{"pop1"}. With \code{popmap}, the user's map gives
the populations instead, by the individuals' names (which must then be unique). Names that a
table cell or a \option{--pops} list cannot hold as they are (a comma, a double quote, a control character, blanks at
either end, a word read as missing such as \code{"NA"}, a locus name starting with
\code{"pop"}) are written as placeholders (\code{pop2}, \code{locus3}) and the returned tables
carry the genind's names; the files on disk and the figures keep the placeholders. Allele labels
that are numbers from 1 to 999 are written as themselves; the labels of any other locus get
codes 1..k in the order of their values (when all are numbers) or of their text, and the
returned tables carry the labels in \code{allele}, \code{allele_a} and \code{allele_b}. A genind
does not hold the order of the two alleles of a genotype; none of the statistics depends on it.

The tables read are the \code{PREFIX.NAME.tsv} files that the run wrote (older files in
\code{dir} are left out). Text columns (\code{scope}, \code{population}, the loci, the alleles,
\code{status}, ...) stay text, so that allele \code{"091"} and population \code{"12"} keep their
spelling; numbers are read as \code{\link[utils]{read.delim}} reads them, \code{NA} where the
table says \code{NA}.

A run that fails raises an error of class \code{ldsub_error} whose message holds the program's
own message, with \code{status} (the program's exit status) and \code{output} (its lines on
standard error); the temporary files are removed.
}
\value{
A named list of data frames of class \code{ldsub_table}: \code{pairs}, \code{summary} (when the
program writes one), \code{ohta}, \code{freq}, \code{allele_pairs} (with \code{alleles = TRUE}),
\code{run}, then any other table the program wrote, by name. \code{print} shows the input, the
run summary the program printed, the tables and where their files are.
}
\seealso{\code{\link{ld_plot}}, \code{\link{ld_convert}}, \code{\link{ld_program}}}
\examples{
if (!inherits(try(ld_program(), silent = TRUE), "try-error")) {
  cats <- system.file("extdata", "nancycats.gen", package = "ldsub")
  result <- ld_table(cats, pops = 1:4, threads = 2)
  print(result)
  print(head(result$pairs))
  if (requireNamespace("adegenet", quietly = TRUE)) {
    x <- suppressWarnings(adegenet::read.genepop(cats, ncode = 3, quiet = TRUE))
    combined <- ld_table(x, scope = "combined", threads = 2)$pairs
    print(head(combined[order(combined$p), ]))
  }
}
}
