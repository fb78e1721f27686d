#include "stats/pvalue.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/math/special_functions/gamma.hpp>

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

// Evaluated in double throughout: the library's default would carry a double evaluation out in
// extended precision, five times slower, for digits that no table prints (the two agree to about
// 1e-14 relative; the tests hold them to it).
using DoublePolicy = boost::math::policies::normalise<QuietPolicy, boost::math::policies::promote_double<false>>::type;

double gammaQ(double chisq, int64_t df) {
    return boost::math::gamma_q(static_cast<double>(df) / 2, chisq / 2, DoublePolicy());
}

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
