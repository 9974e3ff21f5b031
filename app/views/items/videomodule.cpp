/*
 * Keeps the one object through which QML starts loading the video module and learns when its types
 * are ready. request() starts a single background load, and registerModuleTypes() calls the entry
 * function it returns and sets loaded.
 */
#include "app/views/items/videomodule.h"

#include "playback/core/modulelibrary.h"

#include <QJSEngine>
#include <utility>

namespace {

using RegisterTypes = void (*)();

const QString moduleName = QStringLiteral("pellarin-video");

} // namespace

VideoModule::VideoModule(QObject *parent)
    : QObject(parent)
{}

VideoModule *VideoModule::shared()
{
    // Never destroyed: the QML engines come and go, the registered types stay.
    static VideoModule *const instance = new VideoModule();
    return instance;
}

VideoModule *VideoModule::create(QQmlEngine *, QJSEngine *)
{
    VideoModule *instance = shared();
    // No engine may delete the shared instance, because every later engine is given the same
    // object.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void VideoModule::request()
{
    // std::exchange returns the previous flag, so only the first call loads, and a failed load is
    // not tried again.
    if (std::exchange(m_requested, true))
        return;
    ModuleLibrary::loadInBackground(
        moduleName, "pellarinRegisterVideoTypes", this,
        [this](QFunctionPointer registerTypes) { registerModuleTypes(registerTypes); });
}

void VideoModule::registerModuleTypes(QFunctionPointer registerTypes)
{
    if (!registerTypes)
        return;
    reinterpret_cast<RegisterTypes>(registerTypes)();
    m_loaded = true;
    emit loadedChanged();
}
