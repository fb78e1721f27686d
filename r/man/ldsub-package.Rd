\name{ldsub-package}
\alias{ldsub-package}
\alias{ldsub}
\docType{package}
\title{Composite linkage disequilibrium per subpopulation from R}
\description{
A thin layer over the \command{ldsub} program: \code{\link{ld_table}} runs
\command{ldsub table} on a genotype file or an adegenet \code{genind} object and returns its
tables as data frames, \code{\link{ld_plot}} draws them with \command{ldsub plot}, and
\code{\link{ld_convert}} writes a file with \command{ldsub convert}. The statistics are those of
the program; see its README for how every column is computed.

The program is found by \code{options(ldsub.path)}, the environment variable \env{LDSUB}, or the
\env{PATH} (\code{\link{ld_program}}).
}
\keyword{package}
