#pragma once

#include <QUrl>

// Makes the QML module "Pellarin" (types and resources of this static library) known to every QML
// engine of the process. Call once before the first engine loads anything; later calls do nothing.
void registerPellarinViews();

// The main view's root item: "qrc:/qt/qml/Pellarin/qml/MainView.qml". It needs its model as the
// required property "viewModel" (see app/views/CMakeLists.txt).
QUrl mainViewUrl();
