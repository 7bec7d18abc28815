// Command-line handling shared by the benchmark programs.
//
//   const BenchArgs args(argc, argv, kUsage, 2);   // at most 2 arguments
//   const int rounds = args.Int(0, 5, 1);          // first argument, default 5, at least 1
//
// "--help" or "-h" anywhere prints the usage to standard output and exits
// with 0. An argument that cannot be parsed whole (a number with trailing
// text, out of range, an unknown option, one argument too many) prints what
// is wrong and the usage to standard error and exits with 2, so a benchmark
// never runs with a value it guessed.
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class BenchArgs {
public:
    BenchArgs(int argc, char** argv, const char* usage, std::size_t maxArguments)
        : mProgram(argc > 0 ? argv[0] : "bench"), mUsage(usage)
    {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
                std::fputs(mUsage, stdout);
                std::exit(0);
            }
            mArgs.push_back(argv[i]);
        }
        for (const std::string& a : mArgs)
            if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.')
                Fail("unknown option \"" + a + "\"");
        if (mArgs.size() > maxArguments)
            Fail("too many arguments");
    }

    std::size_t Count() const { return mArgs.size(); }
    bool Has(std::size_t i) const { return i < mArgs.size(); }
    const std::string& Text(std::size_t i) const { return mArgs.at(i); }
    // True when argument i is the given word.
    bool Is(std::size_t i, const char* word) const { return Has(i) && mArgs[i] == word; }

    // Argument i as a whole decimal number in [min, max]; the fallback when absent.
    long Int(std::size_t i, long fallback, long min = LONG_MIN, long max = LONG_MAX) const
    {
        if (!Has(i))
            return fallback;
        const char* text = mArgs[i].c_str();
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || errno == ERANGE)
            Fail("\"" + mArgs[i] + "\" is not a whole number");
        if (value < min || value > max)
            Fail("\"" + mArgs[i] + "\" is out of range (" + std::to_string(min) + " to " + std::to_string(max) +
                 ")");
        return value;
    }

    // Argument i as a finite decimal number in [min, max]; the fallback when absent.
    double Real(std::size_t i, double fallback, double min, double max) const
    {
        if (!Has(i))
            return fallback;
        const char* text = mArgs[i].c_str();
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(text, &end);
        if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value))
            Fail("\"" + mArgs[i] + "\" is not a number");
        if (value < min || value > max)
            Fail("\"" + mArgs[i] + "\" is out of range");
        return value;
    }

    // Refuses the command line with a reason.
    [[noreturn]] void Fail(const std::string& why) const
    {
        std::fprintf(stderr, "%s: %s\n%s", mProgram, why.c_str(), mUsage);
        std::exit(2);
    }

private:
    const char* mProgram;
    const char* mUsage;
    std::vector<std::string> mArgs;
};
