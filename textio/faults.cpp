/*
 * Traps floating-point faults through SIGFPE and turns them into run-time error codes. The handler
 * jumps to the innermost catcher of the faulting thread if there is one; otherwise it writes the
 * report, flushes the outputs, and jumps to the harness target or ends the process. The catcher
 * and the armed flag belong to each thread, while the context text, the harness target and the
 * signal action are shared by the whole process.
 */
#include "textio/faults.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "textio/outputfile.h"
#include "textio/runerror.h"
#include "textio/textfile.h"

namespace {

char faultContext[512] = "";
sigjmp_buf* faultReturn = nullptr;
// Per thread because a jump may only land in a live frame of the stack it leaves.
thread_local sigjmp_buf* catcher = nullptr;
thread_local bool armed = false;

void writeAll(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, s, n);
        // A short write continues with the rest and an interrupted one is retried; on any other
        // failure the remaining text is dropped.
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            return;
        }
        s += k;
        n -= static_cast<std::size_t>(k);
    }
}

void writeStr(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

}  // namespace

// Async-signal-safe: the text is built by hand, as snprintf is not.
void writeFaultReport(int value) {
    char head[64];
    const char* digits = "0123456789ABCDEF";
    int k = 0;
    for (const char* p = "Runtime error "; *p; ++p) head[k++] = *p;
    char num[8];
    int m = 0;
    // The digits come out lowest first and are copied back in reverse: 207 is stored as 7, 0, 2.
    for (int v = value; v > 0; v /= 10) num[m++] = static_cast<char>('0' + v % 10);
    while (m > 0) head[k++] = num[--m];
    for (const char* p = " at $"; *p; ++p) head[k++] = *p;
    unsigned address = 0x00010000u + static_cast<unsigned>(value);
    // Eight hex digits, highest first: 207 is 0xCF, giving 000100CF.
    for (int shift = 28; shift >= 0; shift -= 4) head[k++] = digits[(address >> shift) & 15];
    head[k++] = '\n';
    writeAll(2, head, static_cast<std::size_t>(k));
    writeStr(2, runErrorText(value));
    if (faultContext[0] != '\0') {
        writeStr(2, " ");
        writeStr(2, faultContext);
    }
    writeStr(2, "\n\n");
}

namespace {

void faultHandler(int, siginfo_t* info, void*) {
    // Stays in force for any signal code that the switch does not name.
    int value = code(RunError::invalidOperation);
    if (info != nullptr) {
        switch (info->si_code) {
        case FPE_FLTDIV:
        case FPE_INTDIV: value = code(RunError::divisionByZero); break;
        case FPE_FLTOVF:
        case FPE_INTOVF: value = code(RunError::floatOverflow); break;
        default: break;
        }
    }
    if (catcher != nullptr) {
        // The jump leaves the thread with its exceptions masked, so the flag must drop for the
        // next catchArithmeticFaults to rearm.
        armed = false;
        siglongjmp(*catcher, value);
    }
    writeFaultReport(value);
    flushOpenOutputs();
    if (faultReturn != nullptr) siglongjmp(*faultReturn, value);
    removeUncommittedOutputs();
    _exit(value);
}

void unmask() {
    // Flags left by earlier masked operations are cleared first, since a pending one could trap as
    // soon as its exception is unmasked.
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
}

void installHandler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = faultHandler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
}

// rearm runs on every thread that catches faults and again after each caught fault, but the signal
// action is process-wide, so it installs it once.
std::once_flag handlerInstalled;

}  // namespace

void enableArithmeticFaults() {
    installHandler();
    unmask();
    armed = true;
}

void setFaultContext(const std::string& context) {
    // Longer text is cut to 511 bytes, leaving room for the terminator that writeFaultReport
    // relies on.
    std::size_t n = context.size() < sizeof faultContext - 1 ? context.size() : sizeof faultContext - 1;
    std::memcpy(faultContext, context.data(), n);
    faultContext[n] = '\0';
}

void arithmeticFault(int value) { throw RunFailure::fault(value); }

void setFaultReturn(sigjmp_buf* target) { faultReturn = target; }

namespace faults_detail {

sigjmp_buf*& threadCatcher() { return catcher; }

bool& threadArmed() { return armed; }

// After a jump out of the handler the thread runs with the handler's floating-point state, in
// which every exception is masked, and with the signal still blocked: unmask the three faults
// and unblock the signal.
void rearm() {
    std::call_once(handlerInstalled, installHandler);
    sigset_t fpe;
    sigemptyset(&fpe);
    sigaddset(&fpe, SIGFPE);
    // A fault raised while SIGFPE is blocked would kill the process without reaching the handler,
    // so this comes before unmasking.
    pthread_sigmask(SIG_UNBLOCK, &fpe, nullptr);
    unmask();
    armed = true;
}

}  // namespace faults_detail
