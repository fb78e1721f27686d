#include "stats/pvalue.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/series.hpp>
#include <boost/version.hpp>

#include "textio/faults.h"

namespace {

// Errors come back as values (a NaN, an infinity, 0), never as exceptions or errno.
using QuietPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>>;

// Masks every floating-point trap for its lifetime and then restores the caller's environment,
// dropping the flags raised meanwhile: the series and continued fractions of the incomplete gamma
// function may overflow or underflow in intermediate steps that they then discard, which must not
// end a run whose faults trap.
class MaskedTraps {
public:
    MaskedTraps() { std::feholdexcept(&saved_); }
    ~MaskedTraps() { std::fesetenv(&saved_); }
    MaskedTraps(const MaskedTraps&) = delete;
    MaskedTraps& operator=(const MaskedTraps&) = delete;

private:
    std::fenv_t saved_;
};

double generalGammaQ(double chisq, int64_t df) {
    return boost::math::gamma_q(static_cast<double>(df) / 2, chisq / 2, QuietPolicy());
}

#if BOOST_VERSION == 107400
// One degree of freedom, the most frequent by far (every biallelic pair, every allele pair): Q(1/2,
// x) at x = chisq / 2 evaluated step for step as gamma_q evaluates it for a = 1/2, without what
// it does again at every call for the same a.  Above x = 0.2 that is erfc(sqrt x); at or below it,
// the series for P, begun at -1/(a prefix) so that its sum is -Q / (a prefix) at once, with the
// prefix x^a e^-x / Gamma(a) (Gamma(1/2) here evaluated once, by the same function).  The choice
// of method, which gamma_q makes with a logarithm, is the same throughout (-0.4 / log x < 1/2 for
// every x below 0.2).  The steps are those of this version of the library (1.74), and the tests
// hold the results to gamma_q's own, bit for bit; any other version takes gamma_q itself.
using Forwarding = boost::math::policies::normalise<
    QuietPolicy, boost::math::policies::promote_float<false>, boost::math::policies::promote_double<false>,
    boost::math::policies::discrete_quantile<>, boost::math::policies::assert_undefined<>>::type;

// The terms of the series for the lower incomplete gamma function: 1, z / (a + 1), ...
struct LowerSeries {
    using result_type = long double;
    long double a, z, term;
    long double operator()() {
        const long double r = term;
        a += 1;
        term *= z / a;
        return r;
    }
};

double upperTailOneDf(double chisq) {
    const double half = chisq / 2;
    const long double x = half;
    long double result;
    bool invert = true;
    if (half > 0.2) {
        result = boost::math::erfc(std::sqrt(x), Forwarding());
        invert = false;
    } else {
        // Evaluated once, with the traps masked: no fault may leave its initialisation half done.
        static const long double gammaHalf = [] {
            MaskedTraps masked;
            return boost::math::tgamma(0.5L, Forwarding());
        }();
        const long double a = 0.5L;
        result = std::pow(x, a) * std::exp(-x) / gammaHalf;
        if (result != 0) {
            long double init = 1;
            init /= result;
            init *= -a;
            LowerSeries series{a, x, 1};
            std::uintmax_t terms = boost::math::policies::get_max_series_iterations<Forwarding>();
            result *= boost::math::tools::sum_series(
                          series, boost::math::policies::get_epsilon<long double, Forwarding>(), terms, init) /
                      a;
            invert = false;
            result = -result;
        }
    }
    if (result > 1) result = 1;
    if (invert) result = 1 - result;
    return static_cast<double>(result);
}

double gammaQ(double chisq, int64_t df) { return df == 1 ? upperTailOneDf(chisq) : generalGammaQ(chisq, df); }
#else
double gammaQ(double chisq, int64_t df) { return generalGammaQ(chisq, df); }
#endif

// The x87 unit reports an exception of its last instruction at its next one: one more extended
// operation makes an exception of the evaluation trap here rather than in whatever runs next.
void settleExtendedFaults() {
    volatile long double probe = 1;
    probe = probe * 1;
}

}  // namespace

double chiSquareUpperTail(double chisq, int64_t df) {
    if (std::isnan(chisq) || df < 1) return std::numeric_limits<double>::quiet_NaN();
    if (!(chisq > 0)) return 1;
    if (std::isinf(chisq)) return 0;
    // Changing the trap masks costs more than most evaluations, and few evaluations raise an
    // exception that traps.  So one is tried with the traps as the thread has them, and only one
    // that traps is evaluated again with every trap masked: masks change nothing in an evaluation
    // that raises no exception they govern, so both ways give the value the masked one gives.
    double q = 0;
    if (fegetexcept() == 0) {
        q = gammaQ(chisq, df);
    } else if (!faults_detail::threadArmed() || catchArithmeticFaults([&] {
                                                    q = gammaQ(chisq, df);
                                                    settleExtendedFaults();
                                                }) != 0) {
        MaskedTraps masked;
        q = gammaQ(chisq, df);
    }
    // Only a failure of the evaluation could give a value outside [0, 1].
    if (std::isnan(q)) return q;
    if (q < 0) return 0;
    if (q > 1) return 1;
    return q;
}

double pvalue_detail::libraryUpperTail(double chisq, int64_t df) {
    if (std::isnan(chisq) || df < 1) return std::numeric_limits<double>::quiet_NaN();
    if (!(chisq > 0)) return 1;
    if (std::isinf(chisq)) return 0;
    const double q = generalGammaQ(chisq, df);
    if (std::isnan(q)) return q;
    return q < 0 ? 0 : q > 1 ? 1 : q;
}

FisherCombination fisherCombination(const double* p, std::size_t k) {
    FisherCombination c;
    if (k == 0) {
        c.p = std::numeric_limits<double>::quiet_NaN();
        return c;
    }
    double sum = 0;
    for (std::size_t i = 0; i < k; ++i) sum += std::log(p[i] < 1e-300 ? 1e-300 : p[i]);
    c.chisq = sum < 0 ? -2 * sum : 0.0;  // never -0
    c.df = 2 * static_cast<int64_t>(k);
    c.p = chiSquareUpperTail(c.chisq, c.df);
    return c;
}
