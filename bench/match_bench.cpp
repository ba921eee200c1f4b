// The wildcard matcher of the archive components against the plain
// backtracking matcher with the same rules, on the pair a crafted archive
// would use: a stored name of 30 '*' and a final b against a*a*a*...a.
// Prints both times and their ratio; the memoised matcher must stay well
// under a millisecond, also on specifications far too long for the peer.
//
//   match_bench [pairs of "a*" in the pattern for the peer, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MatchLiteral.h"
#include "NamesComponent.h"
#include "archive/AwkMain.h"

namespace {

std::string Spec(int pairs) {
    std::string spec;
    for (int i = 0; i < pairs; ++i) spec += "a*";
    return spec + "a";
}

// Best time of several runs, in milliseconds; the answer goes to *result.
template <typename F>
double BestMs(F&& f, int runs, bool* result) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        *result = f();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string name = std::string(30, '*') + "b";
    NamesComponent matcher;

    const std::string spec = Spec(pairs);
    bool peerAnswer = false, ourAnswer = true;
    const double peer = BestMs([&] { return literal::WildcardMatch(name, spec); }, 3, &peerAnswer);
    const double ours = BestMs([&] { return matcher.WildcardMatch(name, spec); }, 200, &ourAnswer);
    std::printf("name: 30 '*' and b; spec: %s\n", spec.c_str());
    std::printf("  literal recursive matcher: %12.4f ms  (%s)\n", peer, peerAnswer ? "match" : "no match");
    std::printf("  memoised matcher:          %12.4f ms  (%s)\n", ours, ourAnswer ? "match" : "no match");
    std::printf("  ratio literal / memoised:  %12.0f\n", peer / ours);

    // Specifications the literal matcher would not finish in a lifetime.
    double worst = 0;
    for (int longPairs : {10, 40}) {
        bool answer = true;
        const double ms = BestMs([&] { return matcher.WildcardMatch(name, Spec(longPairs)); }, 50, &answer);
        std::printf("  memoised, %3d pairs of a*:  %12.4f ms  (%s)\n", longPairs, ms, answer ? "match" : "no match");
        worst = std::max(worst, ms);
        if (answer) return 1;
    }

    const bool ok = peerAnswer == ourAnswer && std::max(ours, worst) < 1.0;
    std::printf("%s\n", ok ? "OK: same answer, memoised matcher under 1 ms" : "FAIL");
    return ok ? 0 : 1;
}
