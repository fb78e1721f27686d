\name{ld_plot}
\alias{ld_plot}
\title{The summary figure or the heat maps of a result of ld_table}
\description{
Runs \command{ldsub plot} on a table that a result of \code{\link{ld_table}} kept and writes an
SVG picture: the summary figure of the summary table (one locus by locus matrix), or the heat
maps of the pairs table (one panel per population, pooled and combined).
}
\usage{
ld_plot(result, file, figure = NULL, value = NULL, alpha = NULL, pops = NULL,
        scope = NULL, force = FALSE, ...)
}
\arguments{
  \item{result}{a result of \code{\link{ld_table}} whose files still exist.}
  \item{file}{the picture to write (an SVG file).}
  \item{figure}{\code{"summary"}: the figure of the summary table; \code{"panels"}: the heat
    maps of the pairs table. By default the panels when an option that chooses panels is given
    (\code{pops}, \code{scope}, \code{marks}, or a \code{value} of \code{"p"}, \code{"q"} or
    \code{"r"}) or the run wrote no summary table, else the summary figure. Panel options with
    \code{figure = "summary"} are an error.}
  \item{value}{\option{--value}: what colours the cells: \code{"perm"}, \code{"p"},
    \code{"q"}, \code{"r"} for the panels; \code{"within"} for the summary figure.}
  \item{alpha}{\option{--alpha}: the level of the marks.}
  \item{pops}{the populations to draw: names (of the genind, for a genind's result) or 1-based
    positions (\option{--pops}).}
  \item{scope}{the scopes to draw (\option{--scope}).}
  \item{force}{\code{TRUE} replaces a picture that exists (\option{--force}).}
  \item{\dots}{further options of \command{ldsub plot}, named as the option without its dashes,
    underscores for hyphens: \code{width_mm = 180} gives \option{--width-mm 180}.}
}
\value{\code{file}, invisibly.}
\seealso{\code{\link{ld_table}}}
\examples{
if (!inherits(try(ld_program(), silent = TRUE), "try-error")) {
  cats <- system.file("extdata", "nancycats.gen", package = "ldsub")
  result <- ld_table(cats, threads = 2)
  ld_plot(result, file.path(tempdir(), "cats-summary.svg"), force = TRUE)
  ld_plot(result, file.path(tempdir(), "cats.svg"), pops = 1:4, force = TRUE)
}
}
