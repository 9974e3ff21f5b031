#pragma once

// A guard against a main thread that stands still while the gated module (gatedmodule.cpp) holds the
// system loader: after half a minute it opens the gate itself, by making the gate's file, and the
// test fails then. Make it before the gate closes: a new thread would wait for the held loader.

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

class GateGuard
{
public:
    explicit GateGuard(const QString &gateFile)
        : m_thread([this, gateFile](std::stop_token stop) {
            for (int turn = 0; turn < 600 && !stop.stop_requested(); ++turn)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!stop.stop_requested()) {
                m_opened = true;
                QFile(gateFile).open(QIODevice::WriteOnly);
            }
        })
    {}

    // Ends the guard; false when it had to open the gate.
    bool stop()
    {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
        return !m_opened;
    }

private:
    std::atomic<bool> m_opened = false;
    std::jthread m_thread; // last: it starts once the flag is there
};
