#include "stats/pvalue.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include <boost/math/special_functions/gamma.hpp>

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

// Masks the floating-point traps that are enabled for its lifetime and then enables them again:
// the series and continued fractions of the incomplete gamma function may overflow or underflow
// in intermediate steps that they then discard, which must not end a run whose faults trap.  A
// flag of an enabled trap raised meanwhile is cleared first, so that it cannot fire afterwards.
// Reading and setting the trap masks is cheap beside saving and loading the whole environment;
// the flags of the masked exceptions (inexact, underflow) are left as they are, since nothing
// reads them.
class MaskedTraps {
public:
    MaskedTraps() : enabled_(fegetexcept()) {
        if (enabled_ != 0) fedisableexcept(enabled_);
    }
    ~MaskedTraps() {
        if (enabled_ == 0) return;
        if (std::fetestexcept(enabled_) != 0) std::feclearexcept(enabled_);
        feenableexcept(enabled_);
    }
    MaskedTraps(const MaskedTraps&) = delete;
    MaskedTraps& operator=(const MaskedTraps&) = delete;

private:
    int enabled_;
};

}  // namespace

double chiSquareUpperTail(double chisq, int64_t df) {
    if (std::isnan(chisq) || df < 1) return std::numeric_limits<double>::quiet_NaN();
    if (!(chisq > 0)) return 1;
    if (std::isinf(chisq)) return 0;
    MaskedTraps masked;
    const double q = boost::math::gamma_q(static_cast<double>(df) / 2, chisq / 2, QuietPolicy());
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
