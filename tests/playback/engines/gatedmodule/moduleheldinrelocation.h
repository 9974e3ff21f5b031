#pragma once

// A fresh copy of the gated module (gatedmodule.cpp) whose load stands still while the system loader
// relocates it: the loader then holds its lock for loads and look-ups and the one for the
// thread-local storage every new thread sets up. The copy waits only where the current folder arms
// it, so the folder is changed for the hold's lifetime. A GateGuard opens the gate after 30 s
// should the main thread stand still.
//
//   ModuleHeldInRelocation held(this);
//   QVERIFY(held.waitUntilHeld());
//   ... what must not wait for the load ...
//   QVERIFY(held.stopGuard());   // the guard did not have to open the gate
//   held.open();
//   QTRY_VERIFY_WITH_TIMEOUT(held.loaded().has_value(), 20000);

#include "gateguard.h"
#include "playback/core/modulelibrary.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

class ModuleHeldInRelocation
{
public:
    explicit ModuleHeldInRelocation(QObject *context)
        : m_previousFolder(QDir::currentPath())
    {
        const QString name = QStringLiteral("pellarin-test-mapped");
        QFile::copy(QStringLiteral(PELLARIN_TEST_MODULE_DIR "/pellarin-test-gated.so"),
                    m_modules.filePath(name + QStringLiteral(".so")));
        QDir::setCurrent(m_gate.path());
        QFile(QStringLiteral("pellarin-relocation-gate.armed")).open(QIODevice::WriteOnly);
        m_guard =
            std::make_unique<GateGuard>(m_gate.filePath(QStringLiteral("pellarin-relocation-gate.open")));
        qputenv("PELLARIN_MODULE_DIR", m_modules.path().toUtf8());
        ModuleLibrary::loadInBackground(
            name, "pellarinGatedModuleConstructions", context,
            [loaded = m_loaded](QFunctionPointer function) { *loaded = function != nullptr; });
    }

    ~ModuleHeldInRelocation()
    {
        stopGuard();
        open();
        if (!QTest::qWaitFor([this] { return m_loaded->has_value(); }, 20000))
            qWarning("the held module's load had not ended 20 s after its gate opened");
        qunsetenv("PELLARIN_MODULE_DIR");
        QDir::setCurrent(m_previousFolder);
    }

    ModuleHeldInRelocation(const ModuleHeldInRelocation &) = delete;
    ModuleHeldInRelocation &operator=(const ModuleHeldInRelocation &) = delete;

    // True once the loader stands in the module's relocation.
    bool waitUntilHeld()
    {
        const QString waiting = m_gate.filePath(QStringLiteral("pellarin-relocation-gate.waiting"));
        return QTest::qWaitFor([&waiting] { return QFile::exists(waiting); }, 20000);
    }

    // Ends the guard; false when it had to open the gate, the main thread having stood still.
    bool stopGuard() { return m_guard->stop(); }

    void open()
    {
        QFile(m_gate.filePath(QStringLiteral("pellarin-relocation-gate.open"))).open(QIODevice::WriteOnly);
    }

    // Empty until the load has ended; then whether the module was loaded.
    const std::optional<bool> &loaded() const { return *m_loaded; }

private:
    QTemporaryDir m_modules;
    QTemporaryDir m_gate;
    QString m_previousFolder;
    // Shared with the load's callback, which may come after this hold should the load outlast it.
    std::shared_ptr<std::optional<bool>> m_loaded = std::make_shared<std::optional<bool>>();
    std::unique_ptr<GateGuard> m_guard;
};
