#pragma once

#include <QUrl>

class QQmlEngine;

// Makes the QML module "Pellarin" (types and resources of this static library) known to the
// process. Called by preparePellarinEngine(); later calls do nothing.
void registerPellarinViews();

// Readies `engine` for the module: registers it (once per process) and adds the module's resource
// folder "qrc:/qt/qml" to the engine's import paths, so "import Pellarin" finds every type of it.
// Call on every engine before it loads anything of the module.
void preparePellarinEngine(QQmlEngine &engine);

// The main view's root item: "qrc:/qt/qml/Pellarin/qml/MainView.qml". It needs its model as the
// required property "viewModel" (see app/views/CMakeLists.txt).
QUrl mainViewUrl();
