\name{ld_program}
\alias{ld_program}
\title{Where the ldsub program is}
\description{
The path of the \command{ldsub} program that the functions of this package run.
}
\usage{
ld_program()
}
\details{
Looked for in this order: \code{options(ldsub.path = "/path/to/ldsub")}; the environment
variable \env{LDSUB}; \command{ldsub} on the \env{PATH}. An option or variable that names no
executable file is an error (the next place is not tried); when none of the three gives the
program, one error says how to set it.
}
\value{The path of the program, a character string.}
\examples{
path <- tryCatch(ld_program(), error = conditionMessage)
path
}
