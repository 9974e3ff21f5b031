// A module for the engine modules' test whose loading takes as long as the test wants: its static
// constructor makes the file "$PELLARIN_TEST_MODULE_GATE.waiting" and returns only once the file
// named by $PELLARIN_TEST_MODULE_GATE exists (at once without the variable). It counts how often it
// was constructed.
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

} // namespace

extern "C" __attribute__((visibility("default"))) int pellarinGatedModuleConstructions()
{
    return constructions;
}
