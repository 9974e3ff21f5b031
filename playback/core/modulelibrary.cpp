#include "playback/core/modulelibrary.h"

#include "data/util/diagnostics.h"
#include "playback/core/modulefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#ifndef PELLARIN_BUILD_MODULE_DIR
#define PELLARIN_BUILD_MODULE_DIR ""
#endif

namespace {

// Guards the record of loaded modules only, never a load, so a module loaded before is found at once
// while another one loads.
std::mutex loadedMutex;

// Loaded modules are never unloaded: what they made lives as long as the program.
QHash<QString, QLibrary *> &loadedModules()
{
    static QHash<QString, QLibrary *> modules;
    return modules;
}

QLibrary *recordedModule(const QString &name)
{
    std::lock_guard lock(loadedMutex);
    return loadedModules().value(name);
}

// The first record of a module wins; a second load of the same file only raised the system's
// count on it, so the spare handle simply goes.
QLibrary *recordModule(const QString &name, std::unique_ptr<QLibrary> library)
{
    std::lock_guard lock(loadedMutex);
    if (QLibrary *recorded = loadedModules().value(name))
        return recorded;
    return loadedModules().insert(name, library.release()).value();
}

// Runs the module's set-up function, if it has one; empty when the module is ready.
QString setUp(QLibrary &library)
{
    const auto setUpModule =
        reinterpret_cast<ModuleLibrary::ModuleSetUp>(library.resolve(ModuleLibrary::moduleSetUpName));
    if (!setUpModule)
        return {};
    QString failure;
    if (setUpModule(&failure))
        return {};
    return failure.isEmpty() ? QStringLiteral("its set-up failed") : failure;
}

QLibrary *loadedModule(const QString &name)
{
    if (QLibrary *library = recordedModule(name))
        return library;
    const QString file = ModuleLibrary::locate(name);
    if (file.isEmpty()) {
        printWarning(QStringLiteral("module ") + name + QStringLiteral(" not found in ") +
                     ModuleLibrary::searchPath().join(QStringLiteral(", ")));
        return nullptr;
    }
    // The loader does not refuse a file cut short: it maps it and dies at the first page past its end.
    if (const QString fault = ModuleFile::faultOf(file); !fault.isEmpty()) {
        printWarning(QStringLiteral("module ") + name + QStringLiteral(" not loaded from ") + file +
                     QStringLiteral(": ") + fault);
        return nullptr;
    }
    auto library = std::make_unique<QLibrary>(file);
    // Every function binding of the module and the libraries it brings is made here, on the loading
    // thread: a binding made lazily on its first call waits for any other module being loaded
    // meanwhile, and the first calls come from the main thread.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    QElapsedTimer clock;
    clock.start();
    if (!library->load()) {
        printWarning(QStringLiteral("module ") + name + QStringLiteral(" not loaded from ") + file +
                     QStringLiteral(": ") + library->errorString());
        return nullptr;
    }
    if (const QString failure = setUp(*library); !failure.isEmpty()) {
        printWarning(QStringLiteral("module ") + name + QStringLiteral(" not set up from ") + file +
                     QStringLiteral(": ") + failure);
        return nullptr;
    }
    printDiagnostic(QStringLiteral("## module %1 loaded in %2 ms")
                        .arg(name)
                        .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1));
    return recordModule(name, std::move(library));
}

// The loading thread: one, made at the first load asked for and kept until the application quits.
// The system loader runs one load at a time anyway, and a thread made while a module is being mapped
// waits for it (a new thread's thread-local storage is set up under the loader's lock), so the main
// thread makes no thread per load. The outcomes are told on the main thread once nothing more is
// left to load: what a caller then does with its module (an engine makes its own threads) never
// waits for another module being mapped. Lives on the main thread and is never destroyed, so the
// loading thread can always post to it. When the application quits, the load under way is waited for
// a while (a load cannot be broken off); when its object goes, to the end, before anything a load
// might touch (the logging categories among them) is torn down.
class BackgroundLoads : public QObject
{
public:
    static BackgroundLoads &instance()
    {
        if (!made())
            made() = new BackgroundLoads();
        return *made();
    }

    // Null until the first load is asked for.
    static BackgroundLoads *&made()
    {
        static BackgroundLoads *loads = nullptr;
        return loads;
    }

    void start(const QString &name, const char *symbol, QObject *context,
               std::function<void(QFunctionPointer)> done)
    {
        if (m_closed || m_outlastedQuit)
            return;
        const QString key = name + QLatin1Char('/') + QLatin1String(symbol);
        m_waiting.push_back({key, context, std::move(done)});
        if (m_asked.contains(key))
            return;
        m_asked.insert(key);
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back({key, name, QByteArray(symbol)});
        }
        m_wake.notify_one();
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
    }

    // Whether the load under way when the application quit has still not returned.
    bool loadOutlastedQuit() { return m_outlastedQuit && !stop(std::chrono::milliseconds(0)); }

