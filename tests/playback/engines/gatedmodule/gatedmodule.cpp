// A module for the engine modules' tests whose loading takes as long as the test wants, at one of
// two moments of the load. Its static constructor makes the file "$PELLARIN_TEST_MODULE_GATE.waiting"
// and returns only once the file named by $PELLARIN_TEST_MODULE_GATE exists (at once without the
// variable): the loader then holds its lock for loads and look-ups. Earlier, while the loader
// relocates the module, a function resolved at load (an indirect function) can wait as well
// (pellarinGatedModuleResolveAnswer): the loader then also holds its lock for the thread-local
// storage that every new thread sets up. It counts how often it was constructed.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::atomic<int> constructions = 0;

struct Gate
{
    Gate()
    {
        ++constructions;
        const char *gate = std::getenv("PELLARIN_TEST_MODULE_GATE");
        if (gate)
            std::ofstream(std::string(gate) + ".waiting");
        while (gate && !std::filesystem::exists(gate))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

const Gate gate;

int answer()
{
    return 42;
}

} // namespace

// Runs while the loader relocates the module, before its own calls to other libraries are bound:
// so it calls nothing but the kernel. It waits only where the current folder holds the file
// "pellarin-relocation-gate.armed": it makes "pellarin-relocation-gate.waiting" and returns once
// "pellarin-relocation-gate.open" exists.
#if defined(__x86_64__)
[[gnu::always_inline]] inline long kernelCall(long number, long first, long second = 0, long third = 0)
{
    long result = 0;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(first), "S"(second), "d"(third)
                 : "rcx", "r11", "memory");
    return result;
}

extern "C" int (*pellarinGatedModuleResolveAnswer())()
{
    constexpr long access = 21, open = 2, close = 3, nanosleep = 35;
    if (kernelCall(access, long("pellarin-relocation-gate.armed"), 0) != 0)
        return answer;
    const long waiting =
        kernelCall(open, long("pellarin-relocation-gate.waiting"), 0101 /* O_WRONLY|O_CREAT */, 0600);
    if (waiting >= 0)
        kernelCall(close, waiting);
    const long pause[2] = {0, 5000000};
    while (kernelCall(access, long("pellarin-relocation-gate.open"), 0) != 0)
        kernelCall(nanosleep, long(pause), 0);
    return answer;
}
#else
extern "C" int (*pellarinGatedModuleResolveAnswer())()
{
    return answer;
}
#endif

extern "C" __attribute__((visibility("default"), ifunc("pellarinGatedModuleResolveAnswer"))) int
pellarinGatedModuleAnswer();

extern "C" __attribute__((visibility("default"))) int pellarinGatedModuleConstructions()
{
    return constructions + pellarinGatedModuleAnswer() * 0;
}