private:
    struct Job
    {
        QString key; // the module's name and the function's
        QString name;
        QByteArray symbol;
    };
    struct Outcome
    {
        QString key;
        QFunctionPointer function;
    };
    struct Waiting
    {
        QString key;
        QPointer<QObject> context;
        std::function<void(QFunctionPointer)> done;
    };

    BackgroundLoads()
    {
        QCoreApplication *application = QCoreApplication::instance();
        moveToThread(application->thread());
        connect(application, &QCoreApplication::aboutToQuit, this,
                [this] { m_outlastedQuit = !stop(ModuleLibrary::quitWaitForLoad); });
        qAddPostRoutine([] { instance().close(); });
    }

    // The loading thread.
    void work()
    {
        std::vector<Outcome> outcomes;
        std::unique_lock lock(m_queueMutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                break; // the loads not begun are dropped
            const Job job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            outcomes.push_back({job.key, ModuleLibrary::resolve(job.name, job.symbol.constData())});
            lock.lock();
            if (m_queue.empty()) {
                QMetaObject::invokeMethod(
                    this, [this, told = std::exchange(outcomes, {})] { deliver(told); },
                    Qt::QueuedConnection);
            }
        }
        m_workerEnded = true;
        m_ended.notify_all();
    }

    void deliver(const std::vector<Outcome> &outcomes)
    {
        for (const Outcome &outcome : outcomes) {
            m_asked.remove(outcome.key);
            std::vector<Waiting> waiting;
            std::erase_if(m_waiting, [&](Waiting &entry) {
                if (entry.key != outcome.key)
                    return false;
                waiting.push_back(std::move(entry));
                return true;
            });
            for (const Waiting &entry : waiting) {
                if (entry.context)
                    entry.done(outcome.function);
            }
        }
    }

    // Ends the loading thread: those not begun are dropped, and the load under way, which cannot be
    // broken off, is waited for, at most for `limit` when one is given. Whether the thread has ended;
    // if not, it ends by itself once its load returns. Outcomes already told are delivered if the
    // event loop runs again, and a load asked for after the thread has ended starts it anew.
    bool stop(std::optional<std::chrono::milliseconds> limit)
    {
        if (!m_worker.joinable())
            return true;
        {
            std::unique_lock lock(m_queueMutex);
            m_stopping = true;
            m_wake.notify_one();
            const auto ended = [this] { return m_workerEnded; };
            if (!limit)
                m_ended.wait(lock, ended);
            else if (!m_ended.wait_for(lock, *limit, ended))
                return false;
        }
        m_worker.join();
        std::lock_guard lock(m_queueMutex);
        m_stopping = false;
        m_workerEnded = false;
        m_queue.clear();
        m_asked.clear();
        m_outlastedQuit = false;
        return true;
    }

    // The application object goes: no load starts any more, and the one under way is waited for.
    void close()
    {
        m_closed = true;
        stop(std::nullopt);
        m_waiting.clear();
    }

    // Main thread only, like everything of this object but the queue.
    QSet<QString> m_asked; // on their way: asked for and not yet told
    std::vector<Waiting> m_waiting;
    bool m_closed = false;
    // The application quit while a load was still under way: none starts until it has returned.
    bool m_outlastedQuit = false;
    std::thread m_worker;
    // Shared with the loading thread.
    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_workerEnded = false;
};

} // namespace

namespace ModuleLibrary {

QStringList searchPath()
{
    QStringList folders;
    const QString configured = qEnvironmentVariable("PELLARIN_MODULE_DIR");
    if (!configured.isEmpty())
        folders << configured;
    // The program's folder, also before the application object exists.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty()) {
        const QString programFolder = QFileInfo(program).path();
        folders << programFolder + QStringLiteral("/modules")
                << programFolder + QStringLiteral("/../lib/pellarin");
    }
    const QString buildFolder = QStringLiteral(PELLARIN_BUILD_MODULE_DIR);
    if (!buildFolder.isEmpty())
        folders << buildFolder;
    return folders;
}

QString locate(const QString &name)
{
    for (const QString &folder : searchPath()) {
        const QFileInfo file(QDir(folder).filePath(name + QStringLiteral(".so")));
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

bool load(const QString &name)
{
    return loadedModule(name) != nullptr;
}

QFunctionPointer resolve(const QString &name, const char *symbol)
{
    QLibrary *library = loadedModule(name);
    if (!library)
        return nullptr;
    const QFunctionPointer function = library->resolve(symbol);
    if (!function)
        printWarning(QStringLiteral("module ") + name + QStringLiteral(" has no ") +
                     QString::fromLatin1(symbol));
    return function;
}

void loadInBackground(const QString &name, const char *symbol, QObject *context,
                      std::function<void(QFunctionPointer function)> done)
{
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    BackgroundLoads::instance().start(name, symbol, context, std::move(done));
}

bool loadOutlastedQuit()
{
    BackgroundLoads *loads = BackgroundLoads::made();
    return loads && loads->loadOutlastedQuit();
}

} // namespace ModuleLibrary
